// VBA operators: the order of their rules (Null first, then the operator's family) is part of their
// meaning, so each family is one small function and apply_vba_binary_op only routes.
#include "vm/vba_ops.h"

#include <cmath>
#include <compare>
#include <limits>
#include <string>

#include "formula/convert.h"
#include "types/number_text.h"
#include "types/failure.h"
#include "vm/vba_types.h"
#include "vm/vba_values.h"

namespace vantrel {
namespace {

constexpr double kTwo63 = 9223372036854775808.0;

// A Date in arithmetic: its days, and the time of day as the fraction.
VbaNumber date_operand(const Value& value) {
    return value.date_has_time() ? vba_float_operand(value.date_serial()) : vba_integer_operand(value.date());
}

// An arithmetic operand: text must read as a number ("Type mismatch" otherwise) and counts as a
// Double; Booleans, Dates and Empty are whole numbers.
VbaNumber arithmetic_operand(const Value& value) {
    switch (value.tag()) {
        case ValueTag::Integer: return vba_integer_operand(value.integer());
        case ValueTag::Float: return vba_float_operand(value.number());
        case ValueTag::Str: {
            const std::optional<double> parsed = parse_vba_number_text(value.text());
            if (!parsed) fail("Type mismatch");
            return vba_float_operand(*parsed);
        }
        case ValueTag::Boolean: return vba_integer_operand(value.boolean() ? -1 : 0);
        case ValueTag::Date: return vba_float_operand(value.date_serial());  // a Double, as VBA holds a Date
        case ValueTag::Empty: return vba_integer_operand(0);
        default: return vba_float_operand(vba_value_to_f64(value));
    }
}

// A Date plus a number or a Date, and a Date minus a number, or a number minus a Date, is a Date; the days
// between two Dates are a Double. "*", "/" and "^" take a Date as its number.
bool gives_date(VbaBinaryOp op, const Value& lhs, const Value& rhs) {
    const bool left = lhs.is(ValueTag::Date);
    const bool right = rhs.is(ValueTag::Date);
    if (op == VbaBinaryOp::Add) return left || right;
    return op == VbaBinaryOp::Sub && left != right;
}

Value arithmetic(VbaBinaryOp op, const Value& lhs, const Value& rhs) {
    const VbaNumber a = arithmetic_operand(lhs);
    const VbaNumber b = arithmetic_operand(rhs);
    if (gives_date(op, lhs, rhs)) {
        return vba_date_of_serial(op == VbaBinaryOp::Add ? a.value + b.value : a.value - b.value);
    }
    if (op == VbaBinaryOp::Sub && lhs.is(ValueTag::Date)) return Value(a.value - b.value);
    return apply_vba_number_op(op, a, b);
}

// An operand of Mod, \\ and the bitwise operators: whole values as they are, anything else (a text
// included) as the number it converts to, a Double.
VbaNumber whole_operand_of(const Value& value) {
    switch (value.tag()) {
        case ValueTag::Integer: return vba_integer_operand(value.integer());
        case ValueTag::Boolean: return vba_integer_operand(value.boolean() ? -1 : 0);
        case ValueTag::Date: return date_operand(value);
        default: return vba_float_operand(vba_value_to_f64(value));
    }
}

bool fits_long(std::int64_t n) { return n >= -2147483648LL && n <= 2147483647LL; }

// The whole number Mod, \\ and the bitwise operators work on. VBA rounds a Double half to even into a
// Long, or into a LongLong beside one (here an Integer beyond 32 bits), and a Double beyond that type's
// range is run-time error 6 ("Overflow"), never a saturated number.
std::int64_t whole_operand(const VbaNumber& n, bool long_long) {
    if (n.is_integer) return n.integer;
    const double x = n.value;
    if (!(x >= -kTwo63 && x < kTwo63)) fail("Overflow");  // NaN too
    const std::int64_t whole = vba_round_half_even(x);
    if (!long_long && !fits_long(whole)) fail("Overflow");
    return whole;
}

struct WholeOperands {
    std::int64_t left;
    std::int64_t right;
};

WholeOperands whole_operands(const VbaNumber& lhs, const VbaNumber& rhs) {
    const bool long_long = (lhs.is_integer && !fits_long(lhs.integer)) || (rhs.is_integer && !fits_long(rhs.integer));
    const std::int64_t left = whole_operand(lhs, long_long);
    return {left, whole_operand(rhs, long_long)};
}

Value whole_division(VbaBinaryOp op, const VbaNumber& lhs, const VbaNumber& rhs) {
    const auto [m, n] = whole_operands(lhs, rhs);
    if (n == 0) fail("Division by zero");
    if (m == std::numeric_limits<std::int64_t>::min() && n == -1) fail("Integer division overflow");
    return Value(op == VbaBinaryOp::Mod ? m % n : m / n);
}

Value bitwise(VbaBinaryOp op, const VbaNumber& lhs, const VbaNumber& rhs) {
    const auto [a, b] = whole_operands(lhs, rhs);
    if (op == VbaBinaryOp::And) return Value(a & b);
    if (op == VbaBinaryOp::Or) return Value(a | b);
    return Value(a ^ b);
}

Value logical(VbaBinaryOp op, const Value& lhs, const Value& rhs) {
    if (lhs.is(ValueTag::Boolean) && rhs.is(ValueTag::Boolean)) {
        const bool a = lhs.boolean();
        const bool b = rhs.boolean();
        if (op == VbaBinaryOp::And) return Value(a && b);
        if (op == VbaBinaryOp::Or) return Value(a || b);
        return Value(a != b);
    }
    const VbaNumber left = whole_operand_of(lhs);
    return bitwise(op, left, whole_operand_of(rhs));
}

std::strong_ordering compare_numbers(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) fail("Cannot compare NaN values");
    if (a < b) return std::strong_ordering::less;
    if (a > b) return std::strong_ordering::greater;
    return std::strong_ordering::equal;
}

bool numbers_equal(const VbaNumber& a, const VbaNumber& b) {
    if (a.is_integer && b.is_integer) return a.integer == b.integer;
    return a.value == b.value;
}

Value number_text(const VbaNumber& a, const VbaNumber& b) {
    std::string out;
    for (const VbaNumber* n : {&a, &b}) {
        if (n->is_integer) {
            out += i64_to_decimal_string(n->integer);
        } else {
            append_vba_number_text(out, n->value);
        }
    }
    return Value(std::move(out));
}

VbaNumber number_of(const Value& value) {
    return value.is(ValueTag::Integer) ? vba_integer_operand(value.integer()) : vba_float_operand(value.number());
}

bool is_number(const Value& value) { return value.is(ValueTag::Integer) || value.is(ValueTag::Float); }

bool is_false(const Value& value) { return value.is(ValueTag::Boolean) && !value.boolean(); }
bool is_true(const Value& value) { return value.is(ValueTag::Boolean) && value.boolean(); }

// What "&" makes of an operand: a text as it stands, Null nothing, anything else its display text.
std::string_view concat_operand(const Value& value, std::string& scratch) {
    if (value.is(ValueTag::Str)) return value.text();
    if (!value.is(ValueTag::Null)) append_vba_display_text(scratch, value);
    return scratch;
}

Value concat(const Value& lhs, const Value& rhs) {
    std::string scratch[2];
    const std::string_view left = concat_operand(lhs, scratch[0]);
    const std::string_view right = concat_operand(rhs, scratch[1]);
    check_vba_text_size(std::uint64_t{left.size()} + right.size());
    std::string out;
    out.reserve(left.size() + right.size());
    out.append(left);
    out.append(right);
    return Value(std::move(out));
}

// "+" joins two texts (Empty counting as the empty text beside one); every other pair adds.
Value add(const Value& lhs, const Value& rhs) {
    const bool left_text = lhs.is(ValueTag::Str);
    const bool right_text = rhs.is(ValueTag::Str);
    if ((left_text && (right_text || rhs.is_empty())) || (right_text && lhs.is_empty())) return concat(lhs, rhs);
    return arithmetic(VbaBinaryOp::Add, lhs, rhs);
}

// The rules for a Null operand, which come before every other rule.
Value with_null(VbaBinaryOp op, const Value& lhs, const Value& rhs) {
    switch (op) {
        case VbaBinaryOp::Concat:
            if (lhs.is(ValueTag::Null) && rhs.is(ValueTag::Null)) return Value(Null{});
            return concat(lhs, rhs);
        case VbaBinaryOp::And:
            if (is_false(lhs) || is_false(rhs)) return Value(false);
            return Value(Null{});
        case VbaBinaryOp::Or:
            if (is_true(lhs) || is_true(rhs)) return Value(true);
            return Value(Null{});
        default: return Value(Null{});
    }
}

// A power with no value, a zero base under a negative exponent or a negative base under a fractional one,
// is an invalid argument (error 5), as is a NaN an operand brought in; any other result past the largest
// Double overflows.
[[gnu::noinline, noreturn]] void fail_beyond_double(VbaBinaryOp op, double a, double b, double x) {
    if (op == VbaBinaryOp::Pow && a == 0.0 && b < 0.0) fail("Invalid procedure call or argument");
    fail_vba_non_finite(x);
}

}  // namespace

