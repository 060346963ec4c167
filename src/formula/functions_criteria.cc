// Conditional aggregates over criteria: the positions of one list that every (range, criterion) pair
// selects, then their values summed, counted, averaged or compared. Ranges are read in place, never copied.
#include "formula/functions_criteria.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "formula/arg_numbers.h"
#include "formula/args.h"
#include "formula/convert.h"
#include "formula/criteria.h"
#include "types/failure.h"

namespace vantrel {
namespace {

// One (range, criterion) pair: the range checked against the cap and the criterion parsed once.
struct CriteriaPair {
    ArgCells range;
    Criterion criterion;
};

// The pairs from argument `first` on, left to right: each range expanded, then its criterion evaluated
// as a scalar and parsed (the evaluated value is dropped).
std::vector<CriteriaPair> criteria_pairs(const FunctionCall& call, std::size_t first) {
    std::vector<CriteriaPair> pairs;
    pairs.reserve((call.args.size() - first) / 2);
    for (std::size_t i = first; i + 1 < call.args.size(); i += 2) {
        ArgCells range(call.args[i], call.cells);
        pairs.push_back(CriteriaPair{std::move(range), parse_criterion(scalar_arg(call, i + 1))});
    }
    return pairs;
}

// What a function takes from a selected target value: a number, or nothing where the value does not count.
using Reduce = std::optional<double> (*)(const Value&);

std::optional<double> converted(const Value& value) { return number_if_convertible(value); }

std::optional<double> counted(const Value&) { return 0.0; }

// The reduced target values at the positions below the target's size that every pair selects, in
// position order. A position past the end of a shorter pair range has no partner there and is not
// selected; a longer pair range has its extra cells ignored. Positions go in blocks: each pair's cells
// of the block are looked up together where the pairs before it still select, then tested.
[[gnu::noinline]] std::vector<double> selected_numbers(const ArgCells& target, const std::vector<CriteriaPair>& pairs,
                                                       Reduce reduce) {
    constexpr std::size_t kBlock = 64;
    std::array<char, kBlock> keep{};
    std::array<const Value*, kBlock> values{};
    std::vector<double> numbers;
    for (std::uint64_t begin = 0; begin < target.size(); begin += kBlock) {
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, target.size() - begin));
        keep.fill(1);
        for (const CriteriaPair& pair : pairs) {
            pair.range.look_up(begin, count, keep.data(), values.data());
            for (std::size_t k = 0; k < count; ++k) {
                if (keep[k] == 0) continue;
                keep[k] = begin + k < pair.range.size() && criterion_matches(*values[k], pair.criterion) ? 1 : 0;
            }
        }
        target.look_up(begin, count, keep.data(), values.data());
        for (std::size_t k = 0; k < count; ++k) {
            if (keep[k] == 0) continue;
            if (const auto number = reduce(*values[k])) numbers.push_back(*number);
        }
    }
    return numbers;
}

// What the conditional functions gather from the selected values of their target list.
struct Totals {
    double sum = 0;
    std::uint64_t count = 0;
};

// The selected target values that convert to numbers (text that reads as one included), added in order.
Totals converted_totals(const ArgCells& target, const std::vector<CriteriaPair>& pairs) {
    const std::vector<double> numbers = selected_numbers(target, pairs, converted);
    Totals totals;
    for (const double x : numbers) totals.sum += x;
    totals.count = numbers.size();
    return totals;
}

// SUMIF and AVERAGEIF: range, criterion, then the optional target list (the range itself without one),
// paired by flattened position over the shorter of the two.
[[gnu::noinline]] Totals single_criterion_totals(const FunctionCall& call) {
    const std::vector<CriteriaPair> pairs = criteria_pairs(call, 0);
    if (call.args.size() == 2) return converted_totals(pairs.front().range, pairs);
    const ArgCells target(call.args[2], call.cells);
    return converted_totals(target, pairs);
}

