// Range move: the formula rewrites, the merge list and the cell-keyed maps are all built and checked
// aside; only then are they swapped in and the cells moved, by steps that cannot throw. The formulas left
// holding #REF! are evaluated last, on the workbook as the move left it.
#include "vm/move_range.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formula/rewrite.h"
#include "formula/shift.h"
#include "types/a1.h"
#include "types/failure.h"
#include "vm/array_edits.h"
#include "vm/data_validations.h"
#include "vm/kept_edits.h"
#include "vm/merges.h"
#include "vm/sheet_records.h"
#include "vm/stale_values.h"
#include "vm/staged.h"
#include "vm/table_headers.h"

namespace vantrel {
namespace {

constexpr std::uint64_t kLastIndex = 4'294'967'295u;

struct Offset {
    std::int64_t dr = 0;
    std::int64_t dc = 0;
};

bool inside(CellPos pos, const CellRect& rect) {
    return pos.row >= rect.first_row && pos.row <= rect.last_row && pos.col >= rect.first_col && pos.col <= rect.last_col;
}

CellPos moved(CellPos pos, Offset offset) {
    return {static_cast<std::uint32_t>(pos.row + offset.dr), static_cast<std::uint32_t>(pos.col + offset.dc)};
}

CellRect moved(const CellRect& rect, Offset offset) {
    const CellPos first = moved(CellPos{rect.first_row, rect.first_col}, offset);
    const CellPos last = moved(CellPos{rect.last_row, rect.last_col}, offset);
    return {first.row, first.col, last.row, last.col};
}

// A deletion of cells that a move carries out, the cells after them moving in: references follow it as
// a deletion, not as a move.
struct CellDeletion {
    CellRect area;
    BandAxis axis;  // Rows: the cells below move up; Columns: those to the right move left
};

MoveRewrite rewrite_moved_refs(std::string_view text, std::string_view key, const CellRect& source, Offset offset,
                               const CellDeletion* deletion, bool unqualified_on_sheet = true) {
    if (deletion != nullptr) {
        return rewrite_refs_for_cells_deleted(text, key, deletion->area, deletion->axis, unqualified_on_sheet);
    }
    return rewrite_refs_for_move(text, key, source, offset.dr, offset.dc, unqualified_on_sheet);
}

// The formulas of every sheet that name moved or replaced cells: those of other sheets by a qualifier.
// The new texts that hold a #REF! more go to ref_errors.
std::vector<FormulaUpdate> plan_formulas(Vm& vm, std::string_view key, const CellRect& source, Offset offset,
                                         const CellDeletion* deletion, std::vector<const void*>& ref_errors) {
    const CellRect destination = moved(source, offset);
    std::vector<FormulaUpdate> updates;
    for (auto& [host, cells] : vm.sheets) {
        const bool here = host == key;
        for (auto& [pos, cell] : cells) {
            if (!cell.has_formula()) continue;
            // A formula the moved cells replace goes with its cell.
            if (here && inside(pos, destination) && !inside(pos, source)) continue;
            const std::string_view stored = cell.formula();
            if (!here && stored.find('!') == std::string_view::npos) continue;
            MoveRewrite rewrite = rewrite_moved_refs(stored, key, source, offset, deletion, here);
            if (rewrite.kind == MoveRewrite::Kind::Ambiguous && deletion != nullptr) {
                fail("cannot delete {}: the formula in {}!{} reads a range across cells that move and cells that stay",
                     format_range_a1(deletion->area), sheet_display_name(vm, host), a1_cell_text(pos.row, pos.col));
            }
            if (rewrite.kind == MoveRewrite::Kind::Ambiguous) {
                fail("cannot move {}: a range reference has exactly one corner inside the moved area",
                     format_range_a1(source));
            }
            if (rewrite.kind == MoveRewrite::Kind::Rewritten) {
                auto text = std::make_unique<std::string>(restore_formula_sign(stored, std::move(rewrite.body)));
                if (gains_ref_error(stored, *text)) ref_errors.push_back(text.get());
                updates.push_back({&cell, std::move(text)});
            }
        }
    }
    return updates;
}

bool rect_inside(const CellRect& rect, const CellRect& area) {
    return inside(CellPos{rect.first_row, rect.first_col}, area) && inside(CellPos{rect.last_row, rect.last_col}, area);
}

// The tables wholly inside the source go with the cells, as a cut and paste carries them.
std::optional<std::vector<Table>> moved_tables(const std::vector<Table>& tables, const CellRect& source, Offset offset) {
    std::optional<std::vector<Table>> out;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        if (!rect_inside(tables[i].ref, source)) continue;
        if (!out) out = tables;
        Table& table = (*out)[i];
        table.ref = moved(table.ref, offset);
        table.pending_edits.push_back(TableEdit{TableEdit::SetRef{table.ref}});
        if (table.auto_filter_ref) {
            table.auto_filter_ref = moved(*table.auto_filter_ref, offset);
            table.pending_edits.push_back(TableEdit{TableEdit::SetAutoFilterRef{*table.auto_filter_ref}});
        }
    }
    return out;
}

// The rules' areas wholly inside the source go with the cells; those wholly under the destination are
// replaced by what comes; a rule left without areas goes. None when no area changes.
std::optional<std::vector<DataValidation>> moved_validation_areas(const std::vector<DataValidation>& rules,
                                                                  const CellRect& source, Offset offset) {
    const CellRect destination = moved(source, offset);
    std::optional<std::vector<DataValidation>> out;
    std::vector<DataValidation> kept;
    for (const DataValidation& rule : rules) {
        std::vector<CellRect> areas;
        for (const CellRect& area : rule.sqref) {
            if (rect_inside(area, source)) {
                areas.push_back(moved(area, offset));
            } else if (!rect_inside(area, destination)) {
                areas.push_back(area);
            }
        }
        if (areas == rule.sqref) {
            kept.push_back(rule);
            continue;
        }
        if (!out) out.emplace();
        if (areas.empty()) continue;
        DataValidation moved_rule = rule;
        moved_rule.sqref = std::move(areas);
        moved_rule.sqref_changed = true;
        kept.push_back(std::move(moved_rule));
    }
    if (out) *out = std::move(kept);
    return out;
}

// A merge outside the source that the destination covers whole: the moved cells replace it with their
// own formats, as a paste over a merged area unmerges it.
bool merge_replaced(const CellRect& merge, const CellRect& source, Offset offset) {
    return !inside({merge.first_row, merge.first_col}, source) && rect_inside(merge, moved(source, offset));
}

// The staying merges in order, then the moved ones in order; fails on a merge the move would split or
// a moved merge landing on a staying one.
std::vector<CellRect> plan_merges(const std::vector<CellRect>& merges, const CellRect& source, Offset offset) {
    std::vector<CellRect> staying;
    std::vector<CellRect> moving;
    for (const CellRect& merge : merges) {
        const bool first_in = inside({merge.first_row, merge.first_col}, source);
        const bool last_in = inside({merge.last_row, merge.last_col}, source);
        if (first_in != last_in) fail("cannot move: merge {} partially overlaps the moved area", format_range_a1(merge));
        if (merge_replaced(merge, source, offset)) continue;
        (first_in ? moving : staying).push_back(merge);
    }
    for (CellRect& merge : moving) {
        merge = moved(merge, offset);
        for (const CellRect& kept : staying) {
            if (rects_overlap(merge, kept)) {
                fail("cannot move: relocating merge {} would overlap an existing merge", format_range_a1(merge));
            }
        }
    }
    staying.insert(staying.end(), moving.begin(), moving.end());
    return staying;
}

// What the move brings together that may not meet: a merge and a table (a table's cells are never merged)
// or two tables, whichever of them moved. The merges are those plan_merges passed.
void check_tables_after_move(const std::vector<CellRect>& merges, const std::vector<Table>& tables,
                             const CellRect& source, Offset offset) {
    const auto final_ref = [&](const CellRect& rect) { return rect_inside(rect, source) ? moved(rect, offset) : rect; };
    for (const Table& table : tables) {
        const bool table_moves = rect_inside(table.ref, source);
        const CellRect ref = final_ref(table.ref);
        for (const CellRect& merge : merges) {
            if (merge_replaced(merge, source, offset)) continue;
            if (table_moves || rect_inside(merge, source)) check_merge_outside_table(final_ref(merge), table.display_name, ref);
        }
        if (!table_moves) continue;
        for (const Table& other : tables) {
            if (!rect_inside(other.ref, source) && rects_overlap(ref, other.ref)) {
                fail("cannot move {}: table '{}' would overlap table '{}'", format_range_a1(source), table.display_name,
                     other.display_name);
            }
        }
    }
}

// A cell-keyed map with the entries inside the source moved; the destination holds exactly what the source
// held, so its own entries go, also where the source had none.
template <typename Map>
Map moved_cell_map(const Map& map, const CellRect& source, Offset offset) {
    const CellRect destination = moved(source, offset);
    Map out;
    out.reserve(map.size());
    for (const auto& [pos, value] : map) {
        if (!inside(pos, source) && !inside(pos, destination)) out.insert_or_assign(pos, value);
    }
    for (const auto& [pos, value] : map) {
        if (inside(pos, source)) out.insert_or_assign(moved(pos, offset), value);
    }
    return out;
}

// Targets and sources move each on its own test; a target under the destination goes with the rest of
// what the moved cells replace.
HashMap<CellPos, CellPos> moved_style_copies(const HashMap<CellPos, CellPos>& copies,
                                                         const CellRect& source, Offset offset) {
    const CellRect destination = moved(source, offset);
    const auto follow = [&](CellPos pos) { return inside(pos, source) ? moved(pos, offset) : pos; };
    HashMap<CellPos, CellPos> out;
    out.reserve(copies.size());
    for (const auto& [target, from] : copies) {
        if (!inside(target, source) && !inside(target, destination)) out.insert_or_assign(target, follow(from));
    }
    for (const auto& [target, from] : copies) {
        if (inside(target, source)) out.insert_or_assign(moved(target, offset), follow(from));
    }
    return out;
}

// How far the role of first cell of the areas (from which a rule's relative references count) moves when
// the move replaces the first of them: to the first area that stays or goes along, as
// moved_validation_areas keeps them.
Offset first_cell_shift(const std::vector<CellRect>& areas, const CellRect& source, Offset offset) {
    const CellRect destination = moved(source, offset);
    for (const CellRect& area : areas) {
        if (rect_inside(area, source) || !rect_inside(area, destination)) {
            return {std::int64_t{area.first_row} - areas.front().first_row,
                    std::int64_t{area.first_col} - areas.front().first_col};
        }
    }
    return {};
}

// The sheet's validation rules with their formulas following the moved cells; none when no formula
// changes. A formula whose range has one corner inside keeps its text: a rule never stops a move.
std::optional<std::vector<DataValidation>> moved_validation_formulas(const std::vector<DataValidation>& rules,
                                                                     std::string_view key, const CellRect& source,
                                                                     Offset offset, const CellDeletion* deletion) {
    return rewrite_validation_formulas(rules, [&](std::size_t i, std::string_view text) -> std::optional<std::string> {
        const Offset anchor = first_cell_shift(rules[i].sqref, source, offset);
        auto counted = shift_formula_text(text, anchor.dr, anchor.dc);
        const std::string_view now = counted ? std::string_view(*counted) : text;
        MoveRewrite rewrite = rewrite_moved_refs(now, key, source, offset, deletion);
        if (rewrite.kind == MoveRewrite::Kind::Rewritten) return restore_formula_sign(now, std::move(rewrite.body));
        return counted;
    });
}

// The move of move_range; with a deletion, the move that carries it out.
void move_cells(Vm& vm, std::string_view key_view, const CellRect& source, std::uint32_t row, std::uint32_t col,
                const CellDeletion* deletion) {
    const Offset offset{std::int64_t{row} - source.first_row, std::int64_t{col} - source.first_col};
    if (offset.dr == 0 && offset.dc == 0) return;
    const std::string key(key_view);
    const auto sheet = vm.sheets.find(key);
    if (sheet == vm.sheets.end()) fail("unknown sheet: {}", key);
    // The Python caller keeps the destination in the grid; no other caller may make a coordinate wrap.
    if (row == 0 || col == 0) fail("move destination is out of bounds (row/col must stay >= 1)");
    if (std::uint64_t{row} + (source.last_row - source.first_row) > kLastIndex ||
        std::uint64_t{col} + (source.last_col - source.first_col) > kLastIndex) {
        fail("move destination exceeds sheet bounds (max row {}, max col {})", kMaxRows, kMaxCols);
    }
    CellMap& cells = sheet->second;
    const CellRect destination = moved(source, offset);
    check_array_move(vm, key, source, destination);
    // A merge that stays takes no moved value into a cell it covers, as no write does.
    if (const auto merges = vm.merges.find(key); merges != vm.merges.end()) {
        std::vector<CellRect> staying;
        for (const CellRect& merge : merges->second) {
            if (!inside({merge.first_row, merge.first_col}, source) && !merge_replaced(merge, source, offset)) {
                staying.push_back(merge);
            }
        }
        check_merge_write(staying, destination, [&](CellPos pos) {
            const auto found = cells.find(CellPos{static_cast<std::uint32_t>(pos.row - offset.dr),
                                                  static_cast<std::uint32_t>(pos.col - offset.dc)});
            return found != cells.end() && (!found->second.value.is_empty() || found->second.has_formula());
        });
    }
    DynamicExtentsAside arrays(vm, key, {source, destination});
    vm.forget_written_cells(key);

    // Room for every cell coming back, taken before any pointer into the table is kept. The destination
    // holds exactly what the source held: its cells that no moved cell replaces go, as a paste of the
    // source's blanks empties them.
    std::vector<CellPos> moving;
    std::vector<CellPos> replaced;
    for (const auto& [pos, cell] : cells) {
        if (inside(pos, source)) {
            moving.push_back(pos);
        } else if (inside(pos, destination)) {
            replaced.push_back(pos);
        }
    }
    std::vector<std::pair<CellPos, Cell>> in_transit;
    in_transit.reserve(moving.size());
    cells.reserve(cells.size() + moving.size());

    std::vector<const void*> ref_errors;
    std::vector<FormulaUpdate> formulas = plan_formulas(vm, key, source, offset, deletion, ref_errors);
    auto merges = rebuild(vm.merges, key, [&](const auto& list) { return plan_merges(list, source, offset); });
    if (const auto list = vm.tables.find(key); list != vm.tables.end()) {
        const std::vector<CellRect> none;
        const auto merge_list = vm.merges.find(key);
        check_tables_after_move(merge_list == vm.merges.end() ? none : merge_list->second, list->second, source, offset);
    }
    // The maps keyed by cell (vm/sheet_records.h) rebuilt under the key in a scratch state.
    Vm keyed;
    for_each_cell_keyed_record(
        [&](auto& field, auto& into) {
            const auto entry = field.find(key);
            if (entry != field.end()) into.emplace(key, moved_cell_map(entry->second, source, offset));
        },
        vm, keyed);
    auto style_copies =
        rebuild(vm.style_copies, key, [&](const auto& copies) { return moved_style_copies(copies, source, offset); });
    std::optional<Replacement<PerSheet<std::vector<DataValidation>>>> validations;
    SheetKeySet validation_mark;
    if (const auto rules = vm.data_validations.find(key); rules != vm.data_validations.end()) {
        auto moved_rules = moved_validation_formulas(rules->second, key, source, offset, deletion);
        auto moved_areas = moved_validation_areas(moved_rules ? *moved_rules : rules->second, source, offset);
        if (moved_areas) moved_rules = std::move(moved_areas);
        if (moved_rules) {
            validations = Replacement<PerSheet<std::vector<DataValidation>>>{rules, std::move(*moved_rules)};
            validation_mark.insert(key);
        }
    }
    std::optional<Replacement<PerSheet<std::vector<Table>>>> tables;
    if (const auto list = vm.tables.find(key); list != vm.tables.end()) {
        if (auto moved_list = moved_tables(list->second, source, offset)) {
            tables = Replacement<PerSheet<std::vector<Table>>>{list, std::move(*moved_list)};
        }
    }
    StagedKeptEdits kept = stage_kept_edit(vm, KeptMove{{}, source, offset.dr, offset.dc}, key);
    // The formulas reading the cells that move keep their values until a pass; marked before the
    // commit, where a mark for a move that never comes is harmless.
    vm.note_cells_changed(key);

    // Commit: nothing below allocates or fails.
    for (FormulaUpdate& update : formulas) update.commit();
    commit(merges);
    for_each_cell_keyed_record(
        [&](auto& field, auto& rebuilt) noexcept {
            if (!rebuilt.contains(key)) return;
            field.erase(key);
            field.merge(rebuilt);
        },
        vm, keyed);
    commit(style_copies);
    commit(validations);
    commit(tables);
    vm.edited_validation_sheets.merge(validation_mark);
    kept.commit();
    vm.end_index_stale = true;
    for (const CellPos& pos : replaced) cells.erase(pos);
    for (const CellPos& pos : moving) {
        const auto found = cells.find(pos);
        in_transit.emplace_back(pos, std::move(found->second));
        cells.erase(found);
    }
    for (auto& [pos, cell] : in_transit) cells.insert_or_assign(moved(pos, offset), std::move(cell));
    arrays.restore();
    sync_table_headers(vm, key, source);
    sync_table_headers(vm, key, destination);
    vm.evaluate_ref_errors(ref_errors);
}

}  // namespace

