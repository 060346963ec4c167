// Row and column insertion and deletion: every formula is rewritten in place with its old text kept for
// undoing, every record of the edited sheet rebuilt aside; the rest is swapped in by steps that cannot throw.
#include "vm/band_edits.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "formula/rewrite.h"
#include "formula/shift.h"
#include "types/a1.h"
#include "types/failure.h"
#include "vm/array_edits.h"
#include "vm/band_shift.h"
#include "vm/data_validations.h"
#include "vm/feature_shifts.h"
#include "vm/kept_edits.h"
#include "vm/sheet_records.h"
#include "vm/staged.h"
#include "vm/table_references.h"

namespace vantrel {
namespace {

// The new text of one stored formula for its cell references; none when it keeps its text.
std::optional<std::string> band_rewritten(std::string_view stored, std::string_view host, std::string_view edited,
                                          BandAxis axis, const BandEdit& edit) {
    // Another sheet's formula can only name the edited sheet through a qualifier, which needs a "!".
    if (host != edited && stored.find('!') == std::string_view::npos) return std::nullopt;
    auto body = rewrite_refs_for_band_edit(stored, host, edited, axis, edit);
    if (!body) return std::nullopt;
    return restore_formula_sign(stored, std::move(*body));
}

// The new text of one stored formula: its cell references, then its structured references to the table
// columns the edit deletes (`cuts`); none when it keeps its text.
std::optional<std::string> rewritten_formula(std::string_view stored, std::string_view host, std::string_view edited,
                                             BandAxis axis, const BandEdit& edit, std::span<const TableColumnCut> cuts) {
    auto text = band_rewritten(stored, host, edited, axis, edit);
    if (cuts.empty()) return text;
    if (auto cut = cut_references(text ? std::string_view(*text) : stored, cuts)) return cut;
    return text;
}

// The columns of the sheet's tables that the edit deletes, a table the edit deletes whole counting all of
// its columns.
std::vector<TableColumnCut> table_cuts(const Vm& vm, std::string_view key, BandAxis axis, const BandEdit& edit) {
    std::vector<TableColumnCut> cuts;
    const auto tables = vm.tables.find(key);
    if (edit.kind != BandEdit::Kind::Delete || edit.count == 0 || tables == vm.tables.end()) return cuts;
    for (const Table& table : tables->second) {
        if (!shift_rect(table.ref, axis, edit)) {
            cuts.push_back(whole_table_cut(table));
            continue;
        }
        if (axis != BandAxis::Columns) continue;
        auto cut = table_column_cut(table, [&](std::size_t i) {
            return !shift_number(static_cast<std::uint32_t>(table.ref.first_col + i), edit);
        });
        if (cut) cuts.push_back(std::move(*cut));
    }
    return cuts;
}

struct Offset {
    std::int64_t dr = 0;
    std::int64_t dc = 0;
};

// How far, in rows and columns, the edit moves the role of first cell of each surviving rule's areas
// (from which its relative references count), in the rules' order.
std::vector<Offset> anchor_moves(const std::vector<DataValidation>& rules, BandAxis axis, const BandEdit& edit) {
    std::vector<Offset> moves;
    moves.reserve(rules.size());
    for (const DataValidation& rule : rules) {
        const auto first = first_cell_before(rule.sqref, axis, edit);
        if (!first) continue;
        const CellRect& area = rule.sqref.front();
        moves.push_back({std::int64_t{first->row} - area.first_row, std::int64_t{first->col} - area.first_col});
    }
    return moves;
}

// A rule formula of the edited sheet: counted first from the cell that becomes its areas' first, so that
// deleting the rows (columns) that held the old one leaves it reading the same cells from there.
std::optional<std::string> rewritten_rule_formula(std::string_view stored, std::string_view key, BandAxis axis,
                                                  const BandEdit& edit, std::span<const TableColumnCut> cuts,
                                                  Offset anchor) {
    const auto counted = shift_formula_text(stored, anchor.dr, anchor.dc);
    const std::string_view text = counted ? std::string_view(*counted) : stored;
    if (auto rewritten = rewritten_formula(text, key, key, axis, edit, cuts)) return rewritten;
    return counted;
}

// Formulas are rewritten where they stand, while their text is still in the cache, with an undo log. The
// texts that gained a #REF! go to ref_errors: the cells holding them are found again after they move.
void rewrite_formulas(FormulaUndo& undo, std::vector<const void*>& ref_errors, Vm& vm, std::string_view edited,
                      BandAxis axis, const BandEdit& edit, std::span<const TableColumnCut> cuts) {
    if (edit.count == 0) return;
    struct Site {
        std::string* text;
        const std::string* host;
    };
    std::vector<Site> sites;
    for (auto& [host, cells] : vm.sheets) {
        for (auto& [pos, cell] : cells) {
            if (cell.has_formula()) sites.push_back({cell.formula_text(), &host});
        }
    }
    undo.reserve(sites.size());
    // The texts lie scattered on the heap: each string, then its characters, is fetched ahead of its turn.
    constexpr std::size_t kAhead = 8;
    try {
        for (std::size_t i = 0; i < sites.size(); ++i) {
            if (i + 2 * kAhead < sites.size()) __builtin_prefetch(sites[i + 2 * kAhead].text);
            if (i + kAhead < sites.size()) __builtin_prefetch(sites[i + kAhead].text->data());
            std::string& stored = *sites[i].text;
            const auto text = rewritten_formula(stored, *sites[i].host, edited, axis, edit, cuts);
            if (!text) continue;
            if (gains_ref_error(stored, *text)) ref_errors.push_back(&stored);
            undo.replace(stored, *text);
        }
    } catch (...) {
        undo.undo();
        throw;
    }
}

// A sheet-key set entry staged in a set of its own, so that adding it later only relinks a node.
struct StagedMark {
    SheetKeySet node;
    void commit(SheetKeySet& into) noexcept { into.merge(node); }
};

struct BandPlan {
    std::string key;
    std::optional<Replacement<PerSheet<std::vector<CellRect>>>> merges;
    std::optional<Replacement<PerSheet<std::vector<Table>>>> tables;
    // The header cells of the columns a column insertion made inside tables, written after the cells move.
    std::vector<std::pair<CellPos, Cell>> table_headers;
    std::optional<Replacement<PerSheet<std::vector<DataValidation>>>> validations;
    // The rules of other sheets whose formulas name the edited sheet.
    std::vector<Replacement<PerSheet<std::vector<DataValidation>>>> other_validations;
    StagedMark validation_mark;
    // The autofilter is either replaced or erased; erasing cannot throw.
    PerSheet<AutoFilter>::iterator autofilter_entry;
    std::optional<AutoFilter> autofilter;
    bool autofilter_present = false;
    StagedMark autofilter_mark;
    std::optional<Replacement<PerSheet<HiddenSpans>>> hidden;
    // The rebuilt maps keyed by cell, row or column (vm/sheet_records.h), under the key in a scratch state.
    std::unique_ptr<Vm> keyed = std::make_unique<Vm>();
    std::optional<Replacement<PerSheet<HashMap<CellPos, CellPos>>>> style_copies;
    std::optional<Replacement<PerSheet<std::vector<WidthSpan>>>> column_widths;
    std::optional<Replacement<PerSheet<std::vector<StyleSpan>>>> column_style_spans;
    std::optional<Replacement<PerSheet<std::vector<OutlineSpan>>>> column_outlines;
    // Cells that move: their old places, and room for them while they are out of the map. When most
    // cells move, a new table of the same size is filled instead, which costs one insert per cell.
    CellMap* cells = nullptr;
    std::vector<CellPos> moving;
    std::vector<std::pair<CellPos, Cell>> in_transit;
    std::optional<CellMap> rebuilt;
};

void plan_features(BandPlan& plan, Vm& vm, const std::string& key, BandAxis axis, const BandEdit& edit,
                   std::span<const TableColumnCut> cuts) {
    std::vector<InsertedHeader> headers;
    plan.tables = rebuild(vm.tables, key, [&](const auto& tables) {
        std::vector<Table> shifted = shift_tables(tables, axis, edit, headers);
        if (!cuts.empty()) {
            for (Table& table : shifted) {
                rewrite_column_formulas(table, [&](std::string_view text) { return cut_references(text, cuts); });
            }
        }
        return shifted;
    });
    plan.table_headers.reserve(headers.size());
    for (InsertedHeader& header : headers) {
        plan.table_headers.emplace_back(header.pos, Cell(Value(std::move(header.name))));
    }
    // A rule's formulas follow the edit as a cell formula on its sheet would, so that a list or a bound
    // keeps naming the cells it named.
    bool validations_edited = false;
    plan.validations = rebuild(vm.data_validations, key, [&](const auto& rules) {
        const std::vector<Offset> anchors = anchor_moves(rules, axis, edit);
        ShiftedValidations shifted = shift_data_validations(rules, axis, edit);
        validations_edited = shifted.edited;
        auto rewritten = rewrite_validation_formulas(shifted.rules, [&](std::size_t i, std::string_view text) {
            return rewritten_rule_formula(text, key, axis, edit, cuts, anchors[i]);
        });
        if (!rewritten) return std::move(shifted.rules);
        validations_edited = true;
        return std::move(*rewritten);
    });
    if (validations_edited) plan.validation_mark.node.insert(key);
    for (auto entry = vm.data_validations.begin(); entry != vm.data_validations.end(); ++entry) {
        if (entry->first == key) continue;
        const std::string& host = entry->first;
        auto rewritten = rewrite_validation_formulas(
            entry->second, [&](std::size_t, std::string_view text) { return rewritten_formula(text, host, key, axis, edit, cuts); });
        if (!rewritten) continue;
        plan.other_validations.push_back({entry, std::move(*rewritten)});
        plan.validation_mark.node.insert(entry->first);
    }
    plan.autofilter_entry = vm.autofilters.find(key);
    if (plan.autofilter_entry != vm.autofilters.end()) {
        plan.autofilter_present = true;
        ShiftedAutoFilter shifted = shift_autofilter(plan.autofilter_entry->second, axis, edit);
        plan.autofilter = std::move(shifted.filter);
        if (shifted.edited) plan.autofilter_mark.node.insert(key);
    }
}

// Runs after plan_features, so that the room made counts the table header cells written at the end.
void plan_cells(BandPlan& plan, Vm& vm, const std::string& key, BandAxis axis, const BandEdit& edit) {
    const auto found = vm.sheets.find(key);
    if (found == vm.sheets.end() || edit.count == 0) return;
    plan.cells = &found->second;
    const bool rows = axis == BandAxis::Rows;
    std::size_t moving = 0;
    for (const auto& [pos, cell] : *plan.cells) moving += (rows ? pos.row : pos.col) >= edit.at;
    const std::size_t headers = plan.table_headers.size();
    if (moving * 2 >= plan.cells->size()) {
        plan.rebuilt.emplace();
        plan.rebuilt->reserve(plan.cells->size() + headers);
        return;
    }
    plan.moving.reserve(moving);
    for (const auto& [pos, cell] : *plan.cells) {
        if ((rows ? pos.row : pos.col) >= edit.at) plan.moving.push_back(pos);
    }
    plan.in_transit.reserve(moving);
    // Room for every returning cell and header, so that putting them back never grows the table.
    plan.cells->reserve(plan.cells->size() + moving + headers);
}

// Rows (columns) inserted between two of an outline group join it, as in Excel: they take the lower of the
// levels of the rows on either side, so that an insert at a group's edge, beside a row outside it, leaves
// the group as it was. The level only, never the collapsed mark of the row that closes a group.
std::uint32_t inserted_outline_level(std::uint32_t before, std::uint32_t after) {
    return std::min(before & 0xFF, after & 0xFF);
}

// `shifted` is `before` re-keyed for the edit.
void join_row_outline(const RowIndexMap& before, RowIndexMap& shifted, const BandEdit& edit) {
    if (edit.kind != BandEdit::Kind::Insert || edit.count == 0 || edit.at <= 1) return;
    const auto level_of = [&](std::uint32_t row) {
        const auto found = before.find(row);
        return found == before.end() ? 0u : found->second;
    };
    const std::uint32_t level = inserted_outline_level(level_of(edit.at - 1), level_of(edit.at));
    if (level == 0) return;
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{edit.at} + edit.count, std::uint64_t{kMaxRows} + 1);
    for (std::uint64_t row = edit.at; row < end; ++row) shifted.insert_or_assign(static_cast<std::uint32_t>(row), level);
}

// `shifted` is `before` through the span rule, which already widens a span holding both neighbours.
std::vector<OutlineSpan> join_column_outline(const std::vector<OutlineSpan>& before, std::vector<OutlineSpan> shifted,
                                             const BandEdit& edit) {
    if (edit.kind != BandEdit::Kind::Insert || edit.count == 0 || edit.at <= 1 || edit.at > kMaxCols) return shifted;
    // The first span covering a column gives its level, as the writer reads them.
    const auto span_of = [&](std::uint32_t col) {
        return std::find_if(before.begin(), before.end(), [&](const OutlineSpan& s) { return s.lo <= col && col <= s.hi; });
    };
    const auto left = span_of(edit.at - 1);
    const auto right = span_of(edit.at);
    if (left == before.end() || right == before.end() || left == right) return shifted;
    const std::uint32_t level = inserted_outline_level(left->level, right->level);
    if (level == 0) return shifted;
    const std::uint64_t last = std::min<std::uint64_t>(std::uint64_t{edit.at} + edit.count - 1, kMaxCols);
    shifted.push_back(OutlineSpan{edit.at, static_cast<std::uint32_t>(last), static_cast<std::uint8_t>(level), false});
    return shifted;
}

BandPlan plan_band_edit(Vm& vm, const std::string& key, BandAxis axis, const BandEdit& edit,
                        std::span<const TableColumnCut> cuts) {
    BandPlan plan;
    plan.key = key;
    plan.merges = rebuild(vm.merges, key, [&](const auto& merges) { return shift_merge_rects(merges, axis, edit); });
    plan_features(plan, vm, key, axis, edit, cuts);
    plan_cells(plan, vm, key, axis, edit);
    plan.hidden = rebuild(vm.hidden_spans, key, [&](const HiddenSpans& spans) {
        HiddenSpans out = spans;
        auto& list = axis == BandAxis::Rows ? out.rows : out.columns;
        list = shift_spans(list, edit);
        return out;
    });
    const auto stage = [&](auto rekey) {
        return [&, rekey](auto& field, auto& into) {
            const auto entry = field.find(key);
            if (entry != field.end()) into.emplace(key, rekey(std::as_const(entry->second)));
        };
    };
    for_each_cell_keyed_record(stage([&](const auto& map) { return rekey_cell_map(map, axis, edit); }), vm, *plan.keyed);
    plan.style_copies =
        rebuild(vm.style_copies, key, [&](const auto& copies) { return shift_style_copies(copies, axis, edit); });
    // Records keyed by row follow a row edit, records keyed by column a column edit; column spans too.
    const auto rekey_index = stage([&](const auto& map) { return rekey_index_map(map, edit); });
    const auto shift_list = [&](const auto& spans) { return shift_spans(spans, edit); };
    if (axis == BandAxis::Rows) {
        for_each_row_keyed_record(rekey_index, vm, *plan.keyed);
        if (const auto outlines = vm.row_outlines.find(key); outlines != vm.row_outlines.end()) {
            join_row_outline(outlines->second, plan.keyed->row_outlines[key], edit);
        }
    } else {
        for_each_column_keyed_record(rekey_index, vm, *plan.keyed);
        plan.column_widths = rebuild(vm.column_widths, key, shift_list);
        plan.column_style_spans = rebuild(vm.column_style_spans, key, shift_list);
        plan.column_outlines = rebuild(vm.column_outlines, key, [&](const std::vector<OutlineSpan>& spans) {
            return join_column_outline(spans, shift_spans(spans, edit), edit);
        });
    }
    return plan;
}

void commit_cells(BandPlan& plan, BandAxis axis, const BandEdit& edit) noexcept {
    if (plan.cells == nullptr) return;
    CellMap& cells = *plan.cells;
    if (plan.rebuilt) {
        // The new places are scattered over the new table: each is fetched a few cells ahead of its turn.
        constexpr int kAhead = 8;
        auto ahead = cells.begin();
        for (int i = 0; i < kAhead && ahead != cells.end(); ++i) ++ahead;
        for (auto& [pos, cell] : cells) {
            if (ahead != cells.end()) {
                if (const auto later = shift_cell_pos(ahead->first, axis, edit)) plan.rebuilt->prefetch(*later);
                ++ahead;
            }
            if (const auto moved = shift_cell_pos(pos, axis, edit)) plan.rebuilt->emplace(*moved, std::move(cell));
        }
        cells.swap(*plan.rebuilt);
    } else {
        for (const CellPos& pos : plan.moving) {
            const auto found = cells.find(pos);
            plan.in_transit.emplace_back(pos, std::move(found->second));
            cells.erase(found);
        }
        for (auto& [pos, cell] : plan.in_transit) {
            // A cell that would leave the numbers (a deleted band, or past 4,294,967,295) is dropped.
            if (const auto moved = shift_cell_pos(pos, axis, edit)) cells.insert_or_assign(*moved, std::move(cell));
        }
    }
    // An inserted column is empty, so a header cell replaces nothing.
    for (auto& [pos, cell] : plan.table_headers) cells.insert_or_assign(pos, std::move(cell));
}

void commit_band_edit(Vm& vm, BandPlan& plan, BandAxis axis, const BandEdit& edit) noexcept {
    commit(plan.merges);
    commit(plan.tables);
    commit(plan.validations);
    for (auto& rules : plan.other_validations) rules.commit();
    plan.validation_mark.commit(vm.edited_validation_sheets);
    if (plan.autofilter_present) {
        if (plan.autofilter) {
            plan.autofilter_entry->second = std::move(*plan.autofilter);
        } else {
            vm.autofilters.erase(plan.autofilter_entry);
        }
    }
    plan.autofilter_mark.commit(vm.edited_autofilter_sheets);
    commit(plan.hidden);
    const std::string& key = plan.key;
    const auto swap_in = [&](auto& field, auto& rebuilt) noexcept {
        if (!rebuilt.contains(key)) return;
        field.erase(key);
        field.merge(rebuilt);
    };
    for_each_cell_keyed_record(swap_in, vm, *plan.keyed);
    for_each_row_keyed_record(swap_in, vm, *plan.keyed);
    for_each_column_keyed_record(swap_in, vm, *plan.keyed);
    commit(plan.style_copies);
    commit(plan.column_widths);
    commit(plan.column_style_spans);
    commit(plan.column_outlines);
    vm.end_index_stale = true;
    commit_cells(plan, axis, edit);
}

}  // namespace

