// Math and rounding worksheet functions: where a bad input is an error value, where it is a failure,
// and which results are Integer. Every integer step is checked; nothing here keeps state between calls.
#include "formula/functions_math.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <absl/functional/function_ref.h>

#include "formula/arg_numbers.h"
#include "formula/column_numbers.h"
#include "formula/args.h"
#include "formula/convert.h"
#include "formula/eval.h"
#include "formula/logarithm.h"
#include "formula/range_arith.h"
#include "types/failure.h"

namespace vantrel {
namespace {

// Handlers sit on the recursion path of nested calls; each evaluates through out-of-line helpers so
// that its own frame holds no Value.

std::int64_t whole_arg(const FunctionCall& call, std::size_t i) {
    return truncate_to<std::int64_t>(number_or_answer(call, i));
}

std::int32_t digits_arg(const FunctionCall& call, std::size_t i) {
    return truncate_to<std::int32_t>(number_or_answer(call, i));
}

Value num_error() { return Value(ErrorKind::Num); }

// One number in, one value out: the template of most functions here.
Value unary(const FunctionCall& call, std::string_view arity, Value (*op)(double)) {
    check_count(call, 1, 1, arity);
    return op(number_or_answer(call, 0));
}

// ---- signs, powers, logarithms, trigonometry

Value abs_function(const FunctionCall& call) {
    return unary(call, "ABS requires 1 argument", [](double x) { return number_result(std::fabs(x)); });
}

Value sign_function(const FunctionCall& call) {
    return unary(call, "SIGN requires 1 argument", [](double x) { return Value(x > 0 ? 1 : x < 0 ? -1 : 0); });
}

Value sqrt_function(const FunctionCall& call) {
    return unary(call, "SQRT requires 1 argument",
                 [](double x) { return x < 0 ? num_error() : number_result(std::sqrt(x)); });
}

Value exp_function(const FunctionCall& call) {
    return unary(call, "EXP requires 1 argument", [](double x) { return Value(std::exp(x)); });
}

Value ln_function(const FunctionCall& call) {
    return unary(call, "LN requires 1 argument", [](double x) { return x <= 0 ? num_error() : Value(std::log(x)); });
}

Value log10_function(const FunctionCall& call) {
    return unary(call, "LOG10 requires 1 argument",
                 [](double x) { return x <= 0 ? num_error() : Value(std::log10(x)); });
}

Value log_function(const FunctionCall& call) {
    check_count(call, 1, kAnyCount, "LOG requires at least 1 argument");
    const double x = number_or_answer(call, 0);
    if (x <= 0) return num_error();
    const double base = call.args.size() == 1 ? 10.0 : number_or_answer(call, 1);
    if (base <= 0) return num_error();
    if (base == 1) return Value(ErrorKind::DivZero);  // ln 1 is the divisor
    return Value(log_to_base(x, base));
}

// 0 to the power 0 is #NUM! and 0 to a negative power #DIV/0!; other results that are not finite (a
// negative number to a fractional power, an overflow) are #NUM! through number_result.
Value power_function(const FunctionCall& call) {
    check_count(call, 2, 2, "POWER requires 2 arguments");
    const double x = number_or_answer(call, 0);
    const double y = number_or_answer(call, 1);
    if (x == 0 && y == 0) return num_error();
    if (x == 0 && y < 0) return Value(ErrorKind::DivZero);
    return number_result(std::pow(x, y));
}

Value pi_function(const FunctionCall& call) {
    check_count(call, 0, 0, "PI takes no arguments");
    return Value(std::numbers::pi);
}

// The eight one-argument angle functions share one arity message.
constexpr std::string_view kTrigArity = "Trig function requires 1 argument";

// Excel refuses the angles of 2^27 radians and more, where a double keeps too few bits of the turn.
constexpr double kLargestAngle = 134217728.0;

Value sin_function(const FunctionCall& call) {
    return unary(call, kTrigArity, [](double x) {
        return std::fabs(x) >= kLargestAngle ? num_error() : number_result(std::sin(x));
    });
}
Value cos_function(const FunctionCall& call) {
    return unary(call, kTrigArity, [](double x) {
        return std::fabs(x) >= kLargestAngle ? num_error() : number_result(std::cos(x));
    });
}
Value tan_function(const FunctionCall& call) {
    return unary(call, kTrigArity, [](double x) {
        return std::fabs(x) >= kLargestAngle ? num_error() : number_result(std::tan(x));
    });
}
Value asin_function(const FunctionCall& call) {
    return unary(call, kTrigArity, [](double x) { return number_result(std::asin(x)); });
}
Value acos_function(const FunctionCall& call) {
    return unary(call, kTrigArity, [](double x) { return number_result(std::acos(x)); });
}
Value atan_function(const FunctionCall& call) {
    return unary(call, kTrigArity, [](double x) { return number_result(std::atan(x)); });
}
Value degrees_function(const FunctionCall& call) {
    return unary(call, kTrigArity, [](double x) { return number_result(x * 57.29577951308232); });
}
Value radians_function(const FunctionCall& call) {
    return unary(call, kTrigArity, [](double x) { return number_result(x * 0.017453292519943295); });
}

// The first argument is the x coordinate.
Value atan2_function(const FunctionCall& call) {
    check_count(call, 2, 2, "ATAN2 requires 2 arguments");
    const double x = number_or_answer(call, 0);
    const double y = number_or_answer(call, 1);
    if (x == 0 && y == 0) return Value(ErrorKind::DivZero);
    return Value(std::atan2(y, x));
}

// ---- rounding

enum class Rounding : std::uint8_t { Nearest, AwayFromZero, TowardZero };

// x rounded at 10^-digits on its decimal digits, taken to 15 significant digits first as a spreadsheet
// keeps them, so that 1.005 rounds to 1.01 (its double lies just below 1.005) and 0.1*3 rounds up to 0.3.
// Zero, NaN and infinities are returned as they are.
double round_to_digits(double x, std::int32_t digits, Rounding mode) {
    if (x == 0 || !std::isfinite(x)) return x;
    // d.dddddddddddddde[+-]x: 15 significant digits and the decimal exponent of the first one.
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, std::fabs(x), std::chars_format::scientific, 14);
    std::string mantissa;
    for (const char* c = text; c != written.ptr && *c != 'e'; ++c) {
        if (*c != '.') mantissa += *c;
    }
    int exponent = 0;
    const char* mark = std::find(text, written.ptr, 'e');
    std::from_chars(mark + 1 + (mark[1] == '+' ? 1 : 0), written.ptr, exponent);
    // Digits kept: those down to 10^-digits. All 15 kept: nothing to round.
    const std::int64_t kept = std::int64_t{exponent} + 1 + digits;
    if (kept >= static_cast<std::int64_t>(mantissa.size())) {
        return std::copysign(decimal_to_double(mantissa + "e" + std::to_string(exponent - 14)), x);
    }
    bool bump = false;
    if (kept >= 0) {
        const std::string_view dropped = std::string_view(mantissa).substr(static_cast<std::size_t>(kept));
        switch (mode) {
            case Rounding::Nearest: bump = dropped[0] >= '5'; break;
            case Rounding::AwayFromZero: bump = dropped.find_first_not_of('0') != std::string_view::npos; break;
            case Rounding::TowardZero: break;
        }
        mantissa.resize(static_cast<std::size_t>(kept));
    } else {
        // Every digit lies below 10^-digits: nearest and toward zero give 0, away from zero one unit.
        bump = mode == Rounding::AwayFromZero;
        mantissa.clear();
    }
    // The kept digits stand for units of 10^-digits; bumping adds one unit with its carry.
    if (bump) {
        std::size_t i = mantissa.size();
        while (i > 0 && mantissa[i - 1] == '9') mantissa[--i] = '0';
        if (i == 0) {
            mantissa.insert(mantissa.begin(), '1');
        } else {
            ++mantissa[i - 1];
        }
    }
    if (mantissa.empty()) return std::copysign(0.0, x);
    const double magnitude = decimal_to_double(mantissa + "e" + std::to_string(-std::int64_t{digits}));
    return std::copysign(magnitude, x);
}

Value round_call(const FunctionCall& call, std::string_view arity, Rounding mode) {
    check_count(call, 2, 2, arity);
    const double x = number_or_answer(call, 0);
    return number_result(round_to_digits(x, digits_arg(call, 1), mode));
}

Value round_function(const FunctionCall& call) { return round_call(call, "ROUND requires 2 arguments", Rounding::Nearest); }
Value roundup_function(const FunctionCall& call) {
    return round_call(call, "ROUNDUP requires 2 arguments", Rounding::AwayFromZero);
}
Value rounddown_function(const FunctionCall& call) {
    return round_call(call, "ROUNDDOWN requires 2 arguments", Rounding::TowardZero);
}

// Truncation keeps the sign bit of x, so TRUNC(-0.5) is a negative zero (which is still Integer 0).
Value trunc_function(const FunctionCall& call) {
    check_count(call, 1, 2, "TRUNC requires 1 or 2 arguments");
    const double x = number_or_answer(call, 0);
    const std::int32_t digits = call.args.size() == 2 ? digits_arg(call, 1) : 0;
    return number_result(round_to_digits(x, digits, Rounding::TowardZero));
}

Value int_function(const FunctionCall& call) {
    return unary(call, "INT requires 1 argument", [](double x) { return number_result(std::floor(x)); });
}

// x / step rounded to 15 significant digits first, as the quotient shows, so that 0.3 / 0.1 counts as 3
// steps and not 2.9999999999999996.
double steps_in(double x, double step) { return round_to_15_digits(x / step); }

// FLOOR(number, significance) and CEILING: a positive number with a negative significance is #NUM!; a
// negative number with a positive one rounds along the number line (FLOOR(-2.5, 2) is -4), with a negative
// one toward zero for FLOOR and away from it for CEILING. FLOOR by 0 is #DIV/0!, CEILING by 0 is 0.
// Arguments after the second are never evaluated.
Value multiple_call(const FunctionCall& call, std::string_view arity, bool up) {
    check_count(call, 1, kAnyCount, arity);
    const double x = number_or_answer(call, 0);
    const double significance = call.args.size() == 1 ? 1.0 : number_or_answer(call, 1);
    if (significance == 0) return up ? Value(0) : Value(ErrorKind::DivZero);
    if (x > 0 && significance < 0) return num_error();
    const double q = steps_in(x, significance);
    return number_result(round_to_15_digits((up ? std::ceil(q) : std::floor(q)) * significance));
}

Value floor_function(const FunctionCall& call) { return multiple_call(call, "FLOOR requires at least 1 argument", false); }
Value ceiling_function(const FunctionCall& call) { return multiple_call(call, "CEILING requires at least 1 argument", true); }

// FLOOR.MATH(number, [significance], [mode]) and CEILING.MATH: the significance's magnitude (1 when
// omitted; 0 gives 0). A negative number rounds along the number line, or with a mode other than 0 the
// other way (toward zero for FLOOR.MATH, away from it for CEILING.MATH).
Value math_multiple_call(const FunctionCall& call, std::string_view arity, bool up) {
    check_count(call, 1, 3, arity);
    const double x = number_or_answer(call, 0);
    const double significance = std::fabs(call.args.size() >= 2 ? number_or_answer(call, 1) : 1.0);
    const bool mode = call.args.size() == 3 && number_or_answer(call, 2) != 0;
    if (significance == 0) return Value(0);
    const double q = steps_in(x, significance);
    const bool ceil = x < 0 && mode ? !up : up;
    return number_result(round_to_15_digits((ceil ? std::ceil(q) : std::floor(q)) * significance));
}

Value floor_math_function(const FunctionCall& call) {
    return math_multiple_call(call, "FLOOR.MATH requires 1 to 3 arguments", false);
}
Value ceiling_math_function(const FunctionCall& call) {
    return math_multiple_call(call, "CEILING.MATH requires 1 to 3 arguments", true);
}

Value mround_function(const FunctionCall& call) {
    check_count(call, 2, 2, "MROUND requires 2 arguments");
    refuse_ranges_of_cells(call, {0, 1});
    const double x = non_boolean_number_or_answer(call, 0);
    const double multiple = non_boolean_number_or_answer(call, 1);
    if (multiple == 0 || x == 0) return Value(0);
    if ((x < 0) != (multiple < 0)) return num_error();
    return number_result(round_to_15_digits(std::round(steps_in(x, multiple)) * multiple));
}

// ---- integer arithmetic

// The sign follows the divisor.
Value mod_function(const FunctionCall& call) {
    check_count(call, 2, 2, "MOD requires 2 arguments");
    const double x = number_or_answer(call, 0);
    const double divisor = number_or_answer(call, 1);
    if (divisor == 0) return Value(ErrorKind::DivZero);
    return number_result(x - std::floor(x / divisor) * divisor);
}

Value quotient_function(const FunctionCall& call) {
    check_count(call, 2, 2, "QUOTIENT requires 2 arguments");
    const double x = number_or_answer(call, 0);
    const double divisor = number_or_answer(call, 1);
    if (divisor == 0) return Value(ErrorKind::DivZero);
    return Value(truncate_to<std::int64_t>(x / divisor));
}

// The values of every argument in the order of their concatenated lists (a range or an array row by
// row), every argument evaluated and every range checked against the cap before the first value is
// visited, as if all lists had been expanded first. A range's cells are read only as they are visited, so a call with
// many large ranges never holds more than one value of them at a time. Stops when visit returns false.
[[gnu::noinline]] void for_each_expanded_value(const FunctionCall& call, absl::FunctionRef<bool(const Value&)> visit) {
    std::vector<std::variant<CellRect, Value>> parts;  // each argument's rectangle, or its one value
    parts.reserve(call.args.size());
    for (const FormulaExpr& arg : call.args) {
        const std::optional<ArgReference> reference = reference_arg(arg, call.cells);
        if (!reference) {
            parts.emplace_back(eval_formula_expr(arg, call.cells));
        } else if (const auto* error = std::get_if<ErrorKind>(&*reference)) {
            parts.emplace_back(Value(*error));
        } else {
            checked_cell_count(std::get<CellRect>(*reference));
            parts.emplace_back(std::get<CellRect>(*reference));
        }
    }
    const Value empty;
    for (const auto& part : parts) {
        if (const auto* value = std::get_if<Value>(&part)) {
            if (!value->is(ValueTag::Array)) {
                if (!visit(*value)) return;
                continue;
            }
            // An array (GCD(C1:C4*2)) is a list of values as a range is.
            for (const Value& element : value->array()) {
                if (!visit(element)) return;
            }
            continue;
        }
        const CellRect& rect = std::get<CellRect>(part);
        for (std::uint64_t r = rect.first_row; r <= rect.last_row; ++r) {
            for (std::uint64_t c = rect.first_col; c <= rect.last_col; ++c) {
                const auto it = call.cells.find(CellPos{static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c)});
                if (!visit(it == call.cells.end() ? empty : it->second.value)) return;
            }
        }
    }
}

