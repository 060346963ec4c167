// VBA operators on evaluated operands: arithmetic with whole results as Integer, Mod and \ on rounded
// integers, comparisons, "&", the logical/bitwise operators, unary minus and Not. Pure; throws Failure.
#pragma once

#include <cstdint>

#include "parser/expr.h"
#include "types/value.h"

namespace vantrel {

// VBA's Double has no infinity and no NaN: an infinity is run-time error 6 ("Overflow"), a NaN, a result
// with no value, error 5 ("Invalid procedure call or argument").
[[noreturn]] void fail_vba_non_finite(double x);
// A computed float as a value: Integer when finite, whole and of magnitude at most 2^63 (saturated),
// else Float.
Value vba_number_result(double x);
// A computed float as a value of VBA's result type: a Double when an operand was one (a Float, or a
// text, which VBA reads as a Double), else as vba_number_result.
Value vba_typed_number_result(double x, bool any_double);
// Whether VBA takes the value as a Double in arithmetic: a Float, or a text.
inline bool vba_is_double_operand(const Value& value) {
    return value.is(ValueTag::Float) || value.is(ValueTag::Str);
}

// text_compare: texts compare without regard to case (Option Compare Text).
Value apply_vba_binary_op(VbaBinaryOp op, const Value& lhs, const Value& rhs, bool text_compare = false);

// An Integer or Float operand, read without a Value.
struct VbaNumber {
    double value;          // the number as a float (nearest float for large integers)
    std::int64_t integer;  // the Integer itself; meaningful only when is_integer
    bool is_integer;
};
inline VbaNumber vba_integer_operand(std::int64_t n) { return {static_cast<double>(n), n, true}; }
inline VbaNumber vba_float_operand(double x) { return {x, 0, false}; }
// apply_vba_binary_op for two numbers: the same results and failures, without building operand Values.
Value apply_vba_number_op(VbaBinaryOp op, const VbaNumber& lhs, const VbaNumber& rhs);
// Unary minus: Integer (wrapping at the smallest), Float and Null only; anything else throws
// "Unary minus on non-numeric: {}".
Value vba_negate(const Value& operand);
// Not: Booleans logically, Null stays Null, anything else as the bitwise complement of its rounded
// integer.
Value vba_not(const Value& operand);

}  // namespace vantrel
