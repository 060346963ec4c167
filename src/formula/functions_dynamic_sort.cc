// SORT, SORTBY, UNIQUE and FILTER over argument values; every sort is stable and O(n log n).
// No sort is handed a comparison that is not a strict weak ordering: NaN keys split the list instead.
#include "formula/functions_dynamic_sort.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "formula/args.h"
#include "formula/array_grid.h"
#include "formula/array_args.h"
#include "formula/convert.h"
#include "formula/eval.h"
#include "types/ascii.h"
#include "types/collation.h"
#include "types/failure.h"
#include "types/hash_map.h"
#include "types/unicode.h"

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

// A value where a flag is asked for (by_col, exactly_once): a number or Boolean, TRUE or FALSE as text.
bool flag_arg(const FunctionCall& call, std::size_t i) {
    if (call.args.size() <= i) return false;
    const std::variant<bool, ErrorKind> flag = formula_condition(scalar_arg(call, i));
    if (const auto* error = std::get_if<ErrorKind>(&flag)) throw ErrorValueAnswer{*error};
    return std::get<bool>(flag);
}

// A sort order argument: 1 ascending (also when absent), -1 descending, anything else #VALUE!.
bool descending_arg(const FunctionCall& call, std::size_t i) {
    if (call.args.size() <= i) return false;
    const auto order = truncate_to<std::int64_t>(number_arg(call, i));
    if (order != 1 && order != -1) throw ErrorValueAnswer{ErrorKind::Value};
    return order < 0;
}

// One sort key: a value for each row (or column) being sorted, and its direction.
struct SortKey {
    std::vector<Value> values;
    bool descending = false;
    std::vector<std::string> collated;  // the collation key of each text value, "" for the others

    void collate() {
        std::vector<std::string_view> texts;
        std::vector<std::size_t> at;
        for (std::size_t k = 0; k < values.size(); ++k) {
            if (!values[k].is(ValueTag::Str)) continue;
            texts.push_back(values[k].text());
            at.push_back(k);
        }
        std::vector<std::string> keys = collation_keys(texts);
        collated.assign(values.size(), std::string());
        for (std::size_t k = 0; k < at.size(); ++k) collated[at[k]] = std::move(keys[k]);
    }
};

// Whether the key's value a goes before its value b, or nothing when they tie: numbers, texts, Booleans,
// then error values (all equal, arrays and records with them), the whole order reversed when descending,
// as Excel sorts; blanks last in either direction. Texts in the order of "<", equal ones ("Apple" and
// "apple") keeping their order, as the sort command keeps them. A NaN of a later key stands with the errors.
std::optional<bool> key_before(const SortKey& key, std::size_t a, std::size_t b) {
    const Value& x = key.values[a];
    const Value& y = key.values[b];
    const int rank_a = is_nan_key(x) ? 3 : sort_rank(x);
    const int rank_b = is_nan_key(y) ? 3 : sort_rank(y);
    if (rank_a != rank_b) {
        if (rank_a == 4 || rank_b == 4) return rank_a < rank_b;
        return key.descending ? rank_a > rank_b : rank_a < rank_b;
    }
    if (rank_a >= 3) return std::nullopt;
    const std::weak_ordering order_ab = rank_a == 1 ? key.collated[a] <=> key.collated[b]
                                                    : order_formula_values(x, y).value_or(std::strong_ordering::equal);
    if (order_ab == 0) return std::nullopt;
    return key.descending ? order_ab > 0 : order_ab < 0;
}