// A value of GCD and LCM as a whole number, or the error it gives: an error value is itself; a blank, a
// Boolean or a text that reads as no number #VALUE!; a negative number (a fraction above -1 included) or one
// of 2^53 or more #NUM!.
std::variant<std::uint64_t, ErrorKind> gcd_operand(const Value& value) {
    if (value.is(ValueTag::Error)) return value.error();
    if (value.is_empty() || value.is(ValueTag::Boolean)) return ErrorKind::Value;
    std::optional<double> x = number_if_convertible(value);
    if (!x && value.is(ValueTag::Str)) x = read_number_text(value.text());
    if (!x && value.is(ValueTag::Str)) return ErrorKind::Value;
    if (!x) x = formula_value_to_number(value);  // an array or a record: its failure
    if (!(*x >= 0 && *x < 0x1p53)) return ErrorKind::Num;
    return static_cast<std::uint64_t>(*x);
}

// The whole numbers of every value of GCD and LCM, each given to take. Excel checks what every value is
// before any number's size, so an operand's #NUM! waits for the values after it, whose error value or
// #VALUE! still answers.
[[gnu::noinline]] void for_each_gcd_operand(const FunctionCall& call, absl::FunctionRef<void(std::uint64_t)> take) {
    bool out_of_range = false;
    for_each_expanded_value(call, [&](const Value& value) {
        const std::variant<std::uint64_t, ErrorKind> n = gcd_operand(value);
        if (const auto* error = std::get_if<ErrorKind>(&n)) {
            if (*error != ErrorKind::Num) throw ErrorValueAnswer{*error};
            out_of_range = true;
        } else if (!out_of_range) {
            take(std::get<std::uint64_t>(n));
        }
        return true;
    });
    if (out_of_range) throw ErrorValueAnswer{ErrorKind::Num};
}

