// The formula evaluator: a FormulaExpr to a Value over one sheet's cells.
// Error values (#DIV/0! ...) are results; failures are thrown as Failure and end the whole evaluation.
#pragma once

#include "formula/expr.h"
#include "records/cell.h"
#include "types/value.h"

namespace vantrel {

// The entry for a whole formula: refuses any sheet-qualified reference anywhere in the tree ("cross-sheet
// formula evaluation is not supported yet"), even in a branch that would not be evaluated, then evaluates.
Value evaluate_formula(const FormulaExpr& tree, const CellMap& cells);

// Evaluates a node of a tree that evaluate_formula (or the recalculation collector) has already cleared
// of sheet qualifiers; worksheet functions evaluate their arguments with it. Referenced cells are read as
// stored, never re-evaluated. Walks operator chains iteratively.
Value eval_formula_expr(const FormulaExpr& expr, const CellMap& cells);

// Whether any cell or range reference in the tree carries a sheet prefix.
bool formula_has_sheet_ref(const FormulaExpr& tree);

}  // namespace vantrel
