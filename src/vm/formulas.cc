// Formula cells of the active sheet: storing one formula with its value, and recalculating them all.
// Never evaluates a sheet other than the active one, and never stores anything for a failed formula.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "formula/eval.h"
#include "formula/formula_groups.h"
#include "formula/parser.h"
#include "formula/recalc.h"
#include "types/failure.h"
#include "vm/formula_batch.h"
#include "vm/state.h"

namespace vantrel {

void Vm::set_cell_formula(std::uint32_t row, std::uint32_t col, std::string_view text) {
    // evaluate_cell_formula (not eval_formula_expr) refuses sheet-qualified references, even the active
    // sheet's, and names the cell for ROW() and COLUMN().
    Value value = evaluate_cell_formula(parse_formula(text), active_cells(), CellPos{row, col});
    Cell cell(std::move(value), std::string(text));
    active_cells_mut().insert_or_assign(CellPos{row, col}, std::move(cell));
}

void set_cell_formula_of_batch(Vm& vm, std::uint32_t row, std::uint32_t col, std::string_view text,
                               FormulaBatchParser& batch) {
    Value value = evaluate_cell_formula(batch.parse(CellPos{row, col}, text), vm.active_cells(), CellPos{row, col});
    Cell cell(std::move(value), std::string(text));
    vm.active_cells_mut().insert_or_assign(CellPos{row, col}, std::move(cell));
}

void Vm::recalculate(RecalcReport* report) {
    RecalcReport own_report;
    RecalcReport& out = report != nullptr ? *report : own_report;
    if (!recalc_plan) recalc_plan = std::make_shared<RecalcPlan>();
    // active_cells_mut marks the occupancy index stale before the pass: one with failures has still
    // stored values. A pass with nothing to evaluate stores nothing, so the index stays as it was.
    const bool index_was_stale = end_index_stale;
    if (!recalculate_sheet(active_cells_mut(), *recalc_plan, out)) end_index_stale = index_was_stale;
    if (out.failed > 0) throw Failure(recalc_failure_message(out));
}

}  // namespace vantrel