[[gnu::noinline]] Value gcd_of(const FunctionCall& call) {
    std::uint64_t g = 0;
    for_each_gcd_operand(call, [&](std::uint64_t n) { g = std::gcd(g, n); });
    return Value(static_cast<std::int64_t>(g));
}

Value gcd_function(const FunctionCall& call) {
    check_count(call, 1, kAnyCount, "GCD requires at least 1 argument");
    return gcd_of(call);
}

// A zero among the values makes the multiple 0; one of 2^53 or more is #NUM!.
[[gnu::noinline]] Value lcm_of(const FunctionCall& call) {
    std::uint64_t l = 1;
    bool too_large = false;
    for_each_gcd_operand(call, [&](std::uint64_t n) {
        if (n == 0 || l == 0) {
            l = 0;
            return;
        }
        too_large = too_large || __builtin_mul_overflow(l / std::gcd(l, n), n, &l) || l >= (std::uint64_t{1} << 53);
        if (too_large) l = 1;  // keeps reading, so that a later error value still answers
    });
    if (too_large && l != 0) return num_error();
    return Value(static_cast<std::int64_t>(l));
}

Value lcm_function(const FunctionCall& call) {
    check_count(call, 1, kAnyCount, "LCM requires at least 1 argument");
    return lcm_of(call);
}

