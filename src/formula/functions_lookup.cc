// The lookup worksheet functions: searches down a table's first column or along its first row, searches
// of expanded lists, and picks by position. Positions are signed 64-bit and never wrap.
#include "formula/functions_lookup.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "formula/convert.h"
#include "formula/eval.h"
#include "types/failure.h"

namespace vantrel {
namespace {

// Rows and columns are unsigned 32-bit; a computed position outside [0, this] names no cell at all.
constexpr std::int64_t kMaxCoordinate = std::numeric_limits<std::uint32_t>::max();

[[noreturn, gnu::noinline, gnu::cold]] void fail_message(const char* message) { fail(std::string(message)); }

void require_count(const FunctionCall& call, std::size_t min, std::size_t max, const char* message) {
    if (call.args.size() < min || call.args.size() > max) fail_message(message);
}

[[gnu::noinline]] double eval_number(const FormulaExpr& expr, const CellMap& cells) {
    return formula_value_to_number(eval_formula_expr(expr, cells));
}

[[gnu::noinline]] bool eval_truthy(const FormulaExpr& expr, const CellMap& cells) {
    return formula_value_truthy(eval_formula_expr(expr, cells));
}

// Error values, Null, arrays and records equal nothing, so an exact search for one finds nothing.
bool can_equal_anything(const Value& value) {
    switch (value.tag()) {
        case ValueTag::Error:
        case ValueTag::Null:
        case ValueTag::Array:
        case ValueTag::VbaArray:
        case ValueTag::Record: return false;
        default: return true;
    }
}

// ---- Tables written as ranges (VLOOKUP, HLOOKUP, INDEX) ----

const ExprRange& table_argument(const FunctionCall& call, std::size_t index) {
    const auto* range = call.args[index].as<ExprRange>();
    if (range == nullptr) fail("{}: table argument must be a range", call.name);
    return *range;
}

// The cells of one column (vertical) or one row of the sheet, addressed by the other coordinate.
// Positions handed to it lie in [0, kMaxCoordinate].
struct Line {
    const CellMap& cells;
    std::uint32_t fixed;
    bool vertical;