std::vector<CellRect> shift_rects(const std::vector<CellRect>& rects, BandAxis axis, const BandEdit& edit) {
    std::vector<CellRect> out;
    out.reserve(rects.size());
    for (const CellRect& rect : rects) {
        if (const auto moved = shift_rect(rect, axis, edit)) out.push_back(*moved);
    }
    return out;
}

std::vector<CellRect> shift_merge_rects(const std::vector<CellRect>& rects, BandAxis axis, const BandEdit& edit) {
    std::vector<CellRect> out = shift_rects(rects, axis, edit);
    std::erase_if(out, [](const CellRect& r) { return r.first_row == r.last_row && r.first_col == r.last_col; });
    return out;
}

HashMap<CellPos, CellPos> shift_style_copies(const HashMap<CellPos, CellPos>& copies,
                                                         BandAxis axis, const BandEdit& edit) {
    HashMap<CellPos, CellPos> out;
    out.reserve(copies.size());
    for (const auto& [target, source] : copies) {
        const auto new_target = shift_cell_pos(target, axis, edit);
        const auto new_source = shift_cell_pos(source, axis, edit);
        if (new_target && new_source) out.insert_or_assign(*new_target, *new_source);
    }
    return out;
}

namespace {

// A row delete that would take a table's header row, or every data row, and leave the rest: the table's
// header cells would no longer name its columns. Refused, as the spreadsheet application refuses it; a
// delete that takes the whole table takes the table.
void check_table_rows_kept(const Vm& vm, std::string_view key, BandAxis axis, const BandEdit& edit) {
    if (axis != BandAxis::Rows || edit.kind != BandEdit::Kind::Delete || edit.count == 0) return;
    const auto tables = vm.tables.find(key);
    if (tables == vm.tables.end()) return;
    const std::uint64_t first = edit.at;
    const std::uint64_t last = first + edit.count - 1;
    const auto deleted = [&](std::uint64_t row) { return row >= first && row <= last; };
    for (const Table& table : tables->second) {
        const CellRect& ref = table.ref;
        if (deleted(ref.first_row) && deleted(ref.last_row)) continue;
        if (table.header_row_count > 0 && deleted(ref.first_row)) {
            fail("Cannot delete rows {} to {}: they hold the header row of table '{}'", first, last, table.display_name);
        }
        const std::uint64_t data_first = std::uint64_t{ref.first_row} + table.header_row_count;
        const std::uint64_t data_last = std::uint64_t{ref.last_row} - std::min<std::uint64_t>(table.totals_row_count, ref.last_row);
        if (data_first <= data_last && deleted(data_first) && deleted(data_last)) {
            fail("Cannot delete rows {} to {}: they hold every data row of table '{}'", first, last, table.display_name);
        }
    }
}

// The rows (or columns) whose cells a band edit parts or removes: an insert parts the two beside it, a
// delete removes its band. A rectangle of cells apart from them moves whole or stays.
CellRect band_edit_touches(BandAxis axis, const BandEdit& edit) {
    const std::uint32_t first = edit.kind == BandEdit::Kind::Insert ? std::max<std::uint32_t>(edit.at, 2) - 1 : edit.at;
    const std::uint32_t last = edit.kind == BandEdit::Kind::Insert
                                   ? edit.at
                                   : static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                         std::uint64_t{edit.at} + std::max<std::uint32_t>(edit.count, 1) - 1, 0xFFFF'FFFFu));
    if (axis == BandAxis::Rows) return CellRect{first, 1, last, kMaxCols};
    return CellRect{1, first, kMaxRows, last};
}

}  // namespace