void fail_vba_non_finite(double x) {
    if (std::isnan(x)) fail("Invalid procedure call or argument");
    fail("Overflow");
}

Value vba_number_result(double x) {
    if (!std::isfinite(x) || x != std::trunc(x) || std::fabs(x) > kTwo63) return Value(x);
    if (x >= kTwo63) return Value(std::numeric_limits<std::int64_t>::max());
    return Value(static_cast<std::int64_t>(x));
}

Value vba_typed_number_result(double x, bool any_double) { return any_double ? Value(x) : vba_number_result(x); }

Value apply_vba_number_op(VbaBinaryOp op, const VbaNumber& lhs, const VbaNumber& rhs) {
    const double a = lhs.value;
    const double b = rhs.value;
    double x = 0;
    switch (op) {
        case VbaBinaryOp::Add: x = a + b; break;
        case VbaBinaryOp::Sub: x = a - b; break;
        case VbaBinaryOp::Mul: x = a * b; break;
        case VbaBinaryOp::Div:
            // 0 / 0 has no value at all: VBA calls it an overflow, where any other number over 0 divides by zero.
            if (b == 0.0) fail(a == 0.0 ? "Overflow" : "Division by zero");
            x = a / b;
            break;
        case VbaBinaryOp::Pow: x = std::pow(a, b); break;
        case VbaBinaryOp::Mod:
        case VbaBinaryOp::IntDiv: return whole_division(op, lhs, rhs);
        case VbaBinaryOp::Eq: return Value(numbers_equal(lhs, rhs));
        case VbaBinaryOp::Ne: return Value(!numbers_equal(lhs, rhs));
        case VbaBinaryOp::Lt: return Value(compare_numbers(a, b) < 0);
        case VbaBinaryOp::Le: return Value(compare_numbers(a, b) <= 0);
        case VbaBinaryOp::Gt: return Value(compare_numbers(a, b) > 0);
        case VbaBinaryOp::Ge: return Value(compare_numbers(a, b) >= 0);
        case VbaBinaryOp::Concat: return number_text(lhs, rhs);
        case VbaBinaryOp::And:
        case VbaBinaryOp::Or:
        case VbaBinaryOp::Xor: return bitwise(op, lhs, rhs);
        default: fail("Unknown operator");
    }
    // Every result of the arithmetic operators passes here, so no infinity or NaN gets past them.
    if (!std::isfinite(x)) [[unlikely]] fail_beyond_double(op, a, b, x);
    // "/" and "^" give a Double whatever their operands, also where the result is whole (6 / 3); a Double
    // on either side makes the sum, difference or product a Double, whole or not.
    if (op == VbaBinaryOp::Div || op == VbaBinaryOp::Pow) return Value(x);
    return vba_typed_number_result(x, !lhs.is_integer || !rhs.is_integer);
}