    CellPos pos(std::int64_t k) const {
        const auto moving = static_cast<std::uint32_t>(k);
        return vertical ? CellPos{moving, fixed} : CellPos{fixed, moving};
    }
    // The stored value at position k, or null where no cell is stored (which reads as Empty).
    const Value* at(std::int64_t k) const {
        const auto it = cells.find(pos(k));
        return it == cells.end() ? nullptr : &it->second.value;
    }
    bool holds(const CellPos& p) const { return (vertical ? p.col : p.row) == fixed; }
    std::int64_t position_of(const CellPos& p) const { return vertical ? p.row : p.col; }
};

// The first position in [lo, hi] whose cell equals the lookup value.
std::optional<std::int64_t> first_equal_in_line(const Line& line, const Value& lookup, std::int64_t lo,
                                                std::int64_t hi) {
    if (lo > hi || !can_equal_anything(lookup)) return std::nullopt;
    // Only a stored cell can equal a value that is not empty, so a range far longer than the sheet has
    // cells (a whole column, say) is searched through the cells instead of position by position.
    const auto length = static_cast<std::uint64_t>(hi - lo) + 1;
    if (!lookup.is_empty() && length > line.cells.size()) {
        std::optional<std::int64_t> first;
        for (const auto& [pos, cell] : line.cells) {
            if (!line.holds(pos)) continue;
            const std::int64_t k = line.position_of(pos);
            if (k < lo || k > hi || (first && k >= *first)) continue;
            if (formula_values_equal(cell.value, lookup)) first = k;
        }
        return first;
    }
    // An empty lookup value is matched by the first position without a stored cell at the latest, so
    // this walk ends within the number of stored cells too.
    for (std::int64_t k = lo; k <= hi; ++k) {
        const Value* value = line.at(k);
        if (value == nullptr ? lookup.is_empty() : formula_values_equal(*value, lookup)) return k;
    }
    return std::nullopt;
}

// Binary search of [lo, hi], assumed ascending, for the last position whose number is not above the
// lookup number. Cells that do not convert, and NaN on either side, count as above. Signed bounds, so
// hi = mid - 1 at position 0 ends the loop instead of wrapping.
std::optional<std::int64_t> last_not_above_in_line(const Line& line, const Value& lookup, std::int64_t lo,
                                                   std::int64_t hi) {
    const std::optional<double> target = number_if_convertible(lookup);
    if (!target) return std::nullopt;
    std::optional<std::int64_t> found;
    while (lo <= hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        const Value* value = line.at(mid);
        const std::optional<double> number = value == nullptr ? 0.0 : number_if_convertible(*value);
        if (number && *number <= *target) {
            found = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return found;
}

// VLOOKUP searches down the table's first column and reads column first + index - 1, which must lie
// within the table; HLOOKUP searches along its first row and reads row first + index - 1, wherever it is.
Value table_result(const CellMap& cells, const ExprRange& table, const Value& lookup, std::uint32_t index,
                   bool approximate, bool vertical) {
    const RefCorner& first = table.first;
    const RefCorner& last = table.second;
    const std::int64_t target = std::int64_t{vertical ? first.col : first.row} + index - 1;
    if (vertical ? target > last.col : (target < 0 || target > kMaxCoordinate)) return Value(ErrorKind::Ref);
    const Line line{cells, vertical ? first.col : first.row, vertical};
    const std::int64_t lo = vertical ? first.row : first.col;
    const std::int64_t hi = vertical ? last.row : last.col;
    const std::optional<std::int64_t> found =
        approximate ? last_not_above_in_line(line, lookup, lo, hi) : first_equal_in_line(line, lookup, lo, hi);
    if (!found) return Value(ErrorKind::NA);
    const auto k = static_cast<std::uint32_t>(*found);
    const auto t = static_cast<std::uint32_t>(target);
    return vertical ? formula_cell_value(cells, k, t) : formula_cell_value(cells, t, k);
}

[[gnu::noinline]] Value table_lookup(const FunctionCall& call, bool vertical) {
    const Value lookup = eval_formula_expr(call.args[0], call.cells);
    const ExprRange& table = table_argument(call, 1);
    const auto index = truncate_to<std::uint32_t>(eval_number(call.args[2], call.cells));
    if (vertical && index == 0) return Value(ErrorKind::Value);
    const bool approximate = call.args.size() < 4 || eval_truthy(call.args[3], call.cells);
    return table_result(call.cells, table, lookup, index, approximate, vertical);
}

Value vlookup_function(const FunctionCall& call) {
    require_count(call, 3, 4, "VLOOKUP requires 3 or 4 arguments");
    return table_lookup(call, true);
}

Value hlookup_function(const FunctionCall& call) {
    require_count(call, 3, 4, "HLOOKUP requires 3 or 4 arguments");
    return table_lookup(call, false);
}

// Reads outside the table as well: row or column 0 is the one just before it.
Value index_function(const FunctionCall& call) {
    require_count(call, 2, 3, "INDEX requires 2 or 3 arguments");
    const ExprRange& table = table_argument(call, 0);
    const auto row = truncate_to<std::uint32_t>(eval_number(call.args[1], call.cells));
    const auto col = call.args.size() == 3 ? truncate_to<std::uint32_t>(eval_number(call.args[2], call.cells)) : 1u;
    const std::int64_t r = std::int64_t{table.first.row} + row - 1;
    const std::int64_t c = std::int64_t{table.first.col} + col - 1;
    if (r < 0 || r > kMaxCoordinate || c < 0 || c > kMaxCoordinate) return Value(ErrorKind::Ref);
    return formula_cell_value(call.cells, static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c));
}

// ---- Expanded lists (MATCH, LOOKUP, XLOOKUP, XMATCH) ----

std::optional<std::size_t> first_equal(const std::vector<Value>& list, const Value& lookup, bool backwards) {
    const std::size_t n = list.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t k = backwards ? n - 1 - i : i;
        if (formula_values_equal(list[k], lookup)) return k;
    }
    return std::nullopt;
}

// MATCH types 1 and -1: the last element, in list order, not above (or not below) the lookup number.
std::optional<std::size_t> last_bounded(const std::vector<Value>& list, const Value& lookup, bool not_above) {
    const std::optional<double> target = number_if_convertible(lookup);
    if (!target) return std::nullopt;
    std::optional<std::size_t> found;
    for (std::size_t k = 0; k < list.size(); ++k) {
        const std::optional<double> number = number_if_convertible(list[k]);
        if (number && (not_above ? *number <= *target : *number >= *target)) found = k;
    }
    return found;
}

Value position_result(std::optional<std::size_t> found) {
    if (!found) return Value(ErrorKind::NA);
    return Value(static_cast<std::int64_t>(*found) + 1);
}

[[gnu::noinline]] Value match_in_list(const Value& lookup, const std::vector<Value>& list, std::int32_t type) {
    if (type == 0) return position_result(first_equal(list, lookup, false));
    if (type == 1 || type == -1) return position_result(last_bounded(list, lookup, type == 1));
    fail("MATCH: invalid match_type {}", type);
}

Value match_function(const FunctionCall& call) {
    require_count(call, 2, 3, "MATCH requires 2 or 3 arguments");
    const Value lookup = eval_formula_expr(call.args[0], call.cells);
    const std::vector<Value> list = expand_arg_values(call.args[1], call.cells);
    const auto type = call.args.size() == 3 ? truncate_to<std::int32_t>(eval_number(call.args[2], call.cells)) : 1;
    return match_in_list(lookup, list, type);
}

// Scans from the first element while elements convert and are not above the lookup number; the last
// element passed is the one found.
std::optional<std::size_t> last_passed(const std::vector<Value>& list, const Value& lookup) {
    const std::optional<double> target = number_if_convertible(lookup);
    if (!target) return std::nullopt;
    std::optional<std::size_t> found;
    for (std::size_t k = 0; k < list.size(); ++k) {
        const std::optional<double> number = number_if_convertible(list[k]);
        if (!number || !(*number <= *target)) break;
        found = k;
    }
    return found;
}

Value lookup_function(const FunctionCall& call) {
    require_count(call, 2, 3, "LOOKUP requires 2 or 3 arguments");
    const Value lookup = eval_formula_expr(call.args[0], call.cells);
    std::vector<Value> keys = expand_arg_values(call.args[1], call.cells);
    const bool separate = call.args.size() == 3;
    std::vector<Value> results = separate ? expand_arg_values(call.args[2], call.cells) : std::vector<Value>{};
    std::vector<Value>& source = separate ? results : keys;
    const std::optional<std::size_t> found = last_passed(keys, lookup);
    if (!found || *found >= source.size()) return Value(ErrorKind::NA);
    return std::move(source[*found]);
}

// XLOOKUP and XMATCH modes -1 and 1: the largest element not above (or the smallest not below) the
// lookup number; among equal numbers the earliest in list order. The search direction plays no part.
std::optional<std::size_t> nearest_bounded(const std::vector<Value>& list, double target, bool not_above) {
    std::optional<std::size_t> best;
    double best_number = 0;
    for (std::size_t k = 0; k < list.size(); ++k) {
        const std::optional<double> number = number_if_convertible(list[k]);
        if (!number || !(not_above ? *number <= target : *number >= target)) continue;
        if (!best || (not_above ? *number > best_number : *number < best_number)) {
            best = k;
            best_number = *number;
        }
    }
    return best;
}

// The search shared by XLOOKUP and XMATCH, once every argument has been evaluated.
[[gnu::noinline]] std::optional<std::size_t> x_search(std::string_view name, const Value& lookup,
                                                      const std::vector<Value>& list, std::int32_t mode,
                                                      std::int32_t search_mode) {
    if (mode == 0) return first_equal(list, lookup, search_mode == -1);
    if (mode == -1 || mode == 1) return nearest_bounded(list, formula_value_to_number(lookup), mode == -1);
    fail("{}: unsupported match_mode {}", name, mode);
}

[[gnu::noinline]] std::int32_t optional_i32(const FunctionCall& call, std::size_t index, std::int32_t absent) {
    if (call.args.size() <= index) return absent;
    return truncate_to<std::int32_t>(eval_number(call.args[index], call.cells));
}

Value xlookup_function(const FunctionCall& call) {
    require_count(call, 3, 6, "XLOOKUP requires 3 to 6 arguments");
    const Value lookup = eval_formula_expr(call.args[0], call.cells);
    const std::vector<Value> keys = expand_arg_values(call.args[1], call.cells);
    std::vector<Value> returns = expand_arg_values(call.args[2], call.cells);
    std::optional<Value> if_not_found;
    if (call.args.size() >= 4) if_not_found = eval_formula_expr(call.args[3], call.cells);
    const std::int32_t mode = optional_i32(call, 4, 0);
    const std::int32_t search_mode = optional_i32(call, 5, 1);
    const std::optional<std::size_t> found = x_search(call.name, lookup, keys, mode, search_mode);
    if (!found) return if_not_found ? std::move(*if_not_found) : Value(ErrorKind::NA);
    return *found < returns.size() ? std::move(returns[*found]) : Value();
}

Value xmatch_function(const FunctionCall& call) {
    require_count(call, 2, 4, "XMATCH requires 2 to 4 arguments");
    const Value lookup = eval_formula_expr(call.args[0], call.cells);
    const std::vector<Value> list = expand_arg_values(call.args[1], call.cells);
    const std::int32_t mode = optional_i32(call, 2, 0);
    const std::int32_t search_mode = optional_i32(call, 3, 1);
    return position_result(x_search(call.name, lookup, list, mode, search_mode));
}

// Only the chosen argument is evaluated; its result, failure included, is the call's.
Value choose_function(const FunctionCall& call) {
    if (call.args.size() < 2) fail_message("CHOOSE requires at least 2 arguments");
    const auto index = truncate_to<std::uint64_t>(eval_number(call.args[0], call.cells));
    if (index < 1 || index >= call.args.size()) fail_message("CHOOSE: index out of range");
    return eval_formula_expr(call.args[index], call.cells);
}

}  // namespace

std::span<const FunctionEntry> lookup_functions() {
    static constexpr FunctionEntry entries[] = {
        {"CHOOSE", choose_function}, {"HLOOKUP", hlookup_function}, {"INDEX", index_function},
        {"LOOKUP", lookup_function}, {"MATCH", match_function},     {"VLOOKUP", vlookup_function},
        {"XLOOKUP", xlookup_function}, {"XMATCH", xmatch_function},
    };
    return entries;
}

}  // namespace vantrel