// The stable order of one key that holds only numbers (an Integer exact as a double, a Float other than
// NaN), the usual case of a long sort, as key_before orders them; nothing for any other key. The numbers
// are sorted beside their positions, so no comparison reaches back into the key's values.
std::optional<std::vector<std::size_t>> sorted_number_positions(const SortKey& key) {
    constexpr std::int64_t kExactIntegers = std::int64_t{1} << 53;
    struct Item {
        double x;
        std::size_t at;
    };
    std::vector<Item> items;
    items.reserve(key.values.size());
    for (const Value& value : key.values) {
        double x = 0;
        if (value.is(ValueTag::Float) && !std::isnan(value.number())) {
            x = value.number();
        } else if (value.is(ValueTag::Integer) && value.integer() >= -kExactIntegers && value.integer() <= kExactIntegers) {
            x = static_cast<double>(value.integer());
        } else {
            return std::nullopt;
        }
        items.push_back(Item{x, items.size()});
    }
    if (key.descending) {
        std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.x > b.x; });
    } else {
        std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.x < b.x; });
    }
    std::vector<std::size_t> order;
    order.reserve(items.size());
    for (const Item& item : items) order.push_back(item.at);
    return order;
}

// Stable order of positions 0 .. n - 1 by the keys in turn, a tie on one key settled by the next. A NaN
// in the first key orders against nothing: it keeps its place, and the stretches before and after it are
// sorted each on its own. Equal keys keep their input order in both directions.
std::vector<std::size_t> sorted_positions(std::vector<SortKey>& keys) {
    if (keys.size() == 1) {
        if (auto numbers = sorted_number_positions(keys.front())) return std::move(*numbers);
    }
    for (SortKey& key : keys) key.collate();
    const std::vector<Value>& first = keys.front().values;
    std::vector<std::size_t> order(first.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const auto before = [&](std::size_t a, std::size_t b) {
        for (const SortKey& key : keys) {
            if (const auto answer = key_before(key, a, b)) return *answer;
        }
        return false;
    };
    auto start = order.begin();
    while (start != order.end()) {
        const auto stop = std::find_if(start, order.end(), [&](std::size_t p) { return is_nan_key(first[p]); });
        std::stable_sort(start, stop, before);
        start = stop == order.end() ? stop : stop + 1;
    }
    return order;
}

// How many rows (by_col: columns) a grid has, and value k of one of them.
std::uint64_t unit_count(const ArrayGrid& grid, bool by_col) { return by_col ? grid.cols : grid.rows; }

const Value& unit_value(const ArrayGrid& grid, std::uint64_t unit, std::uint64_t k, bool by_col) {
    return by_col ? grid.at(k, unit) : grid.at(unit, k);
}

// The rows (by_col: columns) of a grid in the given order, read back row by row.
Value units_result(ArrayGrid& grid, const std::vector<std::size_t>& order, bool by_col) {
    std::vector<Value> out;
    out.reserve(order.size() * (by_col ? grid.rows : grid.cols));
    if (by_col) {
        for (std::uint64_t r = 0; r < grid.rows; ++r) {
            for (const std::size_t u : order) out.push_back(std::move(grid.values[r * grid.cols + u]));
        }
    } else {
        for (const std::size_t u : order) {
            for (std::uint64_t c = 0; c < grid.cols; ++c) out.push_back(std::move(grid.values[u * grid.cols + c]));
        }
    }
    return array_result(std::move(out), static_cast<std::uint32_t>(by_col ? order.size() : grid.cols));
}

// SORT(array, sort_index, sort_order, by_col): the rows (by_col: the columns) ordered by their
// sort_index-th value; an index outside them is #VALUE!.
Value sort_values(const FunctionCall& call) {
    ArrayGrid grid = grid_arg(call, 0);
    const auto index = call.args.size() > 1 ? truncate_to<std::int64_t>(number_arg(call, 1)) : 1;
    SortKey key;
    key.descending = descending_arg(call, 2);
    const bool by_col = flag_arg(call, 3);
    const std::uint64_t length = by_col ? grid.rows : grid.cols;
    if (index < 1 || static_cast<std::uint64_t>(index) > length) throw ErrorValueAnswer{ErrorKind::Value};
    const std::uint64_t units = unit_count(grid, by_col);
    key.values.reserve(units);
    for (std::uint64_t u = 0; u < units; ++u) key.values.push_back(unit_value(grid, u, index - 1, by_col));
    std::vector<SortKey> keys;
    keys.push_back(std::move(key));
    return units_result(grid, sorted_positions(keys), by_col);
}

Value sort_function(const FunctionCall& call) {
    check_count(call, 1, kAnyCount, "SORT requires 1 argument");
    return sort_values(call);
}

// SORTBY(array, by_array1, order1, by_array2, order2, ...): the rows ordered by the first key, ties by
// the next. Each key is a column as long as the array has rows (or a row as long as it has columns, which
// orders the columns); any other shape, or keys of both kinds, is #VALUE!.
Value sortby_values(const FunctionCall& call) {
    ArrayGrid grid = grid_arg(call, 0);
    std::vector<SortKey> keys;
    std::optional<bool> by_col;
    for (std::size_t i = 1; i < call.args.size(); i += 2) {
        ArrayGrid by = grid_arg(call, i);
        SortKey key;
        key.descending = descending_arg(call, i + 1);
        const bool column = by.cols == 1 && by.rows == grid.rows;
        const bool row = by.rows == 1 && by.cols == grid.cols;
        if (!column && !row) throw ErrorValueAnswer{ErrorKind::Value};
        if (by_col && *by_col == column) throw ErrorValueAnswer{ErrorKind::Value};
        by_col = !column;
        key.values = std::move(by.values);
        keys.push_back(std::move(key));
    }
    return units_result(grid, sorted_positions(keys), *by_col);
}

Value sortby_function(const FunctionCall& call) {
    check_count(call, 2, kAnyCount, "SORTBY requires at least 2 arguments");
    return sortby_values(call);
}

// ---- UNIQUE

// A hash key under which every pair of values that formula_values_equal may equate meets: numbers by
// their double (Integer, Float and Date alike), texts case-folded, Booleans by
// themselves, blanks by one key. Values that equal nothing have no key.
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
        case ValueTag::Empty: return std::string("e");
        case ValueTag::Str: {
            std::string key = "s";
            key += fold_case(value.text());
            return key;
        }
        default: return std::nullopt;
    }
}

