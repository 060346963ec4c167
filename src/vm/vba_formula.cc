// Formula writes from VBA over the formula engine: nothing is stored unless parsing and evaluation
// both succeed. Never includes the VBA parser headers.
#include "vm/vba_formula.h"

#include "formula/eval.h"
#include "formula/parser.h"

namespace vantrel {

void set_vba_cell_formula(Vm& vm, std::uint32_t row, std::uint32_t col, const std::string& text) {
    const FormulaExpr tree = parse_formula(text);
    CellMap& cells = vm.active_cells_mut();
    Value value = evaluate_formula(tree, cells);
    cells.insert_or_assign(CellPos{row, col}, Cell(std::move(value), text));
}

}  // namespace vantrel
