// Conditional aggregates over criteria: a selection over one list, narrowed pair by pair, then the
// selected values summed, counted, averaged or compared. Ranges are read in place, never copied.
#include "formula/functions_criteria.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "formula/arg_numbers.h"
#include "formula/args.h"
#include "formula/convert.h"
#include "formula/criteria.h"
#include "types/failure.h"

namespace vantrel {
namespace {

// The criterion argument evaluated as a scalar and parsed; the evaluated value is dropped.
Criterion criterion_arg(const FunctionCall& call, std::size_t i) { return parse_criterion(scalar_arg(call, i)); }

// What the conditional functions do with the selected values of their target list.
struct Totals {
    double sum = 0;
    std::uint64_t count = 0;
};

void add_converted(Totals& totals, const Value& value) {
    if (const auto number = number_if_convertible(value)) {
        totals.sum += *number;
        ++totals.count;
    }
}

// SUMIF and AVERAGEIF: range, criterion and the optional target list, paired over the shorter list.
[[gnu::noinline]] Totals single_criterion_totals(const FunctionCall& call) {
    const ArgCells range(call.args[0], call.cells);
    const Criterion criterion = criterion_arg(call, 1);
    if (call.args.size() == 2) {
        Totals totals;
        range.for_each([&](const Value& value) {
            if (criterion_matches(value, criterion)) add_converted(totals, value);
            return true;
        });
        return totals;
    }
    const ArgCells target(call.args[2], call.cells);
    const std::uint64_t n = std::min(range.size(), target.size());
    Totals totals;
    std::uint64_t i = 0;
    range.for_each([&](const Value& value) {
        if (i >= n) return false;
        if (criterion_matches(value, criterion)) add_converted(totals, target.at(i));
        ++i;
        return true;
    });
    return totals;
}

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

[[gnu::noinline]] std::int64_t countif_of(const FunctionCall& call) {
    const ArgCells range(call.args[0], call.cells);
    const Criterion criterion = criterion_arg(call, 1);
    std::int64_t count = 0;
    range.for_each([&](const Value& value) {
        count += criterion_matches(value, criterion) ? 1 : 0;
        return true;
    });
    return count;
}

Value countif_function(const FunctionCall& call) {
    check_count(call, 2, 2, "COUNTIF requires 2 arguments");
    return Value(countif_of(call));
}

// Narrows the selection over the target list by one (range, criterion) pair, one byte per position. A
// position past the end of a shorter pair range has no partner there and is not selected; values of a
// longer pair range past the target are ignored. Positions already rejected are not read again.
void narrow_by(const ArgCells& range, const Criterion& criterion, std::vector<char>& selected) {
    const std::uint64_t n = std::min<std::uint64_t>(range.size(), selected.size());
    std::uint64_t i = 0;
    range.for_each([&](const Value& value) {
        if (i >= n) return false;
        if (selected[i] != 0 && !criterion_matches(value, criterion)) selected[i] = 0;
        ++i;
        return true;
    });
    for (std::uint64_t k = n; k < selected.size(); ++k) selected[k] = 0;
}

// Every pair from argument `first_pair` on, left to right: its range expanded, then its criterion.
void narrow_selection(const FunctionCall& call, std::size_t first_pair, std::vector<char>& selected) {
    for (std::size_t pair = first_pair; pair + 1 < call.args.size(); pair += 2) {
        const ArgCells range(call.args[pair], call.cells);
        narrow_by(range, criterion_arg(call, pair + 1), selected);
    }
}

// Each selected value of the target list, in order.
void for_each_selected(const ArgCells& target, const std::vector<char>& selected,
                       absl::FunctionRef<void(const Value&)> visit) {
    for (std::uint64_t i = 0; i < selected.size(); ++i) {
        if (selected[i] != 0) visit(target.at(i));
    }
}

[[gnu::noinline]] Totals multi_criteria_totals(const FunctionCall& call) {
    const ArgCells target(call.args[0], call.cells);
    std::vector<char> selected(target.size(), 1);
    narrow_selection(call, 1, selected);
    Totals totals;
    for_each_selected(target, selected, [&](const Value& value) { add_converted(totals, value); });
    return totals;
}

Value sumifs_function(const FunctionCall& call) {
    if (call.args.size() < 3 || call.args.size() % 2 == 0) fail("SUMIFS requires sum_range then pairs of (range,criteria)");
    return number_result_or_num(multi_criteria_totals(call).sum);
}

Value averageifs_function(const FunctionCall& call) {
    if (call.args.size() < 3 || call.args.size() % 2 == 0) fail("AVERAGEIFS requires avg_range then pairs");
    const Totals totals = multi_criteria_totals(call);
    if (totals.count == 0) fail("AVERAGEIFS: no matching values");
    return float_result_or_num(totals.sum / static_cast<double>(totals.count));
}

// COUNTIFS selects over the list of its first range, which is also its first pair's range.
[[gnu::noinline]] std::int64_t countifs_of(const FunctionCall& call) {
    std::vector<char> selected;
    {
        const ArgCells first(call.args[0], call.cells);
        selected.assign(first.size(), 1);
        narrow_by(first, criterion_arg(call, 1), selected);
    }
    narrow_selection(call, 2, selected);
    std::int64_t count = 0;
    for (const char flag : selected) count += flag;
    return count;
}

Value countifs_function(const FunctionCall& call) {
    if (call.args.empty() || call.args.size() % 2 != 0) fail("COUNTIFS requires pairs of (range,criteria)");
    return Value(countifs_of(call));
}

// The largest (or smallest) selected Integer or Float; a NaN gives way to any other number.
[[gnu::noinline]] std::optional<double> extreme_selected(const FunctionCall& call, bool largest) {
    const ArgCells target(call.args[0], call.cells);
    std::vector<char> selected(target.size(), 1);
    narrow_selection(call, 1, selected);
    std::optional<double> best;
    for_each_selected(target, selected, [&](const Value& value) {
        double x = 0;
        if (value.is(ValueTag::Integer)) {
            x = static_cast<double>(value.integer());
        } else if (value.is(ValueTag::Float)) {
            x = value.number();
        } else {
            return;
        }
        if (!best || std::isnan(*best) || (largest ? x > *best : x < *best)) best = x;
    });
    return best;
}

Value maxifs_function(const FunctionCall& call) {
    if (call.args.size() < 3 || call.args.size() % 2 == 0) fail("MAXIFS requires max_range then pairs");
    const auto best = extreme_selected(call, true);
    if (!best) fail("MAXIFS: no matching values");
    return number_result_or_num(*best);
}

Value minifs_function(const FunctionCall& call) {
    if (call.args.size() < 3 || call.args.size() % 2 == 0) fail("MINIFS requires min_range then pairs");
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
