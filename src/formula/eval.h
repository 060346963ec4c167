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

// What a binary operator gives for one pair of elements of the arrays it works through (two values that
// are no formula arrays give what the operator gives for them), and what unary minus gives for one
// element: for those who evaluate the operators of a formula element by element themselves.
Value formula_operator_result(FormulaBinOp op, const Value& left, const Value& right);
Value formula_negation(const Value& value);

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

// Whether ranges are taken whole where an operator or a function's one-value argument meets them (a
// formula typed into a cell today, an array formula of a file), or cut to the cell the formula's own row
// or column crosses (an ordinary formula of a file or of VBA's .Formula: implicit intersection, as in
// every Excel before dynamic arrays), wherever they stand, inside SUM and the other aggregates too.
// Either way a range or reference written as an argument of a reference parameter (SUM's) is read whole,
// and array parameters (SUMPRODUCT's, the lookup arrays, MMULT's, the dynamic-array functions', LET's
// values) evaluate their arguments in array context. Arrays themselves are never cut. On by default.
bool formula_array_context();

// Sets the context while it lives; scopes nest, the innermost wins.
class ArrayContextScope {
public:
    explicit ArrayContextScope(bool whole);
    ~ArrayContextScope();
    ArrayContextScope(const ArrayContextScope&) = delete;
    ArrayContextScope& operator=(const ArrayContextScope&) = delete;

private:
    bool outer_;
};

// A formula's result as its cell stores it: an empty result is Integer 0 (a formula over a blank cell
// shows 0), a number that is not finite #NUM!; an array of one element that element, an empty array
// #CALC!, and in any other array each element as a cell stores it; anything else as it is (a date of day
// 0 stays a date).
Value formula_cell_result(Value value);

// The result of a whole formula in its context: under implicit intersection an array gives its first
// element, as a cell showing one value of it; then as the cell stores it (formula_cell_result).
Value formula_cell_result_in_context(Value value, bool array_context);

// evaluate_formula for the formula of the cell at own, with that cell named for ROW() and COLUMN(), in
// array context or under implicit intersection; the result as the cell stores it.
Value evaluate_cell_formula(const FormulaExpr& tree, const CellMap& cells, CellPos own, bool array_context = true);

// Whether a formula evaluated in array context may answer otherwise than under implicit intersection: a
// range, or a function that may give a range or an array, appears in it. Formulas made only of cells,
// literals and operators answer alike in both.
bool formula_may_take_arrays(const FormulaExpr& tree);

// Whether a formula's answer depends on array context, as Excel decides what it saves as an array
// formula: a range or a function that gives an array meets an operator, or the whole formula is one, or a
// range stands where a function takes one value (LEN(A1:A3), an IF's condition), or a reference that
// OFFSET, INDEX, INDIRECT or XLOOKUP builds does so inside an argument taken whole (SUM(OFFSET(...)*2)),
// or a LET names a range or such a reference. (A formula whose value is an array needs it too; its caller
// looks at the value.)
bool formula_needs_array_context(const FormulaExpr& tree);

// Whether a formula's answer may be an array, though its last one was a single value (FILTER of one match,
// OFFSET of a height a cell gives): a function that gives an array or builds a reference appears in it,
// or it needs array context. A total of a range (SUM(A:A)) may not.
bool formula_may_answer_array(const FormulaExpr& tree);

// Whether any cell or range reference in the tree carries a sheet prefix.
bool formula_has_sheet_ref(const FormulaExpr& tree);

}  // namespace vantrel
