// Formula cells of the active sheet: storing one formula with its value, and recalculating them all.
// Never evaluates a sheet other than the active one, and never stores anything for a failed formula.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "formula/eval.h"
#include "formula/parser.h"
#include "formula/recalc.h"
#include "types/failure.h"
#include "vm/state.h"

namespace vantrel {

void Vm::set_cell_formula(std::uint32_t row, std::uint32_t col, std::string_view text, bool array_context) {
    // evaluate_cell_formula (not eval_formula_expr) refuses sheet-qualified references, even the active
    // sheet's, and names the cell for ROW() and COLUMN().
    const FormulaExpr tree = parse_formula(text);
    Value value = evaluate_cell_formula(tree, active_cells(), CellPos{row, col}, array_context);
    Cell cell(std::move(value), std::string(text));
    // Only a formula that may meet a range or an array is marked: the others answer alike either way.
    const bool marked = array_context && formula_may_take_arrays(tree);
    ArrayFormulaMarks* marks = nullptr;
    if (marked) {
        marks = &array_formulas[active_sheet];
    } else if (const auto found = array_formulas.find(active_sheet); found != array_formulas.end()) {
        marks = &found->second;
    }
    active_cells_mut().insert_or_assign(CellPos{row, col}, std::move(cell));
    if (marks == nullptr) return;
    // The recalculation plan reads the marks once; a mark that comes or goes with the same text drops it.
    if (marks->contains(CellPos{row, col}) != marked) recalc_plan.reset();
    if (marked) {
        marks->insert_or_assign(CellPos{row, col}, ArrayFormulaMark{});
    } else {
        marks->erase(CellPos{row, col});
    }
}

void Vm::recalculate(RecalcReport* report) {
    RecalcReport own_report;
    RecalcReport& out = report != nullptr ? *report : own_report;
    if (!recalc_plan) recalc_plan = std::make_shared<RecalcPlan>();
    // active_cells_mut marks the occupancy index stale before the pass: one with failures has still
    // stored values. A pass with nothing to evaluate stores nothing, so the index stays as it was.
    const bool index_was_stale = end_index_stale;
    const auto marks = array_formulas.find(active_sheet);
    const ArrayFormulaMarks* array_marks = marks == array_formulas.end() ? nullptr : &marks->second;
    if (!recalculate_sheet(active_cells_mut(), *recalc_plan, out, array_marks)) end_index_stale = index_was_stale;
    if (out.failed > 0) throw Failure(recalc_failure_message(out));
}

}  // namespace vantrel
