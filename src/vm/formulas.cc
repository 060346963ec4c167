// Formula cells of the active sheet: storing one formula with its value, and recalculating them all.
// Never evaluates a sheet other than the active one, and never stores anything for a failed formula.
#include <string>
#include <utility>
#include <vector>

#include "formula/eval.h"
#include "formula/parser.h"
#include "formula/recalc.h"
#include "vm/state.h"

namespace vantrel {

void Vm::set_cell_formula(std::uint32_t row, std::uint32_t col, std::string_view text) {
    // evaluate_formula (not eval_formula_expr) refuses sheet-qualified references, even the active sheet's.
    Value value = evaluate_formula(parse_formula(text), active_cells());
    Cell cell(std::move(value), std::string(text));
    active_cells_mut().insert_or_assign(CellPos{row, col}, std::move(cell));
}

void Vm::recalculate() {
    const std::vector<RecalcEntry> entries = collect_recalc_formulas(active_cells());
    if (entries.empty()) return;  // nothing to store, so the occupancy index stays as it is
    // active_cells_mut marks the occupancy index stale before the pass: one that fails part-way has
    // still stored values.
    recalculate_entries(entries, active_cells_mut());
}

}  // namespace vantrel
