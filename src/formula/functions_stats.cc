// Aggregates, order statistics and dispersion: which values count as numbers, what an empty list or a k
// outside gives, and how SUBTOTAL and AGGREGATE pick a function by number. Every problem Excel answers with
// an error value is that value here (thrown as ErrorValueAnswer where an argument is the answer); failures
// remain for wrong argument counts and the range cap only. Nothing keeps state between calls.
#include "formula/functions_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <absl/functional/function_ref.h>

#include "formula/arg_numbers.h"
#include "formula/args.h"
#include "formula/column_numbers.h"
#include "formula/convert.h"
#include "formula/eval.h"
#include "formula/row_visibility.h"
#include "types/ascii.h"
#include "types/failure.h"
#include "types/hash_map.h"

namespace vantrel {
namespace {

[[noreturn]] void answer(ErrorKind kind) { throw ErrorValueAnswer{kind}; }

// The numbers of every argument; a lone range is read without the cap (its stored cells only).
std::vector<double> all_numbers(const FunctionCall& call, NumberRules rules = {}) {
    rules.capped = rules.capped && call.args.size() != 1;
    return argument_numbers_or_answer(call, 0, call.args.size(), rules);
}

// The numbers of argument i alone (an array or range argument of LARGE, PERCENTILE, RANK ...).
std::vector<double> numbers_of(const FunctionCall& call, std::size_t i, NumberRules rules = {}) {
    return argument_numbers_or_answer(call, i, i + 1, rules);
}

double sum_of(const std::vector<double>& numbers) {
    double sum = 0;
    for (const double x : numbers) sum += x;
    return sum;
}

double mean_of(const std::vector<double>& numbers) { return sum_of(numbers) / static_cast<double>(numbers.size()); }

// The largest (or smallest) number, 0 when there is none (MAX() is 0).
double extreme_of(const std::vector<double>& numbers, bool largest) {
    if (numbers.empty()) return 0;
    return largest ? *std::max_element(numbers.begin(), numbers.end()) : *std::min_element(numbers.begin(), numbers.end());
}

double median_of(std::vector<double> numbers) {
    std::sort(numbers.begin(), numbers.end());
    const std::size_t n = numbers.size();
    if (n % 2 == 1) return numbers[n / 2];
    return (numbers[n / 2 - 1] + numbers[n / 2]) * 0.5;
}

// A product of no numbers is 0, as PRODUCT of an empty range is.
double product_of(const std::vector<double>& numbers) {
    if (numbers.empty()) return 0;
    double product = 1;
    for (const double x : numbers) product *= x;
    return product;
}

// The values that occur most often, at least twice, in the order of their first occurrence; none when
// no value repeats.
std::vector<double> modes_of(const std::vector<double>& numbers) {
    HashMap<double, std::size_t> counts;
    std::size_t highest = 0;
    for (const double x : numbers) highest = std::max(highest, ++counts[x + 0.0]);  // -0 counts as 0
    std::vector<double> modes;
    if (highest < 2) return modes;
    for (const double x : numbers) {
        auto it = counts.find(x + 0.0);
        if (it->second != highest) continue;
        modes.push_back(x);
        it->second = 0;  // listed once
    }
    return modes;
}

// ---- counting

// A reference or an array counts its numbers; a value typed as an argument counts when it converts to
// one (TRUE, "1"), as Excel documents for COUNT.
[[gnu::noinline]] Value count_function(const FunctionCall& call) {
    if (call.args.size() == 1) {
        if (const std::optional<RangeNumbers> range = scoped_range_numbers(call.args[0], call.cells)) {
            return Value(static_cast<std::int64_t>(range->count));
        }
    }
    std::int64_t count = 0;
    const auto add = [&](const Value& v) { count += stored_number(v).has_value() ? 1 : 0; };
    for (const FormulaExpr& arg : call.args) {
        if (arg.as<ExprCellRef>() != nullptr || arg.as<ExprRange>() != nullptr || reference_arg(arg, call.cells)) {
            ArgCells(arg, call.cells).for_each(add);
            continue;
        }
        const Value value = eval_formula_expr(arg, call.cells);
        if (value.is(ValueTag::Array)) {
            for (const Value& element : value.array()) add(element);
        } else if (value.is(ValueTag::Boolean) || (value.is(ValueTag::Str) && read_number_text(value.text()))) {
            ++count;
        } else {
            add(value);
        }
    }
    return Value(count);
}

// A reference counts its cells that are not blank; an array every element, one that a blank cell gave too
// (it shows 0 where the array fills cells).
Value counta_function(const FunctionCall& call) {
    std::int64_t count = 0;
    for (const FormulaExpr& arg : call.args) {
        const ArgCells values(arg, call.cells);
        if (values.holds_array()) {
            count += static_cast<std::int64_t>(values.size());
            continue;
        }
        values.for_each([&](const Value& v) { count += v.is_empty() ? 0 : 1; });
    }
    return Value(count);
}

// Its argument is a range: one an edit removed (#REF!) has no cells to count, and its error is the answer,
// as for the criteria functions.
Value countblank_function(const FunctionCall& call) {
    std::int64_t count = 0;
    for (const FormulaExpr& arg : call.args) {
        const ArgCells range(arg, call.cells);
        if (const std::optional<ErrorKind> error = range.reference_error()) return Value(*error);
        range.for_each([&](const Value& v) {
            count += v.is_empty() || (v.is(ValueTag::Str) && v.text().empty()) ? 1 : 0;
        });
    }
    return Value(count);
}

// ---- mean and extremes

[[gnu::noinline]] Value average_of(const FunctionCall& call, NumberRules rules) {
    if (call.args.size() == 1 && !rules.a_form) {
        if (const std::optional<RangeNumbers> range = scoped_range_numbers(call.args[0], call.cells);
            range && !range->stops) {
            if (range->count == 0) return Value(ErrorKind::DivZero);
            // From 0, as mean_of adds: the zeros standing for other cells change no sum.
            double sum = 0;
            for (const double x : range->numbers) sum += x;
            return float_result_or_num(sum / static_cast<double>(range->count));
        }
    }
    const std::vector<double> numbers = all_numbers(call, rules);
    if (numbers.empty()) return Value(ErrorKind::DivZero);
    return float_result_or_num(mean_of(numbers));
}

Value average_function(const FunctionCall& call) { return average_of(call, {}); }
Value averagea_function(const FunctionCall& call) { return average_of(call, {.a_form = true}); }

[[gnu::noinline]] Value extreme_function(const FunctionCall& call, bool largest, NumberRules rules) {
    return number_result_or_num(extreme_of(all_numbers(call, rules), largest));
}

Value max_function(const FunctionCall& call) { return extreme_function(call, true, {}); }
Value min_function(const FunctionCall& call) { return extreme_function(call, false, {}); }
Value maxa_function(const FunctionCall& call) { return extreme_function(call, true, {.a_form = true}); }
Value mina_function(const FunctionCall& call) { return extreme_function(call, false, {.a_form = true}); }

// ---- variance and standard deviation

enum class Spread : std::uint8_t { Var, VarP, Stdev, StdevP };

// Two passes: the mean first, then the squared deviations from it. Too few numbers is #DIV/0!.
Value spread_of(const std::vector<double>& numbers, Spread kind) {
    const bool sample = kind == Spread::Var || kind == Spread::Stdev;
    if (numbers.size() < (sample ? 2U : 1U)) return Value(ErrorKind::DivZero);
    const double mean = mean_of(numbers);
    double ss = 0;
    for (const double x : numbers) ss += (x - mean) * (x - mean);
    const double variance = ss / static_cast<double>(sample ? numbers.size() - 1 : numbers.size());
    const bool root = kind == Spread::Stdev || kind == Spread::StdevP;
    return float_result_or_num(root ? std::sqrt(variance) : variance);
}

[[gnu::noinline]] Value spread_function(const FunctionCall& call, Spread kind, NumberRules rules) {
    return spread_of(argument_numbers_or_answer(call, 0, call.args.size(), rules), kind);
}

Value var_function(const FunctionCall& call) { return spread_function(call, Spread::Var, {}); }
Value varp_function(const FunctionCall& call) { return spread_function(call, Spread::VarP, {}); }
Value stdev_function(const FunctionCall& call) { return spread_function(call, Spread::Stdev, {}); }
Value stdevp_function(const FunctionCall& call) { return spread_function(call, Spread::StdevP, {}); }
Value vara_function(const FunctionCall& call) { return spread_function(call, Spread::Var, {.a_form = true}); }
Value varpa_function(const FunctionCall& call) { return spread_function(call, Spread::VarP, {.a_form = true}); }
Value stdeva_function(const FunctionCall& call) { return spread_function(call, Spread::Stdev, {.a_form = true}); }
Value stdevpa_function(const FunctionCall& call) { return spread_function(call, Spread::StdevP, {.a_form = true}); }

// ---- correlation and covariance

struct PairedSums {
    std::size_t n;
    double sxy;
    double sxx;
    double syy;
};

[[gnu::noinline]] PairedSums paired_sums(std::string_view name, const FunctionCall& call) {
    const auto [x, y] = paired_numeric_args(name, call);
    PairedSums sums{x.size(), 0, 0, 0};
    if (x.empty()) return sums;
    const double mx = mean_of(x);
    const double my = mean_of(y);
    for (std::size_t i = 0; i < x.size(); ++i) {
        sums.sxy += (y[i] - my) * (x[i] - mx);
        sums.sxx += (x[i] - mx) * (x[i] - mx);
        sums.syy += (y[i] - my) * (y[i] - my);
    }
    return sums;
}

// COVAR is the population covariance, as COVARIANCE.P.
Value covariance_p_function(const FunctionCall& call) {
    const PairedSums sums = paired_sums(call.name, call);
    if (sums.n == 0) return Value(ErrorKind::DivZero);
    return float_result_or_num(sums.sxy / static_cast<double>(sums.n));
}

Value covariance_s_function(const FunctionCall& call) {
    const PairedSums sums = paired_sums(call.name, call);
    if (sums.n < 2) return Value(ErrorKind::DivZero);
    return float_result_or_num(sums.sxy / static_cast<double>(sums.n - 1));
}

Value correl_function(const FunctionCall& call) {
    const PairedSums sums = paired_sums(call.name, call);
    if (sums.n == 0 || sums.sxx == 0 || sums.syy == 0) return Value(ErrorKind::DivZero);
    return float_result_or_num(sums.sxy / (std::sqrt(sums.syy) * std::sqrt(sums.sxx)));
}

// ---- order statistics

Value median_function(const FunctionCall& call) {
    check_count(call, 1, kAnyCount, "MEDIAN requires at least 1 argument");
    std::vector<double> numbers = all_numbers(call);
    if (numbers.empty()) return Value(ErrorKind::Num);
    return number_result_or_num(median_of(std::move(numbers)));
}

// MODE.MULT gives every mode (one value alone as itself); MODE and MODE.SNGL the first. No repeated value: #N/A.
[[gnu::noinline]] Value mode_of(const FunctionCall& call, bool every) {
    const std::vector<double> modes = modes_of(all_numbers(call, {.skip_typed_text = true}));
    if (modes.empty()) return Value(ErrorKind::NA);
    if (!every) return number_result_or_num(modes.front());
    std::vector<Value> values;
    values.reserve(modes.size());
    for (const double x : modes) values.push_back(number_result(x));
    return array_result(std::move(values));
}

Value mode_mult_function(const FunctionCall& call) {
    check_count(call, 1, kAnyCount, "MODE.MULT requires at least 1 argument");
    return mode_of(call, true);
}

Value mode_function(const FunctionCall& call) {
    check_count(call, 1, kAnyCount, "MODE requires at least 1 argument");
    return mode_of(call, false);
}

// The k-th largest or smallest, k counted from 1 (truncated); k outside the numbers is #NUM!.
Value kth_of(std::vector<double> numbers, double k_arg, bool largest) {
    const auto k = truncate_to<std::int64_t>(k_arg);
    if (k < 1 || static_cast<std::uint64_t>(k) > numbers.size()) return Value(ErrorKind::Num);
    const auto nth = numbers.begin() + (k - 1);
    if (largest) {
        std::nth_element(numbers.begin(), nth, numbers.end(), std::greater<>());
    } else {
        std::nth_element(numbers.begin(), nth, numbers.end());
    }
    return number_result_or_num(*nth);
}

[[gnu::noinline]] Value kth_number(const FunctionCall& call, bool largest) {
    // The scalar argument's error wins over one in the range.
    const double k = number_or_answer(call, 1);
    return kth_of(numbers_of(call, 0), k, largest);
}

Value large_function(const FunctionCall& call) {
    check_count(call, 2, 2, "LARGE requires 2 arguments");
    return kth_number(call, true);
}

Value small_function(const FunctionCall& call) {
    check_count(call, 2, 2, "SMALL requires 2 arguments");
    return kth_number(call, false);
}

// 1 plus the count of numbers ahead of it; a number absent from the list is #N/A.
[[gnu::noinline]] Value rank_of(const FunctionCall& call) {
    const double number = number_or_answer(call, 0);
    const std::vector<double> numbers = numbers_of(call, 1);
    const bool ascending = call.args.size() == 3 && number_or_answer(call, 2) != 0;
    std::int64_t ahead = 0;
    bool found = false;
    for (const double x : numbers) {
        ahead += (ascending ? x < number : x > number) ? 1 : 0;
        found = found || x == number;
    }
    if (!found) return Value(ErrorKind::NA);
    return Value(ahead + 1);
}

Value rank_function(const FunctionCall& call) {
    check_count(call, 2, 3, "RANK requires 2 or 3 arguments");
    return rank_of(call);
}

// The value at 0-based position h of the sorted numbers, between its two neighbours.
double interpolated(const std::vector<double>& sorted, double h) {
    const auto lo = static_cast<std::size_t>(std::floor(h));
    const auto hi = static_cast<std::size_t>(std::ceil(h));
    if (lo == hi) return sorted[lo];
    return (sorted[hi] - sorted[lo]) * (h - static_cast<double>(lo)) + sorted[lo];
}

// PERCENTILE.INC at k in [0, 1] over n numbers: position k (n - 1). PERCENTILE.EXC at k in (0, 1): position
// k (n + 1) - 1, which must fall on the numbers. Otherwise, or with no numbers, #NUM!.
Value percentile_at(std::vector<double> numbers, double k, bool exclusive) {
    if (numbers.empty() || !(k >= 0 && k <= 1)) return Value(ErrorKind::Num);
    const double n = static_cast<double>(numbers.size());
    const double h = exclusive ? k * (n + 1) - 1 : k * (n - 1);
    if (!(h >= 0 && h <= n - 1)) return Value(ErrorKind::Num);
    std::sort(numbers.begin(), numbers.end());
    return number_result_or_num(interpolated(numbers, h));
}

// The quartile number: outside 0 to 4 before it is truncated #NUM! (-0.1 too), then 0 to 4 inclusive, 1 to
// 3 exclusive.
Value quartile_at(std::vector<double> numbers, double quart_arg, bool exclusive) {
    if (!(quart_arg >= 0 && quart_arg <= 4)) return Value(ErrorKind::Num);
    const double quart = std::trunc(quart_arg);
    if (!(quart >= (exclusive ? 1 : 0) && quart <= (exclusive ? 3 : 4))) return Value(ErrorKind::Num);
    return percentile_at(std::move(numbers), quart / 4, exclusive);
}

[[gnu::noinline]] Value percentile_call(const FunctionCall& call, bool exclusive, bool quartile) {
    const double k = number_or_answer(call, 1);  // its error wins over one in the range
    std::vector<double> numbers = numbers_of(call, 0);
    return quartile ? quartile_at(std::move(numbers), k, exclusive) : percentile_at(std::move(numbers), k, exclusive);
}

Value percentile_function(const FunctionCall& call) {
    check_count(call, 2, 2, "PERCENTILE requires 2 arguments");
    return percentile_call(call, false, false);
}

Value percentile_exc_function(const FunctionCall& call) {
    check_count(call, 2, 2, "PERCENTILE.EXC requires 2 arguments");
    return percentile_call(call, true, false);
}

Value quartile_function(const FunctionCall& call) {
    check_count(call, 2, 2, "QUARTILE requires 2 arguments");
    return percentile_call(call, false, true);
}

Value quartile_exc_function(const FunctionCall& call) {
    check_count(call, 2, 2, "QUARTILE.EXC requires 2 arguments");
    return percentile_call(call, true, true);
}

// The share of numbers below x, interpolated between the two numbers around an x that is not in the list,
// and rounded down at the significance's digits (three by default). x outside the numbers is #N/A; no
// numbers, or a significance below 1, #NUM!. One number equal to x ranks 1.
[[gnu::noinline]] Value percentrank_of(const FunctionCall& call) {
    std::vector<double> numbers = numbers_of(call, 0);
    const double x = number_or_answer(call, 1);
    const double digits = call.args.size() == 3 ? std::trunc(number_or_answer(call, 2)) : 3;
    if (numbers.empty() || !(digits >= 1)) return Value(ErrorKind::Num);
    std::sort(numbers.begin(), numbers.end());
    if (x < numbers.front() || x > numbers.back()) return Value(ErrorKind::NA);
    if (numbers.size() == 1) return Value(1.0);
    const double last = static_cast<double>(numbers.size() - 1);
    // The rank of a listed value: the count of numbers below it over n - 1.
    const auto rank_of_listed = [&](double v) {
        return static_cast<double>(std::lower_bound(numbers.begin(), numbers.end(), v) - numbers.begin()) / last;
    };
    const auto above = std::lower_bound(numbers.begin(), numbers.end(), x);
    double share = rank_of_listed(x);
    if (*above != x) {
        const double low = *(above - 1);
        const double high = *above;
        share = rank_of_listed(low) + (x - low) / (high - low) * (rank_of_listed(high) - rank_of_listed(low));
    }
    // Past 10^308 the multiplier is infinite, and rounding at that many digits changes nothing anyway.
    const double multiplier = std::pow(10.0, digits);
    if (std::isinf(multiplier)) return Value(share);
    // The share to 15 significant digits first, so that 2/3 rounded at 3 digits is not taken for 0.665.
    return float_result_or_num(std::floor(round_to_15_digits(share * multiplier)) / multiplier);
}

Value percentrank_function(const FunctionCall& call) {
    check_count(call, 2, 3, "PERCENTRANK requires 2 or 3 arguments");
    return percentrank_of(call);
}

// ---- function numbers

// What SUBTOTAL and AGGREGATE leave out of their references (never out of values given directly).
struct LeftOut {
    bool hidden = false;    // rows hidden by hand
    bool filtered = false;  // rows a filter hides
    bool nested = true;     // cells whose formula calls SUBTOTAL or AGGREGATE, so nothing is counted twice
    bool capped = true;     // false: a range over 1,000,000 cells is read (its stored cells) without failing
    // true: a reference to nothing (#REF! where an edit removed one) is the answer, even where the errors
    // of cells are skipped; false: it is read as a cell holding that error.
    bool missing_answers = false;
};

bool is_name_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether a formula text calls SUBTOTAL or AGGREGATE anywhere outside its string literals, in any
// letter case and with the file format's future-function prefix or without.
bool calls_subtotal(std::string_view formula) {
    bool in_text = false;
    for (std::size_t i = 0; i < formula.size(); ++i) {
        const char c = formula[i];
        if (c == '"') in_text = !in_text;
        if (in_text || (i > 0 && is_name_char(formula[i - 1]))) continue;
        for (const std::string_view name : {std::string_view("SUBTOTAL"), std::string_view("AGGREGATE")}) {
            if (formula.size() - i <= name.size()) continue;
            const std::string_view word = formula.substr(i, name.size());
            if (!equal_ignoring_ascii_case(word, name)) continue;
            std::size_t next = i + name.size();
            while (next < formula.size() && formula[next] == ' ') ++next;
            if (next < formula.size() && formula[next] == '(') return true;
        }
    }
    return false;
}

// The stored cells of a rectangle in row-major order that `out` keeps. A rectangle larger than the sheet's
// stored cells is served from those, so that a whole column costs no step per empty position.
void for_each_kept_cell(const CellRect& rect, const CellMap& cells, LeftOut out,
                        absl::FunctionRef<void(const Value&)> visit) {
    const bool rows_hidden = (out.hidden || out.filtered) && scoped_rows_hidden(cells);
    const auto keep = [&](std::uint32_t row, const Cell& cell) {
        if (out.nested && cell.has_formula() && calls_subtotal(cell.formula())) return false;
        if (!rows_hidden) return true;
        const RowState state = scoped_row_state(cells, row);
        return !(state == RowState::Hidden ? out.hidden : state == RowState::Filtered && out.filtered);
    };
    const std::uint64_t rows = std::uint64_t{rect.last_row} - rect.first_row + 1;
    const std::uint64_t cols = std::uint64_t{rect.last_col} - rect.first_col + 1;
    if (rows > cells.size() / cols) {
        std::vector<std::pair<CellPos, const Cell*>> inside;
        for (const auto& [pos, cell] : cells) {
            if (pos.row >= rect.first_row && pos.row <= rect.last_row && pos.col >= rect.first_col &&
                pos.col <= rect.last_col) {
                inside.emplace_back(pos, &cell);
            }
        }
        std::sort(inside.begin(), inside.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [pos, cell] : inside) {
            if (keep(pos.row, *cell)) visit(cell->value);
        }
        return;
    }
    for (std::uint64_t r = rect.first_row; r <= rect.last_row; ++r) {
        for (std::uint64_t c = rect.first_col; c <= rect.last_col; ++c) {
            const auto it = cells.find(CellPos{static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c)});
            if (it != cells.end() && keep(it->first.row, it->second)) visit(it->second.value);
        }
    }
}

// Arguments [from, to) left to right: the kept cells of each reference to `cell`, every other argument's
// position to `direct`.
void for_each_kept(const FunctionCall& call, std::size_t from, std::size_t to, LeftOut out,
                   absl::FunctionRef<void(const Value&)> cell, absl::FunctionRef<void(std::size_t)> direct) {
    for (std::size_t i = from; i < to; ++i) {
        const std::optional<ArgReference> reference = reference_arg(call.args[i], call.cells);
        if (!reference) {
            direct(i);
        } else if (const auto* kind = std::get_if<ErrorKind>(&*reference)) {
            if (out.missing_answers) answer(*kind);
            cell(Value(*kind));
        } else {
            const CellRect& rect = std::get<CellRect>(*reference);
            if (out.capped) checked_cell_count(rect);
            for_each_kept_cell(rect, call.cells, out, cell);
        }
    }
}

// The numbers of arguments [from, to) as the statistics take them, less what `out` leaves out.
[[gnu::noinline]] std::vector<double> kept_numbers(const FunctionCall& call, std::size_t from, std::size_t to,
                                                   NumberRules rules, LeftOut out) {
    std::vector<double> numbers;
    const auto add = [&](double x) { numbers.push_back(x); };
    for_each_kept(
        call, from, to, out,
        [&](const Value& value) {
            if (value.is(ValueTag::Error)) {
                if (!rules.skip_errors) answer(value.error());
            } else if (const auto x = stored_number(value)) {
                if (!std::isnan(*x)) {
                    add(*x);
                } else if (!rules.skip_errors) {
                    answer(ErrorKind::Num);
                }
            }
        },
        [&](std::size_t i) { for_each_argument_number(call, i, i + 1, rules, add); });
    return numbers;
}

// A count over arguments [from, to) less what `out` leaves out: of the numbers (COUNT) or of the values
// that are not blank (COUNTA); a value given directly counts as that function counts it.
[[gnu::noinline]] std::int64_t kept_count(const FunctionCall& call, std::size_t from, std::size_t to, bool numbers,
                                          LeftOut out) {
    std::int64_t count = 0;
    for_each_kept(
        call, from, to, out,
        [&](const Value& value) { count += (numbers ? stored_number(value).has_value() : !value.is_empty()) ? 1 : 0; },
        [&](std::size_t i) {
            const Value n = call_worksheet_function(numbers ? "COUNT" : "COUNTA", call.args.subspan(i, 1), call.cells);
            if (n.is(ValueTag::Integer)) count += n.integer();
        });
    return count;
}

// Functions 1 to 13 of AGGREGATE (1 to 11 those of SUBTOTAL too) over a list of numbers; 2 and 3, the
// counts, are the caller's.
Value reduce_numbers(int function, std::vector<double> numbers) {
    switch (function) {
        case 1: return numbers.empty() ? Value(ErrorKind::DivZero) : float_result_or_num(mean_of(numbers));
        case 2: return Value(static_cast<std::int64_t>(numbers.size()));
        case 4: return number_result_or_num(extreme_of(numbers, true));
        case 5: return number_result_or_num(extreme_of(numbers, false));
        case 6: return number_result_or_num(product_of(numbers));
        case 7: return spread_of(numbers, Spread::Stdev);
        case 8: return spread_of(numbers, Spread::StdevP);
        case 9: return number_result_or_num(sum_of(numbers));
        case 10: return spread_of(numbers, Spread::Var);
        case 11: return spread_of(numbers, Spread::VarP);
        case 12: return numbers.empty() ? Value(ErrorKind::Num) : number_result_or_num(median_of(std::move(numbers)));
        default: {
            const std::vector<double> modes = modes_of(numbers);
            return modes.empty() ? Value(ErrorKind::NA) : number_result_or_num(modes.front());
        }
    }
}

// 1 to 11 leave out the rows a filter hides, 101 to 111 every hidden row; both leave out nested
// subtotals. Any other number is #VALUE!.
[[gnu::noinline]] Value subtotal_of(const FunctionCall& call) {
    const double number = std::trunc(number_or_answer(call, 0));
    const bool by_hand_too = number > 100;
    const double function = by_hand_too ? number - 100 : number;
    if (!(function >= 1 && function <= 11)) return Value(ErrorKind::Value);
    const int f = static_cast<int>(function);
    const std::size_t n = call.args.size();
    // A lone reference is read without the cap, as SUM reads one.
    const LeftOut out{.hidden = by_hand_too, .filtered = true, .capped = n != 2};
    if (f == 2 || f == 3) return Value(kept_count(call, 1, n, f == 2, out));
    return reduce_numbers(f, kept_numbers(call, 1, n, {}, out));
}

Value subtotal_function(const FunctionCall& call) {
    check_count(call, 2, kAnyCount, "SUBTOTAL requires at least 2 arguments");
    return subtotal_of(call);
}

// AGGREGATE 1 to 13 over the numbers of its references, whichever error rule the options give.
Value aggregate_reference_form(const FunctionCall& call, int function, NumberRules rules, LeftOut out) {
    if (function == 3) {
        std::int64_t count = 0;
        const auto take = [&](const Value& value) {
            if (value.is(ValueTag::Error) && !rules.skip_errors) answer(value.error());
            count += value.is_empty() || value.is(ValueTag::Error) ? 0 : 1;
        };
        for_each_kept(call, 2, call.args.size(), out, take,
                      [&](std::size_t i) { ArgCells(call.args[i], call.cells).for_each(take); });
        return Value(count);
    }
    return reduce_numbers(function, kept_numbers(call, 2, call.args.size(), rules, out));
}

// AGGREGATE(function, options, ref1, ...) or, for 14 to 19, AGGREGATE(function, options, array, k). Options
// 0 to 3 leave out nested subtotals, 1, 3, 5 and 7 hidden rows, 2, 3, 6 and 7 ignore error values. A
// function or option number outside its range, or an array form without its k, is #VALUE!.
[[gnu::noinline]] Value aggregate_of(const FunctionCall& call) {
    const double function = std::trunc(number_or_answer(call, 0));
    const double options = std::trunc(number_or_answer(call, 1));
    if (!(function >= 1 && function <= 19) || !(options >= 0 && options <= 7)) return Value(ErrorKind::Value);
    const int option = static_cast<int>(options);
    const NumberRules rules{.skip_errors = option == 2 || option == 3 || option == 6 || option == 7};
    const bool hidden = option % 2 == 1;
    const LeftOut out{.hidden = hidden, .filtered = hidden, .nested = option <= 3, .missing_answers = true};
    const int number = static_cast<int>(function);
    if (number <= 13) return aggregate_reference_form(call, number, rules, out);
    if (call.args.size() != 4) return Value(ErrorKind::Value);
    const double k = number_or_answer(call, 3);  // its error wins over one in the array
    // The array form's array is an array parameter: AGGREGATE(14,6,B1:B9/(A1:A9="a"),1) divides every cell
    // even in an ordinary formula.
    const ArrayContextScope context(true);
    std::vector<double> numbers = kept_numbers(call, 2, 3, rules, out);
    switch (number) {
        case 14: return kth_of(std::move(numbers), k, true);
        case 15: return kth_of(std::move(numbers), k, false);
        case 16: return percentile_at(std::move(numbers), k, false);
        case 17: return quartile_at(std::move(numbers), k, false);
        case 18: return percentile_at(std::move(numbers), k, true);
        default: return quartile_at(std::move(numbers), k, true);
    }
}

Value aggregate_function(const FunctionCall& call) {
    check_count(call, 3, kAnyCount, "AGGREGATE requires at least 3 arguments");
    return aggregate_of(call);
}

constexpr FunctionEntry kStatsFunctions[] = {
    {"AGGREGATE", aggregate_function},
    {"AVERAGE", average_function},
    {"AVERAGEA", averagea_function},
    {"CORREL", correl_function},
    {"COUNT", count_function},
    {"COUNTA", counta_function},
    {"COUNTBLANK", countblank_function},
    {"COVAR", covariance_p_function},
    {"COVARIANCE.P", covariance_p_function},
    {"COVARIANCE.S", covariance_s_function},
    {"LARGE", large_function},
    {"MAX", max_function},
    {"MAXA", maxa_function},
    {"MEDIAN", median_function},
    {"MIN", min_function},
    {"MINA", mina_function},
    {"MODE", mode_function},
    {"MODE.MULT", mode_mult_function},
    {"MODE.SNGL", mode_function},
    {"PERCENTILE", percentile_function},
    {"PERCENTILE.EXC", percentile_exc_function},
    {"PERCENTILE.INC", percentile_function},
    {"PERCENTRANK", percentrank_function},
    {"PERCENTRANK.INC", percentrank_function},
    {"QUARTILE", quartile_function},
    {"QUARTILE.EXC", quartile_exc_function},
    {"QUARTILE.INC", quartile_function},
    {"RANK", rank_function},
    {"SMALL", small_function},
    {"STDEV", stdev_function},
    {"STDEV.P", stdevp_function},
    {"STDEV.S", stdev_function},
    {"STDEVA", stdeva_function},
    {"STDEVP", stdevp_function},
    {"STDEVPA", stdevpa_function},
    {"SUBTOTAL", subtotal_function},
    {"VAR", var_function},
    {"VAR.P", varp_function},
    {"VAR.S", var_function},
    {"VARA", vara_function},
    {"VARP", varp_function},
    {"VARPA", varpa_function},
};

}  // namespace

std::span<const FunctionEntry> stats_functions() { return kStatsFunctions; }

}  // namespace vantrel
