// SORT, SORTBY, UNIQUE and FILTER over argument values; every sort is stable and O(n log n).
// No sort is handed a comparison that is not a strict weak ordering: NaN keys split the list instead.
#include "formula/functions_dynamic_sort.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <absl/container/inlined_vector.h>

#include "formula/args.h"
#include "formula/array_args.h"
#include "formula/convert.h"
#include "formula/eval.h"
#include "types/failure.h"
#include "types/hash_map.h"

namespace vantrel {
namespace {

// ---- sort keys: the one place that decides how values order

// Where a key stands in the order: numbers, texts and Booleans by the comparison operators' order (0 to 2),
// then error values, arrays and records (3), then empty cells (4), last in either direction.
int sort_rank(const Value& key) {
    if (key.is_empty()) return 4;
    return formula_order_kind(key).value_or(3);
}

bool is_nan_key(const Value& key) { return key.is(ValueTag::Float) && std::isnan(key.number()); }

// The order argument: negative sorts descending, anything else ascending.
bool descending_arg(const FunctionCall& call, std::size_t i) {
    if (call.args.size() <= i) return false;
    return truncate_to<std::int64_t>(number_arg(call, i)) < 0;
}

// Stable order of positions 0 .. n - 1 by their keys. A NaN key orders against nothing: it keeps its
// place, and the stretches before and after it are sorted each on its own. Equal keys keep their input
// order in both directions.
std::vector<std::size_t> sorted_positions(const std::vector<Value>& keys, bool descending) {
    std::vector<std::size_t> order(keys.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const auto before = [&](std::size_t a, std::size_t b) {
        const int rank_a = sort_rank(keys[a]);
        const int rank_b = sort_rank(keys[b]);
        if (rank_a != rank_b) {
            if (rank_a >= 3 || rank_b >= 3) return rank_a < rank_b;
            return descending ? rank_a > rank_b : rank_a < rank_b;
        }
        if (rank_a >= 3) return false;
        const auto order_ab = order_formula_values(keys[a], keys[b]);
        if (!order_ab) return false;
        return descending ? *order_ab > 0 : *order_ab < 0;
    };
    auto start = order.begin();
    while (start != order.end()) {
        const auto stop = std::find_if(start, order.end(), [&](std::size_t p) { return is_nan_key(keys[p]); });
        std::stable_sort(start, stop, before);
        start = stop == order.end() ? stop : stop + 1;
    }
    return order;
}

std::vector<Value> take_in_order(std::vector<Value>& values, const std::vector<std::size_t>& order) {
    std::vector<Value> out;
    out.reserve(order.size());
    for (const std::size_t p : order) out.push_back(std::move(values[p]));
    return out;
}

Value sort_values(const FunctionCall& call) {
    std::vector<Value> values = expand_arg_values(call.args[0], call.cells);
    const bool descending = descending_arg(call, 2);
    return array_result(take_in_order(values, sorted_positions(values, descending)));
}

Value sort_function(const FunctionCall& call) {
    check_count(call, 1, kAnyCount, "SORT requires 1 argument");
    return sort_values(call);
}

Value sortby_values(const FunctionCall& call) {
    std::vector<Value> data = expand_arg_values(call.args[0], call.cells);
    const std::vector<Value> by = expand_arg_values(call.args[1], call.cells);
    const bool descending = descending_arg(call, 2);
    if (data.size() != by.size()) fail("SORTBY: data and sort-by arrays must have equal length");
    return array_result(take_in_order(data, sorted_positions(by, descending)));
}

Value sortby_function(const FunctionCall& call) {
    check_count(call, 2, kAnyCount, "SORTBY requires at least 2 arguments");
    return sortby_values(call);
}

// ---- UNIQUE

// A hash key under which every pair of values that formula_values_equal may equate meets: numbers by
// their double (Integer, Float and Date alike), texts with ASCII letters lower-cased, Booleans by
// themselves. Values that equal nothing have no key.
std::optional<std::string> equality_key(const Value& value) {
    const auto number_key = [](double x) {
        if (x == 0) x = 0;  // -0 and 0 are equal
        std::string key(1 + sizeof x, 'n');
        std::memcpy(key.data() + 1, &x, sizeof x);
        return key;
    };
    switch (value.tag()) {
        case ValueTag::Integer: return number_key(static_cast<double>(value.integer()));
        case ValueTag::Float:
            if (std::isnan(value.number())) return std::nullopt;
            return number_key(value.number());
        case ValueTag::Date: return number_key(static_cast<double>(value.date()));
        case ValueTag::Boolean: return std::string(value.boolean() ? "b1" : "b0");
        case ValueTag::Str: {
            std::string key = "s" + value.text();
            for (char& c : key) {
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            }
            return key;
        }
        default: return std::nullopt;
    }
}

// Drops empty values and every value equal to one kept before it, wherever it stands; the first
// occurrences stay in their input order.
Value unique_values(const FunctionCall& call) {
    std::vector<Value> values = expand_arg_values(call.args[0], call.cells);
    HashMap<std::string, absl::InlinedVector<std::size_t, 1>> kept_by_key;
    std::vector<Value> kept;
    for (Value& value : values) {
        if (value.is_empty()) continue;
        const std::optional<std::string> key = equality_key(value);
        if (key) {
            auto& same_key = kept_by_key[*key];
            const bool seen = std::any_of(same_key.begin(), same_key.end(),
                                          [&](std::size_t k) { return formula_values_equal(kept[k], value); });
            if (seen) continue;
            same_key.push_back(kept.size());
        }
        kept.push_back(std::move(value));
    }
    return array_result(std::move(kept));
}

Value unique_function(const FunctionCall& call) {
    check_count(call, 1, kAnyCount, "UNIQUE requires 1 argument");
    return unique_values(call);
}

// ---- FILTER

// A comparison of one left value with the evaluated right side, as the binary include form judges it.
bool include_flag(FormulaBinOp op, const Value& left, const Value& right) {
    switch (op) {
        case FormulaBinOp::Eq: return formula_values_equal(left, right);
        case FormulaBinOp::Ne: return !formula_values_equal(left, right);
        case FormulaBinOp::Lt:
        case FormulaBinOp::Le:
        case FormulaBinOp::Gt:
        case FormulaBinOp::Ge: {
            const auto a = number_if_convertible(left);
            const auto b = number_if_convertible(right);
            if (!a || !b || std::isnan(*a) || std::isnan(*b)) return false;
            if (op == FormulaBinOp::Lt) return *a < *b;
            if (op == FormulaBinOp::Le) return *a <= *b;
            if (op == FormulaBinOp::Gt) return *a > *b;
            return *a >= *b;
        }
        default: return formula_value_truthy(left);
    }
}

// The include argument as one flag per row: a comparison whose left side is a range of two or more cells
// by comparing each cell with the right side; anything else by the truth of each value it expands to (a
// range's cells, an array's elements, or its one value).
std::vector<bool> include_flags(const FormulaExpr& include, const CellMap& cells) {
    std::vector<bool> flags;
    if (const auto* binary = include.as<ExprBinary>(); binary != nullptr && binary->left->as<ExprRange>() != nullptr) {
        // A left side that is not a range gives one value, so only a range can take this form.
        const std::vector<Value> left = expand_arg_values(*binary->left, cells);
        if (left.size() >= 2) {
            const Value right = eval_formula_expr(*binary->right, cells);
            flags.reserve(left.size());
            for (const Value& value : left) flags.push_back(include_flag(binary->op, value, right));
            return flags;
        }
    }
    const std::vector<Value> values = expand_arg_values(include, cells);
    flags.reserve(values.size());
    for (const Value& value : values) flags.push_back(formula_value_truthy(value));
    return flags;
}

[[noreturn]] void fail_filter_rows(std::uint64_t rows, std::size_t flags) {
    fail("FILTER: data has {} rows but include has {} elements", rows, flags);
}

// What is left once the rows are chosen: the selected values, or if_empty (#N/A without one).
Value filter_result(const FunctionCall& call, std::vector<Value> out) {
    if (!out.empty()) return array_result(std::move(out));
    if (call.args.size() >= 3) return eval_formula_expr(call.args[2], call.cells);
    return Value(ErrorKind::NA);
}

// Data that is no range: an array value holds one row per element (arrays here are flat lists), any
// other value is one row.
Value filter_evaluated(const FunctionCall& call, const std::vector<bool>& flags) {
    std::vector<Value> items = expand_arg_values(call.args[0], call.cells);
    if (items.size() != flags.size()) fail_filter_rows(items.size(), flags.size());
    std::vector<Value> out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (flags[i]) out.push_back(std::move(items[i]));
    }
    return filter_result(call, std::move(out));
}

Value filter_values(const FunctionCall& call) {
    const std::vector<bool> flags = include_flags(call.args[1], call.cells);
    const auto* range = call.args[0].as<ExprRange>();
    if (range == nullptr) return filter_evaluated(call, flags);
    const std::uint32_t top = std::min(range->first.row, range->second.row);
    const std::uint32_t left = std::min(range->first.col, range->second.col);
    const std::uint64_t rows = std::uint64_t{std::max(range->first.row, range->second.row)} - top + 1;
    const std::uint64_t cols = std::uint64_t{std::max(range->first.col, range->second.col)} - left + 1;
    if (rows != flags.size()) fail_filter_rows(rows, flags.size());
    const auto selected = static_cast<std::uint64_t>(std::count(flags.begin(), flags.end(), true));
    check_array_cells(saturating_product(selected, cols));
    std::vector<Value> out;
    out.reserve(selected * cols);
    for (std::uint64_t r = 0; r < rows; ++r) {
        if (!flags[r]) continue;
        for (std::uint64_t c = 0; c < cols; ++c) {
            out.push_back(formula_cell_value(call.cells, static_cast<std::uint32_t>(top + r),
                                             static_cast<std::uint32_t>(left + c)));
        }
    }
    return filter_result(call, std::move(out));
}

Value filter_function(const FunctionCall& call) {
    check_count(call, 2, kAnyCount, "FILTER requires at least 2 arguments");
    return filter_values(call);
}

constexpr FunctionEntry kDynamicSortFunctions[] = {
    {"FILTER", filter_function},
    {"SORT", sort_function},
    {"SORTBY", sortby_function},
    {"UNIQUE", unique_function},
};

}  // namespace

std::span<const FunctionEntry> dynamic_sort_functions() { return kDynamicSortFunctions; }

}  // namespace vantrel