void check_band_edit(const Vm& vm, std::string_view key, BandAxis axis, const BandEdit& edit) {
    check_table_rows_kept(vm, key, axis, edit);
    check_array_band_edit(vm, key, axis, edit);
}

void apply_band_edit(Vm& vm, std::string_view key_view, BandAxis axis, const BandEdit& edit) {
    const std::string key(key_view);
    check_band_edit(vm, key, axis, edit);
    vm.note_cells_changed(key);
    DynamicExtentsAside arrays(vm, key, {band_edit_touches(axis, edit)});
    FormulaUndo undo;
    const std::vector<TableColumnCut> cuts = table_cuts(vm, key, axis, edit);
    std::vector<const void*> ref_errors;
    rewrite_formulas(undo, ref_errors, vm, key, axis, edit, cuts);
    try {
        BandPlan plan = plan_band_edit(vm, key, axis, edit, cuts);
        std::vector<KeptEdit> edits{KeptBandEdit{{}, key, axis, edit}};
        for (const TableColumnCut& cut : cuts) edits.push_back(KeptTableCut{cut});
        // The calculated columns of the other sheets' tables; the edited sheet's come with its tables.
        StagedTableReferences columns = stage_table_references(vm, std::span(edits).subspan(1), key, nullptr, false);
        StagedKeptEdits kept = stage_kept_edits(vm, edits);
        commit_band_edit(vm, plan, axis, edit);
        columns.commit(vm);
        kept.commit();
    } catch (...) {
        undo.undo();
        throw;
    }
    arrays.restore();
    vm.evaluate_ref_errors(ref_errors);
}