// SUMIFS, AVERAGEIFS, MAXIFS and MINIFS: the target list first, then the pairs.
[[gnu::noinline]] Totals multi_criteria_totals(const FunctionCall& call) {
    const ArgCells target(call.args[0], call.cells);
    return converted_totals(target, criteria_pairs(call, 1));
}

bool is_target_then_pairs(const FunctionCall& call) { return call.args.size() >= 3 && call.args.size() % 2 == 1; }

Value sumif_function(const FunctionCall& call) {
    check_count(call, 2, 3, "SUMIF requires 2 or 3 arguments");
    return number_result_or_num(single_criterion_totals(call).sum);
}

Value averageif_function(const FunctionCall& call) {
    check_count(call, 2, 3, "AVERAGEIF requires 2 or 3 arguments");
    const Totals totals = single_criterion_totals(call);
    if (totals.count == 0) fail("AVERAGEIF: no matching values");
    return float_result_or_num(totals.sum / static_cast<double>(totals.count));
}

Value sumifs_function(const FunctionCall& call) {
    if (!is_target_then_pairs(call)) fail("SUMIFS requires sum_range then pairs of (range,criteria)");
    return number_result_or_num(multi_criteria_totals(call).sum);
}

Value averageifs_function(const FunctionCall& call) {
    if (!is_target_then_pairs(call)) fail("AVERAGEIFS requires avg_range then pairs");
    const Totals totals = multi_criteria_totals(call);
    if (totals.count == 0) fail("AVERAGEIFS: no matching values");
    return float_result_or_num(totals.sum / static_cast<double>(totals.count));
}

// COUNTIF and COUNTIFS select over the list of their first range.
[[gnu::noinline]] std::int64_t count_selected(const FunctionCall& call) {
    const std::vector<CriteriaPair> pairs = criteria_pairs(call, 0);
    return static_cast<std::int64_t>(selected_numbers(pairs.front().range, pairs, counted).size());
}

Value countif_function(const FunctionCall& call) {
    check_count(call, 2, 2, "COUNTIF requires 2 arguments");
    return Value(count_selected(call));
}

Value countifs_function(const FunctionCall& call) {
    if (call.args.empty() || call.args.size() % 2 != 0) fail("COUNTIFS requires pairs of (range,criteria)");
    return Value(count_selected(call));
}

// The largest (or smallest) selected Integer or Float; a NaN gives way to any other number.
[[gnu::noinline]] std::optional<double> extreme_selected(const FunctionCall& call, bool largest) {
    const ArgCells target(call.args[0], call.cells);
    const std::vector<CriteriaPair> pairs = criteria_pairs(call, 1);
    std::optional<double> best;
    for (const double x : selected_numbers(target, pairs, stored_number)) {
        if (!best || std::isnan(*best) || (largest ? x > *best : x < *best)) best = x;
    }
    return best;
}

Value maxifs_function(const FunctionCall& call) {
    if (!is_target_then_pairs(call)) fail("MAXIFS requires max_range then pairs");
    const auto best = extreme_selected(call, true);
    if (!best) fail("MAXIFS: no matching values");
    return number_result_or_num(*best);
}

Value minifs_function(const FunctionCall& call) {
    if (!is_target_then_pairs(call)) fail("MINIFS requires min_range then pairs");
    const auto best = extreme_selected(call, false);
    if (!best) fail("MINIFS: no matching values");
    return number_result_or_num(*best);
}

constexpr FunctionEntry kCriteriaFunctions[] = {
    {"AVERAGEIF", averageif_function},
    {"AVERAGEIFS", averageifs_function},
    {"COUNTIF", countif_function},
    {"COUNTIFS", countifs_function},
    {"MAXIFS", maxifs_function},
    {"MINIFS", minifs_function},
    {"SUMIF", sumif_function},
    {"SUMIFS", sumifs_function},
};

}  // namespace

std::span<const FunctionEntry> criteria_functions() { return kCriteriaFunctions; }

}  // namespace vantrel