Value fact_function(const FunctionCall& call) {
    check_count(call, 1, 1, "FACT requires 1 argument");
    const std::int64_t n = whole_arg(call, 0);
    if (n < 0 || n > 170) return num_error();
    double product = 1;
    for (std::int64_t i = 2; i <= n; ++i) product *= static_cast<double>(i);
    return number_result(product);
}

// Both loops stop once the running float is infinite, where every further step would leave it so;
// that bounds them to a few thousand steps whatever the counts.
Value combin_function(const FunctionCall& call) {
    check_count(call, 2, 2, "COMBIN requires 2 arguments");
    const std::int64_t n = whole_arg(call, 0);
    const std::int64_t k = whole_arg(call, 1);
    if (n < 0 || k < 0 || n < k) return num_error();
    double t = 1;
    for (std::int64_t i = 0; i < k && std::isfinite(t); ++i) {
        t = (static_cast<double>(n - i) * t) / static_cast<double>(i + 1);
    }
    return number_result(std::round(t));
}

Value permut_function(const FunctionCall& call) {
    check_count(call, 2, 2, "PERMUT requires 2 arguments");
    const std::int64_t n = whole_arg(call, 0);
    const std::int64_t k = whole_arg(call, 1);
    if (n < 0 || k < 0 || n < k) return num_error();
    double t = 1;
    for (std::int64_t i = 0; i < k && std::isfinite(t); ++i) t *= static_cast<double>((n - k) + (i + 1));
    return number_result(t);
}