std::optional<std::string> insert_pushes_off_grid(const Vm& vm, std::string_view key, BandAxis axis, std::uint32_t at,
                                                  std::uint32_t count) {
    const bool rows = axis == BandAxis::Rows;
    const std::uint32_t last = rows ? kMaxRows : kMaxCols;
    if (count >= last + std::uint64_t{1}) return std::nullopt;
    // Numbers from `at` on that are above `limit` (and still on the grid) would leave it.
    const std::uint32_t limit = last - count;
    const auto leaves = [&](std::uint32_t n) { return n >= at && n > limit && n <= last; };
    if (const auto sheet = vm.sheets.find(key); sheet != vm.sheets.end()) {
        for (const auto& [pos, cell] : sheet->second) {
            if (!leaves(rows ? pos.row : pos.col) || (pos.row > kMaxRows || pos.col > kMaxCols)) continue;
            if (cell.has_formula() || !cell.value.is(ValueTag::Empty)) return "cell " + a1_cell_text(pos.row, pos.col);
        }
    }
    if (const auto merges = vm.merges.find(key); merges != vm.merges.end()) {
        for (const CellRect& merge : merges->second) {
            if (leaves(rows ? merge.last_row : merge.last_col)) return "merge " + format_range_a1(merge);
        }
    }
    if (const auto tables = vm.tables.find(key); tables != vm.tables.end()) {
        for (const Table& table : tables->second) {
            if (leaves(rows ? table.ref.last_row : table.ref.last_col)) return "table '" + table.display_name + "'";
        }
    }
    // Hidden rows and columns, heights and widths would be lost past the grid as cells would.
    if (const auto hidden = vm.hidden_spans.find(key); hidden != vm.hidden_spans.end()) {
        for (const IndexSpan& span : rows ? hidden->second.rows : hidden->second.columns) {
            if (leaves(std::min(span.hi, last))) return fmt::format("hidden {} {}", rows ? "row" : "column", std::min(span.hi, last));
        }
    }
    if (rows) {
        if (const auto heights = vm.row_heights.find(key); heights != vm.row_heights.end()) {
            for (const auto& [row, height] : heights->second) {
                if (leaves(row)) return fmt::format("the height of row {}", row);
            }
        }
    } else if (const auto widths = vm.column_widths.find(key); widths != vm.column_widths.end()) {
        for (const WidthSpan& span : widths->second) {
            if (leaves(std::min(span.hi, last))) return fmt::format("the width of column {}", std::min(span.hi, last));
        }
    }
    return std::nullopt;
}

void insert_rows(Vm& vm, std::string_view key, std::uint32_t at, std::uint32_t count) {
    apply_band_edit(vm, key, BandAxis::Rows, {BandEdit::Kind::Insert, at, count});
}

void delete_rows(Vm& vm, std::string_view key, std::uint32_t at, std::uint32_t count) {
    apply_band_edit(vm, key, BandAxis::Rows, {BandEdit::Kind::Delete, at, count});
}

void insert_cols(Vm& vm, std::string_view key, std::uint32_t at, std::uint32_t count) {
    apply_band_edit(vm, key, BandAxis::Columns, {BandEdit::Kind::Insert, at, count});
}

void delete_cols(Vm& vm, std::string_view key, std::uint32_t at, std::uint32_t count) {
    apply_band_edit(vm, key, BandAxis::Columns, {BandEdit::Kind::Delete, at, count});
}

}  // namespace vantrel
