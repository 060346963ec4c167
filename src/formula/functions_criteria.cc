// Conditional aggregates over criteria: the positions of one list that every (range, criterion) pair
// selects, then their values summed, counted, averaged or compared. Ranges are read in place, never copied.
#include "formula/functions_criteria.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "formula/arg_numbers.h"
#include "formula/args.h"
#include "formula/convert.h"
#include "formula/criteria.h"
#include "types/failure.h"

namespace vantrel {
namespace {

// Positions are tested in blocks of this many.
constexpr std::size_t kBlock = 64;

// One (range, criterion) pair: the range checked against the cap and the criterion parsed once, with
// the pass's memo of which of the range's values the criterion selects (+1) or not (-1), where offered.
struct CriteriaPair {
    ArgCells range;
    Criterion criterion;
    std::span<std::int8_t> memo;
};

// The criterion value as a memo key: one key for each criterion that selects differently. Other kinds of
// value are rare as criteria and get no memo.
std::optional<std::string> memo_key(const Value& value) {
    switch (value.tag()) {
        case ValueTag::Str: return fmt::format("s{}", value.text());
        case ValueTag::Integer: return fmt::format("i{}", value.integer());
        case ValueTag::Float: return fmt::format("f{}", value.number());
        case ValueTag::Date: return fmt::format("d{}", value.date());
        case ValueTag::Boolean: return value.boolean() ? "b1" : "b0";
        default: return std::nullopt;
    }
}

// Argument i, a range the function reads: one that is a reference to nothing (#REF!) is the answer.
ArgCells range_arg(const FunctionCall& call, std::size_t i) {
    ArgCells range(call.args[i], call.cells);
    if (const std::optional<ErrorKind> error = range.reference_error()) throw ErrorValueAnswer{*error};
    return range;
}

// The pairs from argument `first` on, left to right: each range expanded, then its criterion evaluated
// as a scalar and parsed (the evaluated value is dropped). An array of criteria makes the dispatcher apply
// the function to each, giving an array of answers shaped as the criteria.
std::vector<CriteriaPair> criteria_pairs(const FunctionCall& call, std::size_t first) {
    std::vector<CriteriaPair> pairs;
    pairs.reserve((call.args.size() - first) / 2);
    for (std::size_t i = first; i + 1 < call.args.size(); i += 2) {
        ArgCells range = range_arg(call, i);
        const Value value = scalar_arg(call, i + 1);  // an error value selects that error
        if (value.is(ValueTag::Array)) throw ArrayWhereScalar("Cannot take an array as one criterion");
        const auto key = memo_key(value);
        const std::span<std::int8_t> memo = key ? range.memo(*key) : std::span<std::int8_t>{};
        pairs.push_back(CriteriaPair{std::move(range), parse_criterion(value), memo});
    }
    return pairs;
}

// The multi-criteria functions take ranges of one shape only: any other is answered with #VALUE!.
void require_shape(const ArgCells& target, const std::vector<CriteriaPair>& pairs) {
    for (const CriteriaPair& pair : pairs) {
        if (pair.range.size() != target.size() || pair.range.width() != target.width()) {
            throw ErrorValueAnswer{ErrorKind::Value};
        }
    }
}

// Narrows keep[k] to the positions begin + k that the pair selects, testing each value that its memo
// does not answer (and noting the finding there). values is the caller's block buffer.
void keep_selected(const CriteriaPair& pair, std::uint64_t begin, std::size_t count, char* keep,
                   const Value** values) {
    std::array<char, kBlock> test{};
    bool any_test = false;
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint64_t i = begin + k;
        if (keep[k] == 0) continue;
        if (i < pair.memo.size() && pair.memo[i] != 0) {
            keep[k] = pair.memo[i] > 0 ? 1 : 0;
        } else {
            test[k] = 1;
            any_test = true;
        }
    }
    if (!any_test) return;
    pair.range.look_up(begin, count, test.data(), values);
    for (std::size_t k = 0; k < count; ++k) {
        if (test[k] == 0) continue;
        const std::uint64_t i = begin + k;
        const bool selected = i < pair.range.size() && criterion_matches(*values[k], pair.criterion);
        keep[k] = selected ? 1 : 0;
        if (i < pair.memo.size()) pair.memo[i] = selected ? 1 : -1;
    }
}

// What a function takes from a selected target value: a number, or nothing where the value does not count.
using Reduce = std::optional<double> (*)(const Value&);

// A selected number (a date is one); text, Booleans and blanks do not count, and an error value is the
// call's answer.
std::optional<double> selected_number(const Value& value) {
    if (value.is(ValueTag::Error)) throw ErrorValueAnswer{value.error()};
    return stored_number(value);
}

std::optional<double> counted(const Value&) { return 0.0; }

// The reduced target values at the positions below the target's size that every pair selects, in
// position order. A position past the end of a shorter pair range has no partner there and is not
// selected; a longer pair range has its extra cells ignored. Positions go in blocks: each pair's cells
// of the block are looked up together where the pairs before it still select, then tested.
[[gnu::noinline]] std::vector<double> selected_numbers(const ArgCells& target, const std::vector<CriteriaPair>& pairs,
                                                       Reduce reduce) {
    std::array<char, kBlock> keep{};
    std::array<const Value*, kBlock> values{};
    std::vector<double> numbers;
    for (std::uint64_t begin = 0; begin < target.size(); begin += kBlock) {
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, target.size() - begin));
        keep.fill(1);
        for (const CriteriaPair& pair : pairs) keep_selected(pair, begin, count, keep.data(), values.data());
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

// The selected target numbers, added in order.
Totals selected_totals(const ArgCells& target, const std::vector<CriteriaPair>& pairs) {
    const std::vector<double> numbers = selected_numbers(target, pairs, selected_number);
    Totals totals;
    for (const double x : numbers) totals.sum += x;
    totals.count = numbers.size();
    return totals;
}

// The sum range of SUMIF and AVERAGEIF as Excel reads it: from its top-left cell, as many rows and
// columns as the criteria range has, whatever size it was written (SUMIF(A1:A3, ">0", B1) adds B1:B3).
ArgCells resized_target(const FunctionCall& call, const ArgCells& range) {
    const std::optional<ArgReference> reference = reference_arg(call.args[2], call.cells);
    const auto* rect = reference ? std::get_if<CellRect>(&*reference) : nullptr;
    if (rect == nullptr) return range_arg(call, 2);
    const std::uint64_t rows = range.size() / range.width();
    const auto last = [](std::uint64_t first, std::uint64_t count, std::uint32_t limit) {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(first + count - 1, std::max(first, std::uint64_t{limit})));
    };
    const FormulaExpr resized(ExprRange{nullptr, RefCorner{rect->first_col, rect->first_row},
                                        RefCorner{last(rect->first_col, range.width(), kMaxCols),
                                                  last(rect->first_row, rows, kMaxRows)}});
    return ArgCells(resized, call.cells);
}