// ---- sums and products

// SUM and PRODUCT take their arguments' numbers as the statistics do: a reference's numbers, a value given
// directly as the number it converts to, the first error value met as the answer.
Value sum_function(const FunctionCall& call) {
    if (call.args.size() == 1) {
        if (const std::optional<RangeNumbers> range = scoped_range_numbers(call.args[0], call.cells);
            range && !range->stops) {
            double sum = -0.0;
            for (const double x : range->numbers) sum += x;
            // The zeros standing for other cells can only have turned a sum of -0 into 0.
            if (sum != 0) return number_result(sum);
        }
    }
    double sum = -0.0;
    // One range alone is read without the cap: nothing is held, and a huge one costs its stored cells.
    for_each_argument_number(call, 0, call.args.size(), {.capped = call.args.size() != 1}, [&](double x) { sum += x; });
    return number_result(sum);
}

// A product of no numbers is 0, as Excel gives for an empty range.
Value product_function(const FunctionCall& call) {
    check_count(call, 1, kAnyCount, "PRODUCT requires at least 1 argument");
    double product = 1;
    bool any = false;
    for_each_argument_number(call, 0, call.args.size(), {}, [&](double x) {
        product *= x;
        any = true;
    });
    return number_result(any ? product : 0);
}

// One argument of SUMPRODUCT: its numbers (every value that is not a number counting 0) and its shape. An
// array value has none (arrays here keep no rows and columns): only its count of elements is known.
struct ProductArray {
    std::uint64_t rows = 1;
    std::uint64_t cols = 1;
    bool shaped = true;
    std::optional<ErrorKind> error;  // the first error value among its cells
    std::vector<double> numbers;
};

