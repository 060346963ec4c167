// VBA operators on evaluated operands: arithmetic with whole results as Integer, Mod and \ on rounded
// integers, comparisons, "&", the logical/bitwise operators, unary minus and Not. Pure; throws Failure.
#pragma once

#include "parser/expr.h"
#include "types/value.h"

namespace vantrel {

// A computed float as a value: Integer when finite, whole and of magnitude at most 2^63 (saturated),
// else Float.
Value vba_number_result(double x);

Value apply_vba_binary_op(VbaBinaryOp op, const Value& lhs, const Value& rhs);
// Unary minus: Integer (wrapping at the smallest), Float and Null only; anything else throws
// "Unary minus on non-numeric: {}".
Value vba_negate(const Value& operand);
// Not: Booleans logically, Null stays Null, anything else as the bitwise complement of its rounded
// integer.
Value vba_not(const Value& operand);

}  // namespace vantrel