// SUMIF and AVERAGEIF: range, criterion, then the optional target list (the range itself without one).
[[gnu::noinline]] Totals single_criterion_totals(const FunctionCall& call) {
    const std::vector<CriteriaPair> pairs = criteria_pairs(call, 0);
    if (call.args.size() == 2) return selected_totals(pairs.front().range, pairs);
    return selected_totals(resized_target(call, pairs.front().range), pairs);
}

// SUMIFS, AVERAGEIFS, MAXIFS and MINIFS: the target list first, then the pairs.
[[gnu::noinline]] Totals multi_criteria_totals(const FunctionCall& call) {
    const ArgCells target = range_arg(call, 0);
    const std::vector<CriteriaPair> pairs = criteria_pairs(call, 1);
    require_shape(target, pairs);
    return selected_totals(target, pairs);
}

bool is_target_then_pairs(const FunctionCall& call) { return call.args.size() >= 3 && call.args.size() % 2 == 1; }

Value sumif_function(const FunctionCall& call) {
    check_count(call, 2, 3, "SUMIF requires 2 or 3 arguments");
    return number_result_or_num(single_criterion_totals(call).sum);
}

Value averageif_function(const FunctionCall& call) {
    check_count(call, 2, 3, "AVERAGEIF requires 2 or 3 arguments");
    const Totals totals = single_criterion_totals(call);
    if (totals.count == 0) return Value(ErrorKind::DivZero);
    return float_result_or_num(totals.sum / static_cast<double>(totals.count));
}

Value sumifs_function(const FunctionCall& call) {
    if (!is_target_then_pairs(call)) fail("SUMIFS requires sum_range then pairs of (range,criteria)");
    return number_result_or_num(multi_criteria_totals(call).sum);
}

Value averageifs_function(const FunctionCall& call) {
    if (!is_target_then_pairs(call)) fail("AVERAGEIFS requires avg_range then pairs");
    const Totals totals = multi_criteria_totals(call);
    if (totals.count == 0) return Value(ErrorKind::DivZero);
    return float_result_or_num(totals.sum / static_cast<double>(totals.count));
}

// COUNTIF and COUNTIFS select over the list of their first range.
[[gnu::noinline]] std::int64_t count_selected(const FunctionCall& call) {
    const std::vector<CriteriaPair> pairs = criteria_pairs(call, 0);
    require_shape(pairs.front().range, pairs);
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

// The largest (or smallest) selected number; a NaN gives way to any other number.
[[gnu::noinline]] std::optional<double> extreme_selected(const FunctionCall& call, bool largest) {
    const ArgCells target = range_arg(call, 0);
    const std::vector<CriteriaPair> pairs = criteria_pairs(call, 1);
    require_shape(target, pairs);
    std::optional<double> best;
    for (const double x : selected_numbers(target, pairs, selected_number)) {
        if (!best || std::isnan(*best) || (largest ? x > *best : x < *best)) best = x;
    }
    return best;
}

Value maxifs_function(const FunctionCall& call) {
    if (!is_target_then_pairs(call)) fail("MAXIFS requires max_range then pairs");
    const auto best = extreme_selected(call, true);
    if (!best) return Value(0);
    return number_result_or_num(*best);
}

Value minifs_function(const FunctionCall& call) {
    if (!is_target_then_pairs(call)) fail("MINIFS requires min_range then pairs");
    const auto best = extreme_selected(call, false);
    if (!best) return Value(0);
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