[[gnu::noinline]] ProductArray product_array(const FormulaExpr& arg, const CellMap& cells) {
    ProductArray array;
    std::vector<Value> values;
    const ArrayContextScope context(true);
    const std::optional<ArgReference> reference = reference_arg(arg, cells);
    if (reference) {
        if (const auto* kind = std::get_if<ErrorKind>(&*reference)) {
            values.emplace_back(*kind);
        } else {
            const CellRect& rect = std::get<CellRect>(*reference);
            values = rect_values(rect, cells);
            array.rows = std::uint64_t{rect.last_row} - rect.first_row + 1;
            array.cols = std::uint64_t{rect.last_col} - rect.first_col + 1;
        }
    } else {
        Value value = eval_formula_expr(arg, cells);
        if (value.is(ValueTag::Array)) {
            // An array pairs with ranges and arrays of its own rows and columns.
            Array& items = *std::get<Box<Array>>(value);
            array.rows = items.rows();
            array.cols = items.cols;
            values = std::move(static_cast<std::vector<Value>&>(items));
        } else {
            values.push_back(std::move(value));
        }
    }
    array.numbers.reserve(values.size());
    for (const Value& value : values) {
        if (value.is(ValueTag::Error) && !array.error) array.error = value.error();
        array.numbers.push_back(stored_number(value).value_or(0.0));
    }
    return array;
}

// Arrays of different shapes (for an array value, of different counts) are #VALUE!; then the first error
// value among their cells is the answer; else the sum of the products of the cells at each position.
Value sumproduct_function(const FunctionCall& call) {
    check_count(call, 1, kAnyCount, "SUMPRODUCT requires at least 1 argument");
    if (std::optional<Value> answer = sumproduct_of_ranges(call.args, call.cells)) return std::move(*answer);
    std::vector<ProductArray> arrays;
    arrays.reserve(call.args.size());
    for (const FormulaExpr& arg : call.args) arrays.push_back(product_array(arg, call.cells));
    const ProductArray& first = arrays.front();
    for (const ProductArray& array : arrays) {
        const bool same = array.shaped && first.shaped ? array.rows == first.rows && array.cols == first.cols
                                                       : array.numbers.size() == first.numbers.size();
        if (!same) return Value(ErrorKind::Value);
    }
    for (const ProductArray& array : arrays) {
        if (array.error) return Value(*array.error);
    }
    double sum = -0.0;
    for (std::size_t i = 0; i < arrays.front().numbers.size(); ++i) {
        double product = 1;
        for (const ProductArray& array : arrays) product *= array.numbers[i];
        sum += product;
    }
    return number_result(sum);
}

// ---- random numbers

Value rand_function(const FunctionCall& call) {
    check_count(call, 0, 0, "RAND takes no arguments");
    return Value(random_unit(random_draw(clock_random_seed())));
}

