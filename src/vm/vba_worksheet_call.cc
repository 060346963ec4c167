// A worksheet function called from VBA, built as the call node a formula would hold: references as range
// nodes over the cells read, values as value nodes.
#include "vm/vba_worksheet_call.h"

#include <string>
#include <utility>

#include "formula/dispatch.h"
#include "formula/eval.h"
#include "formula/expr.h"
#include "vm/cell_window.h"

namespace vantrel {

Value run_worksheet_function(std::string_view function, std::vector<WorksheetArgument> args, const CellMap& cells) {
    std::vector<FormulaExpr> nodes;
    nodes.reserve(args.size());
    for (WorksheetArgument& arg : args) {
        if (!arg.reference) {
            nodes.emplace_back(ExprValue{std::move(arg.value)});
            continue;
        }
        ExprRange range;
        range.first = RefCorner{arg.reference->first_col, arg.reference->first_row, false, false};
        range.second = RefCorner{arg.reference->last_col, arg.reference->last_row, false, false};
        nodes.emplace_back(std::move(range));
    }
    const FormulaExpr tree(ExprCall{std::string(function), std::move(nodes)});
    const ArrayContextScope whole(true);
    // A macro's ranges reach as far as its reads of cells do (a whole column), not only a formula's.
    const ReferenceCellCap cap(kMaxWindowCells, "50,000,000");
    return eval_formula_value(tree, cells);
}

}  // namespace vantrel
