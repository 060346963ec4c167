// Formula cells of the active sheet: storing one formula with its value, and recalculating them all; and
// the formulas an edit left #REF! in, on any sheet. Never evaluates a formula against a sheet other than
// its own, and never stores anything for a failed formula.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "formula/array_extents.h"
#include "formula/eval.h"
#include "formula/excel_functions.h"
#include "formula/formula_groups.h"
#include "formula/formula_limits.h"
#include "formula/parser.h"
#include "formula/recalc.h"
#include "formula/rewrite.h"
#include "formula/row_visibility.h"
#include "formula/shift.h"
#include "types/a1.h"
#include "types/failure.h"
#include "types/hash_map.h"
#include "types/unicode.h"
#include "vm/array_edits.h"
#include "vm/formula_batch.h"
#include "vm/install.h"
#include "vm/merges.h"
#include "vm/stale_values.h"
#include "vm/state.h"
#include "vm/table_headers.h"

namespace vantrel {
namespace {

// The active sheet's hidden rows for the formulas about to be evaluated. A filter is in force over the
// data rows of an autofilter or table filter with at least one filter column; a row hidden there is
// taken for one the filter hides, since hidden state keeps no record of who hid a row.
RowVisibilityScope sheet_rows(const Vm& vm, const std::string& key, const CellMap& cells) {
    std::span<const IndexSpan> hidden;
    if (const auto spans = vm.hidden_spans.find(key); spans != vm.hidden_spans.end()) hidden = spans->second.rows;
    std::vector<IndexSpan> filtered;
    const auto add_data_rows = [&](const CellRect& ref) {
        if (ref.last_row > ref.first_row) filtered.push_back({ref.first_row + 1, ref.last_row});
    };
    if (const auto filter = vm.autofilters.find(key); filter != vm.autofilters.end() && !filter->second.columns.empty()) {
        add_data_rows(filter->second.ref);
    }
    if (const auto tables = vm.tables.find(key); tables != vm.tables.end()) {
        for (const Table& table : tables->second) {
            if (!table.autofilter_columns.empty()) add_data_rows(table.auto_filter_ref.value_or(table.ref));
        }
    }
    return RowVisibilityScope(cells, hidden, std::move(filtered));
}

// The first of the names a formula of the sheet `host` uses (as unsupported_function gives them) that the
// workbook defines for it, spelt as it defines it.
std::optional<std::string> defined_name_used(const Vm& vm, std::string_view host,
                                             const std::vector<std::string_view>& names) {
    for (const std::string_view name : names) {
        if (auto defined = workbook_defined_name(vm, host, name)) return defined;
    }
    return std::nullopt;
}

// The tree of a stored formula that recalculate would evaluate: none where the text does not parse, calls
// a function the engine lacks, uses a defined name or names a sheet.
std::optional<FormulaExpr> evaluable_formula(const Vm& vm, std::string_view host, std::string_view text) {
    try {
        FormulaExpr tree = parse_formula(text);
        std::vector<std::string_view> names;
        if (unsupported_function(tree, &names) || defined_name_used(vm, host, names) || formula_has_sheet_ref(tree)) {
            return std::nullopt;
        }
        return tree;
    } catch (const Failure&) {
        return std::nullopt;
    }
}

// The formula stored with its value, from its parsed tree; true when it reads its own cell. An array
// answer fills its extent (formula/array_extents.h); a fixed array formula's, the ref of that size.
bool store_cell_formula(Vm& vm, CellPos pos, const FormulaExpr& tree, std::string_view text, bool array_context,
                        std::optional<ExtentSize> fixed = std::nullopt) {
    std::vector<std::string_view> names;
    if (const auto function = unsupported_function(tree, &names)) fail("Function {} is not supported", *function);
    if (const auto defined = defined_name_used(vm, vm.active_sheet, names)) {
        fail("Defined name {} is not supported: defined names are not evaluated", *defined);
    }
    const CellRect own{pos.row, pos.col, pos.row, pos.col};
    check_array_write(vm, vm.active_sheet, own);
    check_merge_write(vm, vm.active_sheet, own, [](CellPos) { return true; });
    // A formula reading its own cell is a reference cycle: 0, as Excel shows it without iterative
    // calculation. evaluate_cell_formula (not eval_formula_expr) refuses sheet-qualified references, even
    // the active sheet's, and names the cell for ROW() and COLUMN().
    const bool on_cycle = formula_reads_cell(tree, pos) && !formula_has_sheet_ref(tree);
    Value value = [&] {
        if (on_cycle) return Value(std::int64_t{0});
        const RowVisibilityScope rows = sheet_rows(vm, vm.active_sheet, vm.active_cells());
        return evaluate_cell_formula(tree, vm.active_cells(), pos, array_context);
    }();
    // Only a formula that may meet a range or an array is marked: the others answer alike either way.
    const bool marked = array_context && (fixed || formula_may_take_arrays(tree));
    const bool fixed_spans = fixed && std::uint64_t{fixed->rows} * fixed->cols > 1;
    if (fixed) {
        value = fitted_to_ref(std::move(value), *fixed, short_answer_filler(tree));
        if (!fixed_spans && value.is(ValueTag::Array)) value = Value(value.array().front());
    }
    // Only a marked formula's answer is an array, which fills its extent; a fixed one fills its ref.
    const bool spans = marked && (fixed ? fixed_spans : value.is(ValueTag::Array));
    Cell cell(spans ? Value() : std::move(value), std::string(text));
    // A dynamic array's formula replaced by another array formula keeps its cells for the new answer,
    // which overwrites them where the extents meet.
    if (!spans || !holds_dynamic_extent(vm, vm.active_sheet, pos)) release_array_cells(vm, vm.active_sheet, own);
    ArrayFormulaMarks* marks = nullptr;
    if (marked) {
        marks = &vm.array_formulas[vm.active_sheet];
    } else if (const auto found = vm.array_formulas.find(vm.active_sheet); found != vm.array_formulas.end()) {
        marks = &found->second;
    }
    CellMap& cells = vm.active_cells_mut();
    cells.insert_or_assign(pos, std::move(cell));
    if (spans) {
        AnswerExtents& extents = vm.array_extents[vm.active_sheet];
        store_array_answer(cells, extents, pos, std::move(value), fixed);
        if (extents.empty()) vm.array_extents.erase(vm.active_sheet);
    }
    if (marks != nullptr) {
        // The recalculation plan reads the marks once; a mark that comes or goes with the same text drops it.
        if (marks->contains(pos) != marked) vm.recalc_plan.reset();
        if (marked) {
            // A fixed one is saved as a file holds it: no dynamic-array mark.
            marks->insert_or_assign(pos, fixed ? ArrayFormulaMark{.cm = {}, .aca = {}, .loaded = true, .fixed_rows = fixed->rows, .fixed_cols = fixed->cols}
                                               : ArrayFormulaMark{});
        } else {
            marks->erase(pos);
        }
    }
    // A formula written into a table's header cell leaves its value there, naming the column.
    sync_table_headers(vm, vm.active_sheet, own);
    return on_cycle;
}

}  // namespace

// Refused for a cell that a merge covers (store_cell_formula).
bool Vm::set_cell_formula(std::uint32_t row, std::uint32_t col, std::string_view text, bool array_context) {
    return store_cell_formula(*this, CellPos{row, col}, parse_formula(text), text, array_context);
}

bool Vm::set_fixed_array_formula(CellPos anchor, ExtentSize ref, std::string_view text) {
    return store_cell_formula(*this, anchor, parse_formula(text), text, true, ref);
}

void Vm::fill_cell_formulas(const CellRect& area, std::string_view text, std::span<const CellRect> skipped) {
    std::optional<std::vector<FormulaRef>> refs;  // parsed once the first cell has taken the text
    const std::string_view body = formula_body(text);
    const std::size_t before = static_cast<std::size_t>(body.data() - text.data());
    for (std::uint64_t row = area.first_row; row <= area.last_row; ++row) {
        for (std::uint64_t col = area.first_col; col <= area.last_col; ++col) {
            const auto r = static_cast<std::uint32_t>(row);
            const auto c = static_cast<std::uint32_t>(col);
            const std::int64_t rows = static_cast<std::int64_t>(row - area.first_row);
            const std::int64_t cols = static_cast<std::int64_t>(col - area.first_col);
            if (covered_by(skipped, CellPos{r, c})) continue;
            if (rows == 0 && cols == 0) {
                set_cell_formula(r, c, text, false);
                continue;
            }
            if (!refs) refs = parse_formula_refs(text);
            const std::optional<std::string> moved = shift_relative_references(body, *refs, rows, cols);
            if (!moved) {
                set_cell_formula(r, c, text, false);
                continue;
            }
            std::string filled(text.substr(0, before));
            filled.append(*moved).append(text.substr(before + body.size()));
            set_cell_formula(r, c, filled, false);
        }
    }
}

bool set_cell_formula_of_batch(Vm& vm, std::uint32_t row, std::uint32_t col, std::string_view text,
                               FormulaBatchParser& batch) {
    check_formula_limits(text);
    return store_cell_formula(vm, CellPos{row, col}, batch.parse(CellPos{row, col}, text), text, true);
}

void Vm::evaluate_ref_errors(const std::vector<const void*>& texts) {
    if (texts.empty()) return;
    const HashSet<const void*> rewritten(texts.begin(), texts.end());
    for (auto& [key, cells] : sheets) {
        std::vector<std::pair<CellPos, Cell*>> found;
        for (auto& [pos, cell] : cells) {
            if (cell.has_formula() && rewritten.contains(cell.formula_address())) found.emplace_back(pos, &cell);
        }
        // Row-major, so that the evaluation order never rests on the map's.
        std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<RecalcEntry> entries;
        std::vector<Value*> values;
        for (const auto& [pos, cell] : found) {
            cell->value = Value(ErrorKind::Ref);
            if (auto tree = evaluable_formula(*this, key, cell->formula())) {
                entries.push_back(RecalcEntry{pos, std::move(*tree)});
                values.push_back(&cell->value);
            }
        }
        // The formulas reading them wait for the next recalculation, and those of other sheets for none.
        if (!found.empty()) note_values_stale(key);
        if (entries.empty()) continue;
        std::vector<char> on_cycle;
        const std::vector<std::size_t> order = recalc_order(entries, &on_cycle);
        const RowVisibilityScope rows = sheet_rows(*this, key, cells);
        const auto marks = array_formulas.find(key);
        // The answers of array formulas, stored in their extents once no pointer into the cells is held.
        struct Answer {
            CellPos pos;
            Value value;
            Value short_filler;
        };
        std::vector<Answer> answers;
        for (const std::size_t i : order) {
            const CellPos pos = entries[i].pos;
            if (!on_cycle.empty() && on_cycle[i]) {
                *values[i] = Value(std::int64_t{0});
                continue;
            }
            const bool array_context = marks != array_formulas.end() && marks->second.contains(pos);
            try {
                Value value = evaluate_cell_formula(entries[i].tree, cells, pos, array_context);
                if (array_context) {
                    *values[i] = Value(ErrorKind::Ref);
                    answers.push_back(Answer{pos, std::move(value), short_answer_filler(entries[i].tree)});
                } else {
                    *values[i] = std::move(value);
                }
            } catch (const Failure&) {
                // Beyond the Limits: the error stays, as the value it held before the edit is no answer.
            }
        }
        if (answers.empty()) continue;
        AnswerExtents& extents = array_extents[key];
        for (auto& [pos, answer, short_filler] : answers) {
            std::optional<ExtentSize> fixed;
            if (const ArrayFormulaMark& mark = marks->second.find(pos)->second; mark.fixed()) {
                fixed = fixed_extent_size(mark);
                answer = fitted_to_ref(std::move(answer), *fixed, short_filler);
            }
            store_array_answer(cells, extents, pos, std::move(answer), fixed);
        }
        if (extents.empty()) array_extents.erase(key);
    }
}

bool Vm::plan_holds_formulas(std::string_view key) const {
    return recalc_plan && recalc_plan_sheet == key && !recalc_plan->formula_cells.empty();
}

bool Vm::formulas_may_fill(std::string_view key) {
    const auto marks = array_formulas.find(key);
    const auto sheet = sheets.find(key);
    if (marks == array_formulas.end() || sheet == sheets.end()) return false;
    const CellMap& cells = sheet->second;
    const std::uint64_t edits = formula_edit_count();
    if (may_fill_cells == &cells && may_fill_edits == edits) return may_fill;
    may_fill = std::any_of(marks->second.begin(), marks->second.end(), [&](const auto& entry) {
        const auto cell = cells.find(entry.first);
        if (cell == cells.end() || !cell->second.has_formula()) return false;
        try {
            return formula_may_answer_array(parse_formula(cell->second.formula()));
        } catch (const Failure&) {
            return true;  // the pass says what becomes of it
        }
    });
    may_fill_cells = &cells;
    may_fill_edits = edits;
    return may_fill;
}

void Vm::recalculate(RecalcReport* report) {
    if (!sheets.contains(active_sheet)) throw std::logic_error("active sheet must exist");
    if (report != nullptr) {
        SheetReaders readers = other_sheet_readers(*this, active_sheet);
        report->other_sheet_readers = readers.count;
        report->first_other_sheet_reader = std::move(readers.first);
        if (readers.count > 0) report->sheet = sheet_display_name(*this, active_sheet);
    }
    recalculate_sheet_cells(active_sheet, report);
}

void Vm::recalculate_sheet_cells(std::string_view key, RecalcReport* report, bool written_only) {
    check_changes_allowed();
    RecalcReport own_report;
    RecalcReport& out = report != nullptr ? *report : own_report;
    // Its values are as current as they can be after the pass, failures or not.
    forget_cells_changed(key);
    const std::size_t skipped_before = out.skipped;
    const std::size_t failed_before = out.failed;
    const auto found = sheets.find(key);
    if (found == sheets.end()) return;
    written_only = written_only && calc_written_known && recalc_plan && recalc_plan_sheet == found->first;
    if (!recalc_plan || recalc_plan_sheet != found->first) {
        recalc_plan = std::make_shared<RecalcPlan>();
        recalc_plan_sheet = found->first;
    }
    const std::vector<CellRect> written = std::move(calc_written);
    calc_written.clear();
    calc_written_known = false;
    // A pass with failures has still stored values; one with nothing to evaluate stores nothing, so the
    // occupancy index stays as it was.
    const RowVisibilityScope rows = sheet_rows(*this, found->first, found->second);
    const auto marks = array_formulas.find(found->first);
    const ArrayFormulaMarks* array_marks = marks == array_formulas.end() || marks->second.empty() ? nullptr : &marks->second;
    AnswerExtents* extents = array_marks != nullptr ? &array_extents[found->first] : nullptr;
    // Built at the first look-up: a pass asks once for each name its formulas use, and most use none.
    std::optional<HashMap<std::string, std::string>> index;
    const auto defined = [&](std::string_view name) -> std::optional<std::string> {
        if (!index) index = defined_name_index(*this, found->first);
        const auto entry = index->find(fold_case(name));
        if (entry == index->end()) return std::nullopt;
        return entry->second;
    };
    const bool evaluated =
        written_only ? recalculate_sheet_after(found->second, *recalc_plan, written, out, array_marks, defined, extents)
                     : recalculate_sheet(found->second, *recalc_plan, out, array_marks, defined, extents);
    if (extents != nullptr && extents->empty()) array_extents.erase(found->first);
    // Formula cells count as filled whatever their values: only an array's extent changes what is filled.
    if (evaluated && extents != nullptr && key == active_sheet) end_index_stale = true;
    calc_written_known = true;
    // A formula skipped or failing keeps a value the changed cells may no longer give.
    if (out.skipped == skipped_before && out.failed == failed_before) {
        if (const auto stale = stale_sheets.find(found->first); stale != stale_sheets.end()) stale_sheets.erase(stale);
    }
    if (out.failed > 0) {
        // Named as a reference to the cell would be, so that the caller finds the formula to mend.
        throw Failure(fmt::format("{}: {}", qualified_cell_text(*this, found->first, out.first_failure_cell),
                                  recalc_failure_message(out)));
    }
}

}  // namespace vantrel