// A bound of RANDBETWEEN: TRUE and FALSE are no bound (#VALUE!).
[[gnu::noinline]] std::int64_t bound_arg(const FunctionCall& call, std::size_t i) {
    const Value value = scalar_arg(call, i);
    if (value.is(ValueTag::Boolean)) throw ErrorValueAnswer{ErrorKind::Value};
    return truncate_to<std::int64_t>(formula_value_to_number(value));
}

Value randbetween_function(const FunctionCall& call) {
    check_count(call, 2, 2, "RANDBETWEEN requires 2 arguments");
    const std::int64_t bottom = bound_arg(call, 0);
    const std::int64_t top = bound_arg(call, 1);
    if (top < bottom) return num_error();
    return Value(random_between(bottom, top, random_draw(clock_random_seed())));
}

constexpr FunctionEntry kMathFunctions[] = {
    {"ABS", abs_function},
    {"ACOS", acos_function},
    {"ASIN", asin_function},
    {"ATAN", atan_function},
    {"ATAN2", atan2_function},
    {"CEILING", ceiling_function},
    {"CEILING.MATH", ceiling_math_function},
    {"COMBIN", combin_function},
    {"COS", cos_function},
    {"DEGREES", degrees_function},
    {"EXP", exp_function},
    {"FACT", fact_function},
    {"FLOOR", floor_function},
    {"FLOOR.MATH", floor_math_function},
    {"GCD", gcd_function},
    {"INT", int_function},
    {"LCM", lcm_function},
    {"LN", ln_function},
    {"LOG", log_function},
    {"LOG10", log10_function},
    {"MOD", mod_function},
    {"MROUND", mround_function},
    {"PERMUT", permut_function},
    {"PI", pi_function},
    {"POWER", power_function},
    {"PRODUCT", product_function},
    {"QUOTIENT", quotient_function},
    {"RADIANS", radians_function},
    {"RAND", rand_function},
    {"RANDBETWEEN", randbetween_function},
    {"ROUND", round_function},
    {"ROUNDDOWN", rounddown_function},
    {"ROUNDUP", roundup_function},
    {"SIGN", sign_function},
    {"SIN", sin_function},
    {"SQRT", sqrt_function},
    {"SUM", sum_function},
    {"SUMPRODUCT", sumproduct_function},
    {"TAN", tan_function},
    {"TRUNC", trunc_function},
};

}  // namespace

double log_to_base(double x, double base) {
    if (base == 10) return std::log10(x);
    // The quotient is off by an ulp for many exact powers (ln 125 / ln 5 is 3.0000000000000004).
    const double quotient = std::log(x) / std::log(base);
    const double whole = std::round(quotient);
    if (std::fabs(quotient - whole) < 1e-9 && std::pow(base, whole) == x) return whole;
    return quotient;
}

std::span<const FunctionEntry> math_functions() { return kMathFunctions; }

std::uint64_t random_draw(std::uint64_t seed) {
    // Unsigned arithmetic wraps, which is the generator's mod 2^64.
    return seed * 6364136223846793005ULL + 1442695040888963407ULL;
}

std::uint64_t clock_random_seed() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    if (nanoseconds < 0) return 0;
    return static_cast<std::uint64_t>(nanoseconds % 1'000'000'000);
}

double random_unit(std::uint64_t draw) { return static_cast<double>(draw >> 11) * 0x1p-53; }

std::int64_t random_between(std::int64_t bottom, std::int64_t top, std::uint64_t draw) {
    // The span top - bottom + 1 reaches 2^64, beyond any 64-bit type: scale the draw in 128 bits.
    // The offset draw × span / 2^64 is below the span, so the sum stays within [bottom, top].
    const unsigned __int128 span = static_cast<unsigned __int128>(static_cast<std::uint64_t>(top) -
                                                                  static_cast<std::uint64_t>(bottom)) + 1;
    const auto offset = static_cast<std::uint64_t>((span * draw) >> 64);
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(bottom) + offset);
}

}  // namespace vantrel
