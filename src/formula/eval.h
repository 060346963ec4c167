// The formula evaluator: a FormulaExpr to a Value over one sheet's cells.
// Error values (#DIV/0! ...) are results; failures are thrown as Failure and end the whole evaluation.
#pragma once

#include <optional>

#include "formula/expr.h"
#include "records/cell.h"
#include "types/value.h"

namespace vantrel {

// The entry for a whole formula: refuses any sheet-qualified reference anywhere in the tree ("cross-sheet
// formula evaluation is not supported yet"), even in a branch that would not be evaluated, then evaluates.
Value evaluate_formula(const FormulaExpr& tree, const CellMap& cells);

// eval_formula_expr for a whole tree already cleared of sheet qualifiers: always a value, never an
// ErrorValueAnswer thrown (the recalculation pass evaluates its trees with it).
Value eval_formula_value(const FormulaExpr& tree, const CellMap& cells);

// Evaluates a node of a tree that evaluate_formula (or the recalculation collector) has already cleared
// of sheet qualifiers; worksheet functions evaluate their arguments with it. Referenced cells are read as
// stored, never re-evaluated. Walks operator chains iteratively.
Value eval_formula_expr(const FormulaExpr& expr, const CellMap& cells);

// The cell whose formula is being evaluated on this thread, which ROW() and COLUMN() without an argument
// answer; nothing outside such an evaluation.
std::optional<CellPos> formula_own_cell();

// Names the cell whose formula is evaluated while it lives; scopes nest, the innermost wins.
class OwnCellScope {
public:
    explicit OwnCellScope(CellPos own);
    ~OwnCellScope();
    OwnCellScope(const OwnCellScope&) = delete;
    OwnCellScope& operator=(const OwnCellScope&) = delete;

private:
    std::optional<CellPos> outer_;
};

// A formula's result as its cell stores it: an empty result is Integer 0 (a formula over a blank cell
// shows 0), a number that is not finite #NUM!; anything else as it is (a date of day 0 stays a date).
Value formula_cell_result(Value value);

// evaluate_formula for the formula of the cell at own, with that cell named for ROW() and COLUMN(); the
// result as the cell stores it (formula_cell_result).
Value evaluate_cell_formula(const FormulaExpr& tree, const CellMap& cells, CellPos own);

// Whether any cell or range reference in the tree carries a sheet prefix.
bool formula_has_sheet_ref(const FormulaExpr& tree);

}  // namespace vantrel