void move_range(Vm& vm, std::string_view key, const CellRect& source, std::uint32_t row, std::uint32_t col) {
    move_cells(vm, key, source, row, col, nullptr);
}

namespace {

// The cells of an area of a sheet and its records keyed by cell, taken out of the state and merges lying
// inside it dropped; put back by restore() unless committed.
class CellsAside {
public:
    CellsAside(Vm& vm, const std::string& key, const CellRect& area) : vm_(vm), key_(key) {
        CellMap& cells = vm.sheets.find(key)->second;
        std::vector<CellPos> taken;
        for (const auto& [pos, cell] : cells) {
            if (inside(pos, area)) taken.push_back(pos);
        }
        cells_.reserve(taken.size());
        for (const CellPos pos : taken) {
            const auto found = cells.find(pos);
            cells_.emplace_back(pos, std::move(found->second));
            cells.erase(found);
        }
        for_each_cell_keyed_record(
            [&](auto& field, auto& saved) {
                const auto entry = field.find(key);
                if (entry == field.end()) return;
                saved.emplace(key, entry->second);
                std::vector<CellPos> doomed;
                for (const auto& [pos, value] : entry->second) {
                    if (inside(pos, area)) doomed.push_back(pos);
                }
                for (const CellPos pos : doomed) entry->second.erase(pos);
            },
            vm, saved_);
        if (const auto merges = vm.merges.find(key); merges != vm.merges.end()) {
            merges_ = merges->second;
            std::erase_if(merges->second, [&](const CellRect& merge) { return rect_inside(merge, area); });
        }
    }
    void restore() {
        CellMap& cells = vm_.sheets.find(key_)->second;
        for (auto& [pos, cell] : cells_) cells.insert_or_assign(pos, std::move(cell));
        for_each_cell_keyed_record(
            [&](auto& field, auto& saved) {
                const auto entry = saved.find(key_);
                if (entry != saved.end()) field.insert_or_assign(key_, std::move(entry->second));
            },
            vm_, saved_);
        if (merges_) vm_.merges.insert_or_assign(key_, std::move(*merges_));
    }

private:
    Vm& vm_;
    const std::string& key_;
    std::vector<std::pair<CellPos, Cell>> cells_;
    Vm saved_;
    std::optional<std::vector<CellRect>> merges_;
};

}  // namespace

