// SUMPRODUCT over conditions and products of ranges, (A1:A9="a")*(B1:B9>5)*C1:C9, worked out from the
// stored cells element by element on plain numbers, without building an array of values for every range
// and every operator on the way. It answers exactly as the evaluator and SUMPRODUCT's own reading do, and
// declines every argument list it cannot take whole.
#pragma once

#include <optional>
#include <span>

#include "formula/expr.h"
#include "records/cell.h"
#include "types/value.h"

namespace vantrel {

// SUMPRODUCT's answer where each argument is made of unqualified ranges, cells and literals joined by
// +, -, *, /, comparisons and unary minus, every range of more than one cell has one and the same shape
// and each argument holds at least one of them; nothing otherwise, and nothing wherever an element's
// evaluation fails, so that the caller evaluates the arguments as usual and fails as that does.
std::optional<Value> sumproduct_of_ranges(std::span<const FormulaExpr> args, const CellMap& cells);

}  // namespace vantrel