// The key of a whole row (or column): its values' keys, each after its length so that no two rows meet
// by accident; nothing when one of its values equals nothing, since such a row equals no other.
std::optional<std::string> unit_key(const ArrayGrid& grid, std::uint64_t unit, bool by_col) {
    std::string key;
    const std::uint64_t length = by_col ? grid.rows : grid.cols;
    for (std::uint64_t k = 0; k < length; ++k) {
        const std::optional<std::string> part = equality_key(unit_value(grid, unit, k, by_col));
        if (!part) return std::nullopt;
        key += std::to_string(part->size());
        key += ':';
        key += *part;
    }
    return key;
}

// UNIQUE(array, by_col, exactly_once): the first of each set of equal rows (by_col: columns) in input
// order, or with exactly_once only the rows that have no equal.
Value unique_values(const FunctionCall& call) {
    ArrayGrid grid = grid_arg(call, 0);
    const bool by_col = flag_arg(call, 1);
    const bool exactly_once = flag_arg(call, 2);
    const std::uint64_t units = unit_count(grid, by_col);
    std::vector<std::optional<std::string>> keys;
    keys.reserve(units);
    HashMap<std::string, std::size_t> count;
    for (std::uint64_t u = 0; u < units; ++u) {
        keys.push_back(unit_key(grid, u, by_col));
        if (keys.back()) ++count[*keys.back()];
    }
    std::vector<std::size_t> kept;
    for (std::size_t u = 0; u < keys.size(); ++u) {
        if (!keys[u]) {
            kept.push_back(u);
            continue;
        }
        std::size_t& n = count[*keys[u]];
        if (exactly_once ? n == 1 : n != 0) kept.push_back(u);
        if (!exactly_once) n = 0;  // the first of its set is kept, the others not
    }
    return units_result(grid, kept, by_col);
}

