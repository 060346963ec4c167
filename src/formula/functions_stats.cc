// Aggregates and order statistics: which values count as numbers, how NaN sorts, and how SUBTOTAL and
// AGGREGATE pick a function by number. Results never hold NaN; nothing here keeps state between calls.
#include "formula/functions_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "formula/arg_numbers.h"
#include "formula/args.h"
#include "formula/convert.h"
#include "types/failure.h"
#include "types/hash_map.h"

namespace vantrel {
namespace {

// The Integer, Float and Date cells of one range in row-major order, with no cap on the area. A rectangle with
// more coordinates than the sheet has stored cells is served from the stored cells, sorted into the
// same order, so that a whole-sheet rectangle costs the cells there are, not the coordinates.
[[gnu::noinline]] std::vector<double> direct_range_numbers(const ExprRange& range, const CellMap& cells) {
    const std::uint32_t row_lo = std::min(range.first.row, range.second.row);
    const std::uint32_t row_hi = std::max(range.first.row, range.second.row);
    const std::uint32_t col_lo = std::min(range.first.col, range.second.col);
    const std::uint32_t col_hi = std::max(range.first.col, range.second.col);
    const std::uint64_t rows = std::uint64_t{row_hi} - row_lo + 1;
    const std::uint64_t cols = std::uint64_t{col_hi} - col_lo + 1;
    std::vector<double> numbers;
    if (rows <= cells.size() / cols) {  // rows × cols <= stored cells
        for (std::uint64_t r = row_lo; r <= row_hi; ++r) {
            for (std::uint64_t c = col_lo; c <= col_hi; ++c) {
                const auto it = cells.find(CellPos{static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c)});
                if (it == cells.end()) continue;
                if (const auto number = stored_number(it->second.value)) numbers.push_back(*number);
            }
        }
        return numbers;
    }
    std::vector<std::pair<CellPos, double>> inside;
    for (const auto& [pos, cell] : cells) {
        if (pos.row < row_lo || pos.row > row_hi || pos.col < col_lo || pos.col > col_hi) continue;
        if (const auto number = stored_number(cell.value)) inside.emplace_back(pos, *number);
    }
    std::sort(inside.begin(), inside.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    numbers.reserve(inside.size());
    for (const auto& entry : inside) numbers.push_back(entry.second);
    return numbers;
}

// AVERAGE, MAX and MIN read a lone range argument directly, without the cap; otherwise the argument numbers.
std::vector<double> mean_and_extreme_numbers(const FunctionCall& call) {
    if (call.args.size() == 1) {
        if (const auto* range = call.args[0].as<ExprRange>()) return direct_range_numbers(*range, call.cells);
    }
    return argument_numbers(call);
}

double sum_of(const std::vector<double>& numbers) {
    double sum = 0;
    for (const double x : numbers) sum += x;
    return sum;
}

// The largest (or smallest) number; a NaN never replaces a number and gives way to any later one.
double extreme_of(const std::vector<double>& numbers, bool largest) {
    double best = numbers.front();
    for (std::size_t i = 1; i < numbers.size(); ++i) {
        const double x = numbers[i];
        if (std::isnan(best) || (largest ? x > best : x < best)) best = x;
    }
    return best;
}

// A NaN keeps its place; the runs of numbers between NaNs are sorted each on its own.
void sort_around_nan(std::vector<double>& numbers, bool descending) {
    auto begin = numbers.begin();
    while (begin != numbers.end()) {
        const auto end = std::find_if(begin, numbers.end(), [](double x) { return std::isnan(x); });
        if (descending) {
            std::sort(begin, end, std::greater<>());
        } else {
            std::sort(begin, end);
        }
        begin = end == numbers.end() ? end : end + 1;
    }
}

double median_of(std::vector<double> numbers) {
    sort_around_nan(numbers, false);
    const std::size_t n = numbers.size();
    if (n % 2 == 1) return numbers[n / 2];
    return (numbers[n / 2 - 1] + numbers[n / 2]) * 0.5;
}

double product_of(const std::vector<double>& numbers) {
    double product = 1;
    for (const double x : numbers) product *= x;
    return product;
}

// ---- counting

[[gnu::noinline]] std::int64_t count_values(const FunctionCall& call, bool (*counts)(const Value&)) {
    std::int64_t count = 0;
    for_each_arg_value(call, 0, [&](const Value& value) { count += counts(value) ? 1 : 0; });
    return count;
}

Value count_function(const FunctionCall& call) {
    return Value(count_values(call, [](const Value& v) { return stored_number(v).has_value(); }));
}

Value counta_function(const FunctionCall& call) {
    return Value(count_values(call, [](const Value& v) { return !v.is_empty(); }));
}

Value countblank_function(const FunctionCall& call) {
    return Value(count_values(call, [](const Value& v) { return v.is_empty() || (v.is(ValueTag::Str) && v.text().empty()); }));
}

// ---- mean and extremes

[[gnu::noinline]] Value average_of(const FunctionCall& call) {
    const std::vector<double> numbers = mean_and_extreme_numbers(call);
    if (numbers.empty()) fail("AVERAGE: no numeric values");
    return float_result_or_num(sum_of(numbers) / static_cast<double>(numbers.size()));
}

Value average_function(const FunctionCall& call) { return average_of(call); }

[[gnu::noinline]] Value extreme_function(const FunctionCall& call, bool largest) {
    const std::vector<double> numbers = mean_and_extreme_numbers(call);
    if (numbers.empty()) fail(largest ? "MAX: no numeric values" : "MIN: no numeric values");
    return number_result_or_num(extreme_of(numbers, largest));
}

Value max_function(const FunctionCall& call) { return extreme_function(call, true); }
Value min_function(const FunctionCall& call) { return extreme_function(call, false); }

// ---- order statistics

[[gnu::noinline]] Value median_of_args(const FunctionCall& call) {
    std::vector<double> numbers = argument_numbers(call);
    if (numbers.empty()) fail("MEDIAN: no numeric values");
    return number_result_or_num(median_of(std::move(numbers)));
}

Value median_function(const FunctionCall& call) {
    check_count(call, 1, kAnyCount, "MEDIAN requires at least 1 argument");
    return median_of_args(call);
}

// Whole numbers only: Integers and Dates, and finite Floats without a fraction (saturated to 64 bits).
[[gnu::noinline]] Value mode_mult_of(const FunctionCall& call) {
    std::vector<std::int64_t> wholes;
    for_each_arg_value(call, 0, [&](const Value& value) {
        if (value.is(ValueTag::Integer) || value.is(ValueTag::Date)) {
            wholes.push_back(value.is(ValueTag::Date) ? value.date() : value.integer());
        } else if (value.is(ValueTag::Float) && std::isfinite(value.number()) && std::trunc(value.number()) == value.number()) {
            wholes.push_back(truncate_to<std::int64_t>(value.number()));
        }
    });
    if (wholes.empty()) fail("MODE.MULT: no numeric values");
    HashMap<std::int64_t, std::size_t> counts;
    std::size_t highest = 0;
    for (const std::int64_t n : wholes) highest = std::max(highest, ++counts[n]);
    for (const std::int64_t n : wholes) {
        if (counts[n] == highest) return Value(n);
    }
    return Value(wholes.front());
}

Value mode_mult_function(const FunctionCall& call) {
    check_count(call, 1, kAnyCount, "MODE.MULT requires at least 1 argument");
    return mode_mult_of(call);
}

[[gnu::noinline]] Value kth_number(const FunctionCall& call, bool largest) {
    const FunctionCall array{call.name, call.args.first(1), call.cells};
    std::vector<double> numbers = argument_numbers(array);
    const auto k = truncate_to<std::uint64_t>(number_arg(call, 1));
    if (k == 0 || k > numbers.size()) fail(largest ? "LARGE: k out of range" : "SMALL: k out of range");
    sort_around_nan(numbers, largest);
    return number_result_or_num(numbers[k - 1]);
}

Value large_function(const FunctionCall& call) {
    check_count(call, 2, 2, "LARGE requires 2 arguments");
    return kth_number(call, true);
}

Value small_function(const FunctionCall& call) {
    check_count(call, 2, 2, "SMALL requires 2 arguments");
    return kth_number(call, false);
}

[[gnu::noinline]] Value rank_of(const FunctionCall& call) {
    const double number = number_arg(call, 0);
    const FunctionCall ref{call.name, call.args.subspan(1, 1), call.cells};
    const std::vector<double> numbers = argument_numbers(ref);
    const bool ascending = call.args.size() == 3 && number_arg(call, 2) != 0;  // NaN is not 0
    std::int64_t ahead = 0;
    for (const double x : numbers) ahead += (ascending ? x < number : x > number) ? 1 : 0;
    return Value(ahead + 1);
}

Value rank_function(const FunctionCall& call) {
    check_count(call, 2, 3, "RANK requires 2 or 3 arguments");
    return rank_of(call);
}

[[gnu::noinline]] Value percentile_of(const FunctionCall& call) {
    const FunctionCall array{call.name, call.args.first(1), call.cells};
    std::vector<double> numbers = argument_numbers(array);
    const double k = number_arg(call, 1);
    if (!(k >= 0 && k <= 1)) fail("PERCENTILE: k must be 0 to 1");
    if (numbers.empty()) fail("PERCENTILE: no numeric values");
    sort_around_nan(numbers, false);
    const double h = k * static_cast<double>(numbers.size() - 1);
    const auto lo = static_cast<std::size_t>(std::floor(h));
    const auto hi = static_cast<std::size_t>(std::ceil(h));
    if (lo == hi) return number_result_or_num(numbers[lo]);
    return number_result_or_num((numbers[hi] - numbers[lo]) * (h - static_cast<double>(lo)) + numbers[lo]);
}

Value percentile_function(const FunctionCall& call) {
    check_count(call, 2, 2, "PERCENTILE requires 2 arguments");
    return percentile_of(call);
}

// The share of numbers below x, rounded down at the significance's digits (three by default). One number
// equal to x ranks 1: the share has no other numbers to be below.
[[gnu::noinline]] Value percentrank_of(const FunctionCall& call) {
    const FunctionCall array{call.name, call.args.first(1), call.cells};
    const std::vector<double> numbers = argument_numbers(array);
    const double x = number_arg(call, 1);
    double multiplier = 1000;
    if (call.args.size() == 3) multiplier = std::pow(10.0, static_cast<double>(truncate_to<std::uint64_t>(number_arg(call, 2))));
    if (numbers.empty()) fail("PERCENTRANK: no values");
    std::size_t less = 0;
    std::size_t equal = 0;
    for (const double v : numbers) {
        less += v < x ? 1 : 0;
        equal += v == x ? 1 : 0;
    }
    if (equal == 0) fail("PERCENTRANK: value not in array");
    if (numbers.size() == 1) return Value(1.0);
    const double share = static_cast<double>(less) / static_cast<double>(numbers.size() - 1);
    // Past 10^308 the multiplier is infinite, and rounding at that many digits changes nothing anyway.
    if (std::isinf(multiplier)) return Value(share);
    return float_result_or_num(std::floor(share * multiplier) / multiplier);
}

Value percentrank_function(const FunctionCall& call) {
    check_count(call, 2, 3, "PERCENTRANK requires 2 or 3 arguments");
    return percentrank_of(call);
}

// ---- function numbers

// Negative and NaN give 0, values past 2^32 - 1 give 2^32 - 1, then the last two decimal digits.
std::uint32_t function_number_arg(const FunctionCall& call, std::size_t i) {
    return truncate_to<std::uint32_t>(number_arg(call, i)) % 100;
}

Value call_by_name(std::string_view name, const FunctionCall& call, std::size_t from) {
    return call_worksheet_function(name, call.args.subspan(from), call.cells);
}

Value subtotal_function(const FunctionCall& call) {
    check_count(call, 2, kAnyCount, "SUBTOTAL requires at least 2 arguments");
    const std::uint32_t number = function_number_arg(call, 0);
    switch (number) {
        case 1: return call_by_name("AVERAGE", call, 1);
        case 2: return call_by_name("COUNT", call, 1);
        case 3: return call_by_name("COUNTA", call, 1);
        case 4: return call_by_name("MAX", call, 1);
        case 5: return call_by_name("MIN", call, 1);
        case 6: return call_by_name("PRODUCT", call, 1);
        case 9: return call_by_name("SUM", call, 1);
        default: fail("SUBTOTAL: unsupported function_num {}", number);
    }
}

[[gnu::noinline]] Value aggregate_of(const FunctionCall& call) {
    const std::uint32_t number = function_number_arg(call, 0);
    number_arg(call, 1);  // the options are converted, and change nothing
    std::vector<double> numbers = argument_numbers(call, 2);
    const auto need_numbers = [&] {
        if (numbers.empty()) fail("AGGREGATE: no values");
    };
    switch (number) {
        case 1: need_numbers(); return float_result_or_num(sum_of(numbers) / static_cast<double>(numbers.size()));
        case 2: return Value(static_cast<std::int64_t>(numbers.size()));
        case 3: {
            std::int64_t count = 0;
            for_each_arg_value(call, 2, [&](const Value& value) { count += value.is_empty() ? 0 : 1; });
            return Value(count);
        }
        case 4: need_numbers(); return number_result_or_num(extreme_of(numbers, true));
        case 5: need_numbers(); return number_result_or_num(extreme_of(numbers, false));
        case 6: return number_result_or_num(product_of(numbers));
        case 9: return number_result_or_num(sum_of(numbers));
        case 12: need_numbers(); return number_result_or_num(median_of(std::move(numbers)));
        case 14:
        case 15:
            need_numbers();
            sort_around_nan(numbers, number == 14);
            return number_result_or_num(numbers.front());
        case 16: return call_by_name("PERCENTILE", call, 2);
        default: fail("AGGREGATE: unsupported function_num {}", number);
    }
}

Value aggregate_function(const FunctionCall& call) {
    check_count(call, 3, kAnyCount, "AGGREGATE requires at least 3 arguments");
    return aggregate_of(call);
}

constexpr FunctionEntry kStatsFunctions[] = {
    {"AGGREGATE", aggregate_function},
    {"AVERAGE", average_function},
    {"COUNT", count_function},
    {"COUNTA", counta_function},
    {"COUNTBLANK", countblank_function},
    {"LARGE", large_function},
    {"MAX", max_function},
    {"MEDIAN", median_function},
    {"MIN", min_function},
    {"MODE.MULT", mode_mult_function},
    {"PERCENTILE", percentile_function},
    {"PERCENTILE.INC", percentile_function},
    {"PERCENTRANK", percentrank_function},
    {"PERCENTRANK.INC", percentrank_function},
    {"RANK", rank_function},
    {"SMALL", small_function},
    {"SUBTOTAL", subtotal_function},
};

}  // namespace

std::span<const FunctionEntry> stats_functions() { return kStatsFunctions; }

}  // namespace vantrel