Value apply_vba_binary_op(VbaBinaryOp op, const Value& lhs, const Value& rhs, bool text_compare) {
    if (is_number(lhs) && is_number(rhs)) return apply_vba_number_op(op, number_of(lhs), number_of(rhs));
    // An Error variant (a cell's #DIV/0!) takes part in no operation, Null's rules and "&" included: "&"
    // converts as a String variable does, and only CStr and Format write "Error 2007".
    if (lhs.is(ValueTag::Error) || rhs.is(ValueTag::Error)) fail("Type mismatch");
    if (lhs.is(ValueTag::Null) || rhs.is(ValueTag::Null)) return with_null(op, lhs, rhs);
    switch (op) {
        case VbaBinaryOp::Add: return add(lhs, rhs);
        case VbaBinaryOp::Sub:
        case VbaBinaryOp::Mul: return arithmetic(op, lhs, rhs);
        case VbaBinaryOp::Div:
        case VbaBinaryOp::Pow: return arithmetic(op, lhs, rhs);
        case VbaBinaryOp::Mod:
        case VbaBinaryOp::IntDiv: {
            const VbaNumber left = whole_operand_of(lhs);
            return whole_division(op, left, whole_operand_of(rhs));
        }
        case VbaBinaryOp::Eq: return Value(vba_values_equal(lhs, rhs, text_compare));
        case VbaBinaryOp::Ne: return Value(!vba_values_equal(lhs, rhs, text_compare));
        case VbaBinaryOp::Lt: return Value(vba_compare_values(lhs, rhs, text_compare) < 0);
        case VbaBinaryOp::Le: return Value(vba_compare_values(lhs, rhs, text_compare) <= 0);
        case VbaBinaryOp::Gt: return Value(vba_compare_values(lhs, rhs, text_compare) > 0);
        case VbaBinaryOp::Ge: return Value(vba_compare_values(lhs, rhs, text_compare) >= 0);
        case VbaBinaryOp::Concat: return concat(lhs, rhs);
        case VbaBinaryOp::And:
        case VbaBinaryOp::Or:
        case VbaBinaryOp::Xor: return logical(op, lhs, rhs);
    }
    fail("Unknown operator");
}

Value vba_negate(const Value& operand) {
    switch (operand.tag()) {
        case ValueTag::Integer:
            // Two's-complement negation: the smallest integer stays itself.
            return Value(static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(operand.integer())));
        case ValueTag::Float: return Value(-operand.number());
        case ValueTag::Null: return operand;
        case ValueTag::Date: return vba_date_of_serial(-operand.date_serial());
        case ValueTag::Boolean:  // True is -1 in arithmetic, so -True is 1
        case ValueTag::Empty:
        case ValueTag::Str: return apply_vba_number_op(VbaBinaryOp::Sub, vba_integer_operand(0), arithmetic_operand(operand));
        case ValueTag::Error: fail("Type mismatch");
        default: fail("Unary minus on non-numeric: {}", display_value(operand));
    }
}

Value vba_not(const Value& operand) {
    if (operand.is(ValueTag::Boolean)) return Value(!operand.boolean());
    if (operand.is(ValueTag::Null)) return operand;
    return Value(~whole_operand(whole_operand_of(operand), false));
}

}  // namespace vantrel
