// Math and rounding worksheet functions: where a bad input is an error value, where it is a failure,
// and which results are Integer. Every integer step is checked; nothing here keeps state between calls.
#include "formula/functions_math.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <numeric>
#include <optional>
#include <string_view>
#include <vector>

#include <absl/functional/function_ref.h>

#include "formula/args.h"
#include "formula/convert.h"
#include "formula/eval.h"
#include "types/failure.h"

namespace vantrel {
namespace {

// Handlers sit on the recursion path of nested calls; each evaluates through out-of-line helpers so
// that its own frame holds no Value.

std::int64_t whole_arg(const FunctionCall& call, std::size_t i) {
    return truncate_to<std::int64_t>(number_arg(call, i));
}

std::int32_t digits_arg(const FunctionCall& call, std::size_t i) {
    return truncate_to<std::int32_t>(number_arg(call, i));
}

// Integer and Float only: what PRODUCT and the single-range SUM take from cells.
std::optional<double> stored_number(const Value& value) {
    if (value.is(ValueTag::Integer)) return static_cast<double>(value.integer());
    if (value.is(ValueTag::Float)) return value.number();
    return std::nullopt;
}

Value num_error() { return Value(ErrorKind::Num); }

// One number in, one value out: the template of most functions here.
Value unary(const FunctionCall& call, std::string_view arity, Value (*op)(double)) {
    check_count(call, 1, 1, arity);
    return op(number_arg(call, 0));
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

// The quotient of logarithms even for base 10, so LOG(1000) is 2.9999999999999996 where LOG10 gives 3.
Value log_function(const FunctionCall& call) {
    check_count(call, 1, kAnyCount, "LOG requires at least 1 argument");
    const double x = number_arg(call, 0);
    if (x <= 0) return num_error();
    const double base = call.args.size() == 1 ? 10.0 : number_arg(call, 1);
    if (base <= 0 || base == 1) return num_error();
    return Value(std::log(x) / std::log(base));
}

Value power_function(const FunctionCall& call) {
    check_count(call, 2, 2, "POWER requires 2 arguments");
    const double x = number_arg(call, 0);
    return number_result(std::pow(x, number_arg(call, 1)));
}

Value pi_function(const FunctionCall& call) {
    check_count(call, 0, 0, "PI takes no arguments");
    return Value(std::numbers::pi);
}

// The eight one-argument angle functions share one arity message.
constexpr std::string_view kTrigArity = "Trig function requires 1 argument";

Value sin_function(const FunctionCall& call) {
    return unary(call, kTrigArity, [](double x) { return number_result(std::sin(x)); });
}
Value cos_function(const FunctionCall& call) {
    return unary(call, kTrigArity, [](double x) { return number_result(std::cos(x)); });
}
Value tan_function(const FunctionCall& call) {
    return unary(call, kTrigArity, [](double x) { return number_result(std::tan(x)); });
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
    const double x = number_arg(call, 0);
    const double y = number_arg(call, 1);
    if (x == 0 && y == 0) return Value(ErrorKind::DivZero);
    return Value(std::atan2(y, x));
}

// ---- rounding

enum class Rounding : std::uint8_t { Nearest, AwayFromZero, TowardZero };

// x rounded at 10^-digits. Where 10^digits (or x scaled by it) leaves the finite doubles, scaling would
// turn a finite x into NaN or infinity: a scale too large to matter gives x back, one that underflows
// to zero gives a zero of x's sign. A non-finite x goes through the arithmetic as it is.
double round_to_digits(double x, std::int32_t digits, Rounding mode) {
    const double scale = std::pow(10.0, digits);
    if (std::isfinite(x)) {
        if (scale == 0) return std::copysign(0.0, x);
        if (std::isinf(scale) || !std::isfinite(x * scale)) return x;
    }
    const double scaled = x * scale;
    // The direction depends on the sign of x, tested before scaling.
    const bool up = x >= 0;
    switch (mode) {
        case Rounding::Nearest: return std::round(scaled) / scale;
        case Rounding::AwayFromZero: return (up ? std::ceil(scaled) : std::floor(scaled)) / scale;
        case Rounding::TowardZero: return (up ? std::floor(scaled) : std::ceil(scaled)) / scale;
    }
    return x;
}

Value round_call(const FunctionCall& call, std::string_view arity, Rounding mode) {
    check_count(call, 2, 2, arity);
    const double x = number_arg(call, 0);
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
    const double x = number_arg(call, 0);
    const std::int32_t digits = call.args.size() == 2 ? digits_arg(call, 1) : 0;
    return number_result(round_to_digits(x, digits, Rounding::TowardZero));
}

Value int_function(const FunctionCall& call) {
    return unary(call, "INT requires 1 argument", [](double x) { return number_result(std::floor(x)); });
}

// FLOOR and CEILING read at most two arguments and make no sign checks; a zero significance gives 0.
Value multiple_call(const FunctionCall& call, std::string_view arity, double (*to_whole)(double)) {
    check_count(call, 1, kAnyCount, arity);
    const double x = number_arg(call, 0);
    const double significance = call.args.size() == 1 ? 1.0 : number_arg(call, 1);
    if (significance == 0) return Value(0);
    return number_result(to_whole(x / significance) * significance);
}

Value floor_function(const FunctionCall& call) {
    return multiple_call(call, "FLOOR requires at least 1 argument", [](double q) { return std::floor(q); });
}

Value ceiling_function(const FunctionCall& call) {
    return multiple_call(call, "CEILING requires at least 1 argument", [](double q) { return std::ceil(q); });
}

Value mround_function(const FunctionCall& call) {
    check_count(call, 2, 2, "MROUND requires 2 arguments");
    const double x = number_arg(call, 0);
    const double multiple = number_arg(call, 1);
    if (multiple == 0) return Value(0);
    if ((x < 0) != (multiple < 0)) return num_error();
    return number_result(std::round(x / multiple) * multiple);
}

// ---- integer arithmetic

// The sign follows the divisor; a zero divisor is a failure here, unlike QUOTIENT's error value.
Value mod_function(const FunctionCall& call) {
    check_count(call, 2, 2, "MOD requires 2 arguments");
    const double x = number_arg(call, 0);
    const double divisor = number_arg(call, 1);
    if (divisor == 0) fail("MOD: division by zero");
    return number_result(x - std::floor(x / divisor) * divisor);
}

Value quotient_function(const FunctionCall& call) {
    check_count(call, 2, 2, "QUOTIENT requires 2 arguments");
    const double x = number_arg(call, 0);
    const double divisor = number_arg(call, 1);
    if (divisor == 0) return Value(ErrorKind::DivZero);
    return Value(truncate_to<std::int64_t>(x / divisor));
}

// The values of every argument in the order of their concatenated lists (a range row by row), every
// argument evaluated and every range checked against the cap before the first value is visited, as if
// all lists had been expanded first. A range's cells are read only as they are visited, so a call with
// many large ranges never holds more than one value of them at a time. Stops when visit returns false.
[[gnu::noinline]] void for_each_expanded_value(const FunctionCall& call, absl::FunctionRef<bool(const Value&)> visit) {
    std::vector<Value> scalars;  // the values of the arguments that are not ranges, in order
    for (const FormulaExpr& arg : call.args) {
        if (const auto* range = arg.as<ExprRange>()) {
            expandable_rect(*range);
        } else {
            scalars.push_back(eval_formula_expr(arg, call.cells));
        }
    }
    const Value empty;
    auto scalar = scalars.begin();
    for (const FormulaExpr& arg : call.args) {
        const auto* range = arg.as<ExprRange>();
        if (range == nullptr) {
            if (!visit(*scalar++)) return;
            continue;
        }
        const CellRect rect = expandable_rect(*range);
        for (std::uint64_t r = rect.first_row; r <= rect.last_row; ++r) {
            for (std::uint64_t c = rect.first_col; c <= rect.last_col; ++c) {
                const auto it = call.cells.find(CellPos{static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c)});
                if (!visit(it == call.cells.end() ? empty : it->second.value)) return;
            }
        }
    }
}

// GCD and LCM convert every value (a text that is no number fails) to a whole number; negatives are #NUM!.
[[gnu::noinline]] Value gcd_of(const FunctionCall& call) {
    std::uint64_t g = 0;
    bool negative = false;
    for_each_expanded_value(call, [&](const Value& value) {
        const std::int64_t n = truncate_to<std::int64_t>(formula_value_to_number(value));
        if (n < 0) {
            negative = true;
            return false;
        }
        g = std::gcd(g, static_cast<std::uint64_t>(n));
        return true;
    });
    if (negative) return num_error();
    return Value(static_cast<std::int64_t>(g));
}

Value gcd_function(const FunctionCall& call) {
    check_count(call, 1, kAnyCount, "GCD requires at least 1 argument");
    return gcd_of(call);
}

[[gnu::noinline]] Value lcm_of(const FunctionCall& call) {
    std::uint64_t l = 1;
    std::optional<Value> early;
    for_each_expanded_value(call, [&](const Value& value) {
        const std::int64_t n = truncate_to<std::int64_t>(formula_value_to_number(value));
        if (n < 0) {
            early = num_error();
            return false;
        }
        if (n == 0 && l == 0) {
            early = Value(0);
            return false;
        }
        const std::uint64_t whole = static_cast<std::uint64_t>(n);
        if (__builtin_mul_overflow(l / std::gcd(l, whole), whole, &l)) {
            early = num_error();
            return false;
        }
        return true;
    });
    if (early) return std::move(*early);
    if (l > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return num_error();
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

// SUM of one range: the Integer and Float cells only, in row-major order, with no cap on the area. A
// rectangle larger than the sheet's stored cells is served from the stored cells, sorted into the same
// order so that the additions, and so the rounding, are the same.
[[gnu::noinline]] double sum_stored_numbers(const ExprRange& range, const CellMap& cells) {
    const std::uint32_t row_lo = std::min(range.first.row, range.second.row);
    const std::uint32_t row_hi = std::max(range.first.row, range.second.row);
    const std::uint32_t col_lo = std::min(range.first.col, range.second.col);
    const std::uint32_t col_hi = std::max(range.first.col, range.second.col);
    const std::uint64_t rows = std::uint64_t{row_hi} - row_lo + 1;
    const std::uint64_t cols = std::uint64_t{col_hi} - col_lo + 1;
    const bool area_is_small = rows <= cells.size() / cols;  // rows × cols <= stored cells
    double sum = 0;
    if (area_is_small) {
        for (std::uint64_t r = row_lo; r <= row_hi; ++r) {
            for (std::uint64_t c = col_lo; c <= col_hi; ++c) {
                const auto it = cells.find(CellPos{static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c)});
                if (it == cells.end()) continue;
                if (const auto number = stored_number(it->second.value)) sum += *number;
            }
        }
        return sum;
    }
    std::vector<std::pair<CellPos, double>> inside;
    for (const auto& [pos, cell] : cells) {
        if (pos.row < row_lo || pos.row > row_hi || pos.col < col_lo || pos.col > col_hi) continue;
        if (const auto number = stored_number(cell.value)) inside.emplace_back(pos, *number);
    }
    std::sort(inside.begin(), inside.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& entry : inside) sum += entry.second;
    return sum;
}

// SUM of anything else: every argument expanded (the range cap applies); text is skipped even when it
// reads as a number, and values that do not convert (errors, arrays, records) are skipped too.
[[gnu::noinline]] double sum_values(double sum, const std::vector<Value>& values) {
    for (const Value& value : values) {
        if (value.is(ValueTag::Str)) continue;
        if (const auto number = number_if_convertible(value)) sum += *number;
    }
    return sum;
}

double sum_argument_values(const FunctionCall& call) {
    double sum = -0.0;
    for (const FormulaExpr& arg : call.args) sum = sum_values(sum, expand_arg_values(arg, call.cells));
    return sum;
}

Value sum_function(const FunctionCall& call) {
    if (call.args.size() == 1) {
        if (const auto* range = call.args[0].as<ExprRange>()) return number_result(sum_stored_numbers(*range, call.cells));
    }
    return number_result(sum_argument_values(call));
}

[[gnu::noinline]] double product_of(double product, const std::vector<Value>& values) {
    for (const Value& value : values) {
        if (const auto number = stored_number(value)) product *= *number;
    }
    return product;
}

// Nothing but an expansion can fail here, so each argument is multiplied in as soon as it is expanded.
double product_of_arguments(const FunctionCall& call) {
    double product = 1;
    for (const FormulaExpr& arg : call.args) product = product_of(product, expand_arg_values(arg, call.cells));
    return product;
}

Value product_function(const FunctionCall& call) {
    check_count(call, 1, kAnyCount, "PRODUCT requires at least 1 argument");
    return number_result(product_of_arguments(call));
}

// Numeric text counts; values that do not convert count 0. Rows follow the first list: the products
// start as its numbers and each later list multiplies in, a row past its end by 0; longer lists are cut.
[[gnu::noinline]] void multiply_rows(std::vector<double>& products, bool first, const std::vector<Value>& values) {
    if (first) {
        products.reserve(values.size());
        for (const Value& value : values) products.push_back(number_if_convertible(value).value_or(0.0));
        return;
    }
    for (std::size_t row = 0; row < products.size(); ++row) {
        products[row] *= row < values.size() ? number_if_convertible(values[row]).value_or(0.0) : 0.0;
    }
}

// Each argument is folded into the row products as soon as it is expanded: nothing but an expansion can
// fail, and the products are formed in argument order, so this is the row-by-row product of all lists.
double sumproduct_of(const FunctionCall& call) {
    std::vector<double> products;
    for (std::size_t i = 0; i < call.args.size(); ++i) {
        multiply_rows(products, i == 0, expand_arg_values(call.args[i], call.cells));
    }
    double sum = -0.0;
    for (const double product : products) sum += product;
    return sum;
}

Value sumproduct_function(const FunctionCall& call) {
    check_count(call, 1, kAnyCount, "SUMPRODUCT requires at least 1 argument");
    return number_result(sumproduct_of(call));
}

// ---- random numbers

Value rand_function(const FunctionCall& call) {
    check_count(call, 0, 0, "RAND takes no arguments");
    return Value(random_unit(random_draw(clock_random_seed())));
}

Value randbetween_function(const FunctionCall& call) {
    check_count(call, 2, 2, "RANDBETWEEN requires 2 arguments");
    const std::int64_t bottom = whole_arg(call, 0);
    const std::int64_t top = whole_arg(call, 1);
    if (top < bottom) fail("RANDBETWEEN: bottom > top");
    return Value(random_between(bottom, top, random_draw(clock_random_seed())));
}

constexpr FunctionEntry kMathFunctions[] = {
    {"ABS", abs_function},
    {"ACOS", acos_function},
    {"ASIN", asin_function},
    {"ATAN", atan_function},
    {"ATAN2", atan2_function},
    {"CEILING", ceiling_function},
    {"CEILING.MATH", ceiling_function},
    {"COMBIN", combin_function},
    {"COS", cos_function},
    {"DEGREES", degrees_function},
    {"EXP", exp_function},
    {"FACT", fact_function},
    {"FLOOR", floor_function},
    {"FLOOR.MATH", floor_function},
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