void delete_cells_shifting(Vm& vm, std::string_view key_view, const CellRect& area, bool up) {
    const std::string key(key_view);
    if (!vm.sheets.contains(key)) fail("unknown sheet: {}", key);
    const bool at_edge = up ? area.last_row == kMaxRows : area.last_col == kMaxCols;
    const CellRect source = up ? CellRect{area.last_row + 1, area.first_col, kMaxRows, area.last_col}
                               : CellRect{area.first_row, area.last_col + 1, area.last_row, kMaxCols};
    const CellRect band{area.first_row, area.first_col, up ? kMaxRows : area.last_row, up ? area.last_col : kMaxCols};
    if (const auto merges = vm.merges.find(key); merges != vm.merges.end()) {
        for (const CellRect& merge : merges->second) {
            if (rects_overlap(merge, area) && !rect_inside(merge, area)) {
                fail("cannot delete {}: merge {} lies partly inside it", format_range_a1(area), format_range_a1(merge));
            }
        }
    }
    if (const auto tables = vm.tables.find(key); tables != vm.tables.end()) {
        for (const Table& table : tables->second) {
            if (rects_overlap(table.ref, band) && (at_edge || !rect_inside(table.ref, source))) {
                fail("cannot delete {}: it would cut table {}", format_range_a1(area), table.display_name);
            }
        }
    }
    check_array_write(vm, key, area);
    CellsAside aside(vm, key, area);
    try {
        const CellDeletion deletion{area, up ? BandAxis::Rows : BandAxis::Columns};
        if (!at_edge) move_cells(vm, key, source, area.first_row, area.first_col, &deletion);
    } catch (...) {
        aside.restore();
        throw;
    }
    vm.note_cells_changed(key);
    vm.end_index_stale = true;
}

}  // namespace vantrel