Value unique_function(const FunctionCall& call) {
    check_count(call, 1, kAnyCount, "UNIQUE requires 1 argument");
    return unique_values(call);
}

// ---- FILTER

// A value of the include argument as a flag: numbers and Booleans (TRUE or FALSE as text too), a blank
// false; an error value is FILTER's answer and any other text #VALUE!.
bool include_value(const Value& value) {
    const std::variant<bool, ErrorKind> flag = formula_condition(value);
    if (const auto* error = std::get_if<ErrorKind>(&flag)) throw ErrorValueAnswer{*error};
    return std::get<bool>(flag);
}

// The include argument, evaluated in array context (its operators element by element): a flag per value,
// in its rows and columns.
struct Include {
    std::vector<bool> flags;
    std::uint64_t rows = 0;
    std::uint64_t cols = 0;
};

Include include_arg(const FunctionCall& call) {
    const ArrayGrid grid = grid_arg(call, 1);
    Include include{{}, grid.rows, grid.cols};
    include.flags.reserve(grid.values.size());
    for (const Value& value : grid.values) include.flags.push_back(include_value(value));
    return include;
}

// Whether the include picks columns of data of rows x cols: a single row as wide as data of several
// columns or of one row, unless it is also a column as high (which picks rows). Of any other shape it is
// answered with #VALUE!.
bool picks_columns(const Include& include, std::uint64_t rows, std::uint64_t cols) {
    if (include.cols == 1 && include.rows == rows) return false;
    if (include.rows == 1 && include.cols == cols && (cols > 1 || rows == 1)) return true;
    throw ErrorValueAnswer{ErrorKind::Value};
}

// What is left once the rows are chosen: the selected values, or if_empty (#CALC! without one: an
// empty array is no answer).
Value filter_result(const FunctionCall& call, std::vector<Value> out, std::uint32_t cols) {
    check_nested_cells(out);
    if (!out.empty()) return array_result(std::move(out), cols);
    if (call.args.size() >= 3) return eval_formula_expr(call.args[2], call.cells);
    return Value(ErrorKind::Calc);
}

// Data written as a range is read from its cells as they are picked; any other data (an array, a
// reference a function gives) in its rows and columns.
Value filter_values(const FunctionCall& call) {
    const Include include = include_arg(call);
    const auto* range = call.args[0].as<ExprRange>();
    const CellRect rect = range != nullptr ? range_rect(*range) : CellRect{};
    ArrayGrid grid;
    if (range == nullptr) grid = grid_arg(call, 0);
    const std::uint64_t rows = range != nullptr ? std::uint64_t{rect.last_row} - rect.first_row + 1 : grid.rows;
    const std::uint64_t cols = range != nullptr ? std::uint64_t{rect.last_col} - rect.first_col + 1 : grid.cols;
    const bool by_columns = picks_columns(include, rows, cols);
    const auto selected = static_cast<std::uint64_t>(std::count(include.flags.begin(), include.flags.end(), true));
    check_array_cells(saturating_product(selected, by_columns ? rows : cols));
    std::vector<Value> out;
    out.reserve(selected * (by_columns ? rows : cols));
    for (std::uint64_t r = 0; r < rows; ++r) {
        if (!by_columns && !include.flags[r]) continue;
        for (std::uint64_t c = 0; c < cols; ++c) {
            if (by_columns && !include.flags[c]) continue;
            if (range == nullptr) {
                out.push_back(std::move(grid.at(r, c)));
            } else {
                out.push_back(formula_cell_value(call.cells, static_cast<std::uint32_t>(rect.first_row + r),
                                                 static_cast<std::uint32_t>(rect.first_col + c)));
            }
        }
    }
    return filter_result(call, std::move(out), static_cast<std::uint32_t>(by_columns ? selected : cols));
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
