// The lookup worksheet functions: searches down a table's first column or along its first row, searches
// of expanded lists, and picks by position. Positions are signed 64-bit and never wrap.
#include "formula/functions_lookup.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "formula/array_grid.h"
#include "formula/convert.h"
#include "formula/eval.h"
#include "formula/functions_reference.h"
#include "formula/lookup_index.h"
#include "formula/wildcard.h"
#include "types/failure.h"
#include "types/unicode.h"

namespace vantrel {
namespace {

[[noreturn, gnu::noinline, gnu::cold]] void fail_message(const char* message) { fail(std::string(message)); }

void require_count(const FunctionCall& call, std::size_t min, std::size_t max, const char* message) {
    if (call.args.size() < min || call.args.size() > max) fail_message(message);
}

[[gnu::noinline]] double eval_number(const FormulaExpr& expr, const CellMap& cells) {
    return formula_value_to_number(eval_formula_expr(expr, cells));
}

// A flag argument; an error value there is the answer.
[[gnu::noinline]] bool eval_truthy(const FormulaExpr& expr, const CellMap& cells) {
    const Value value = eval_formula_expr(expr, cells);
    if (value.is(ValueTag::Error)) answer_error(value.error());
    return formula_value_truthy(value);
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

// The exact searches (VLOOKUP, HLOOKUP and MATCH exact, XLOOKUP and XMATCH mode 2) take a text holding
// "*", "?" or the escape "~" as a pattern, as criteria do: the pattern upper-cased once per call, or
// nothing when the value is looked up by equality.
std::optional<std::string> wildcard_pattern(const Value& lookup) {
    if (!lookup.is(ValueTag::Str) || !holds_wildcard(lookup.text())) return std::nullopt;
    return to_upper(lookup.text());
}

// Only a text matches a pattern, whole and without regard to case; numbers, Booleans and blanks never do.
bool matches_pattern(const Value& element, std::string_view pattern) {
    return element.is(ValueTag::Str) && wildcard_match(to_upper(element.text()), pattern);
}

// What the pass's index of the line (scoped_line_index) answers for an exact search (the last match when
// last; wildcards read only when asked for) or an ascending approximate one; nothing where the line has
// no index or the index cannot tell, and the caller scans.
std::optional<std::optional<std::uint32_t>> indexed_search(const CellMap& cells, const CellLine& line,
                                                           const Value& lookup, bool approximate, bool wildcards,
                                                           bool last) {
    // A blank looked up matches blank cells, which the index does not list.
    if (lookup.is_empty() || (!approximate && wildcards && wildcard_pattern(lookup))) return std::nullopt;
    const LineIndex* index = scoped_line_index(cells, line);
    if (index == nullptr) return std::nullopt;
    return approximate ? index->find_not_above(lookup) : index->find_equal(lookup, last);
}

// The line a list argument written as a range of one column or one row names, within the cells a list may
// expand to; nothing for any other argument.
std::optional<CellLine> written_line(const FormulaExpr& expr) {
    const auto* range = expr.as<ExprRange>();
    if (range == nullptr || range->sheet) return std::nullopt;
    const CellRect rect = range_rect(*range);
    if (rect.first_col == rect.last_col) {
        if (std::uint64_t{rect.last_row} - rect.first_row >= kMaxExpandedCells) return std::nullopt;
        return CellLine{true, rect.first_col, rect.first_row, rect.last_row};
    }
    if (rect.first_row != rect.last_row || std::uint64_t{rect.last_col} - rect.first_col >= kMaxExpandedCells) {
        return std::nullopt;
    }
    return CellLine{false, rect.first_row, rect.first_col, rect.last_col};
}

// indexed_search over a list argument, the position found counted from the list's start.
std::optional<std::optional<std::size_t>> indexed_list_search(const FormulaExpr& expr, const CellMap& cells,
                                                              const Value& lookup, bool approximate,
                                                              bool wildcards, bool last) {
    const std::optional<CellLine> line = written_line(expr);
    if (!line) return std::nullopt;
    const auto found = indexed_search(cells, *line, lookup, approximate, wildcards, last);
    if (!found) return std::nullopt;
    if (!*found) return std::optional<std::size_t>();
    return std::optional<std::size_t>(**found - line->first);
}

// ---- Tables written as ranges (VLOOKUP, HLOOKUP, INDEX) ----

// A table argument: the reference it is (a range, or one that OFFSET, INDIRECT or INDEX build), or the
// error value it is or gave; any other value (a flat array has no rows and columns) is #VALUE!. Nothing
// when it is no reference, for INDEX to read as a list.
[[gnu::noinline]] std::optional<ArgReference> table_reference(const FunctionCall& call, std::size_t index) {
    // A range written out evaluates nothing on the way to its rectangle.
    if (const auto* range = call.args[index].as<ExprRange>()) return range_rect(*range);
    const ArrayContextScope context(true);
    return reference_arg(call.args[index], call.cells);
}

[[gnu::noinline]] ArgReference table_argument(const FunctionCall& call, std::size_t index) {
    if (std::optional<ArgReference> reference = table_reference(call, index)) return *reference;
    const Value value = eval_formula_expr(call.args[index], call.cells);
    return value.is(ValueTag::Error) ? value.error() : ErrorKind::Value;
}

// The cells of one column (vertical) or one row of the sheet, addressed by the other coordinate.
// Positions handed to it are unsigned 32-bit: a computed position outside that range names no cell at all.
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

// The first position in [lo, hi] whose value matches: a blank position when blank_matches, a stored
// value when matches(value) holds.
template <typename Matches>
std::optional<std::int64_t> first_in_line(const Line& line, std::int64_t lo, std::int64_t hi, bool blank_matches,
                                          const Matches& matches) {
    if (lo > hi) return std::nullopt;
    // Where no blank matches only a stored cell can, so a range far longer than the sheet has cells (a
    // whole column, say) is searched through the cells instead of position by position.
    const auto length = static_cast<std::uint64_t>(hi - lo) + 1;
    if (!blank_matches && length > line.cells.size()) {
        std::optional<std::int64_t> first;
        for (const auto& [pos, cell] : line.cells) {
            if (!line.holds(pos)) continue;
            const std::int64_t k = line.position_of(pos);
            if (k < lo || k > hi || (first && k >= *first)) continue;
            if (matches(cell.value)) first = k;
        }
        return first;
    }
    // Where a blank matches, the first position without a stored cell ends the walk at the latest, so it
    // too ends within the number of stored cells.
    for (std::int64_t k = lo; k <= hi; ++k) {
        const Value* value = line.at(k);
        if (value == nullptr ? blank_matches : matches(*value)) return k;
    }
    return std::nullopt;
}

// The first position in [lo, hi] whose cell equals the lookup value, or matches it as a pattern.
std::optional<std::int64_t> first_equal_in_line(const Line& line, const Value& lookup, std::int64_t lo,
                                                std::int64_t hi) {
    if (!can_equal_anything(lookup)) return std::nullopt;
    if (const std::optional<std::string> pattern = wildcard_pattern(lookup)) {
        return first_in_line(line, lo, hi, false, [&](const Value& v) { return matches_pattern(v, *pattern); });
    }
    return first_in_line(line, lo, hi, lookup.is_empty(),
                         [&](const Value& v) { return formula_values_equal(v, lookup); });
}

bool is_blank(const Value* value) { return value == nullptr || value->is_empty() || value->is(ValueTag::Null); }

// The approximate search of VLOOKUP, HLOOKUP, MATCH 1 and -1 and LOOKUP: a binary search of positions
// [lo, hi], assumed sorted ascending (descending for MATCH -1) in the comparison order, for the last
// position not above (not below) the lookup value. Only a value of the lookup value's kind (number,
// text, Boolean) is a match; the others only steer the search by the order, blanks and error values not
// even that (LOOKUP(2, 1/(A1:A9<>""), A1:A9) finds the last row so), and what else has no place in it (an
// array) counts as past the lookup value. Signed bounds, so hi = mid - 1 at position 0 ends the loop
// instead of wrapping. at(k) gives the value at k, null for a blank.
bool steps_over(const Value* value) { return is_blank(value) || value->is(ValueTag::Error); }

template <typename At>
std::optional<std::int64_t> approximate_search(const At& at, const Value& lookup, std::int64_t lo, std::int64_t hi,
                                               bool descending) {
    const std::optional<int> kind = formula_order_kind(lookup);
    if (!kind) return std::nullopt;
    std::optional<std::int64_t> found;
    while (lo <= hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        // Blanks and errors are stepped over: the probe is the other value nearest the middle, so that the
        // values around them are searched as if they were not there.
        std::int64_t probe = mid;
        const Value* value = at(mid);
        for (std::int64_t d = 1; steps_over(value) && (mid - d >= lo || mid + d <= hi); ++d) {
            if (mid + d <= hi && !steps_over(value = at(mid + d))) {
                probe = mid + d;
            } else if (mid - d >= lo && !steps_over(value = at(mid - d))) {
                probe = mid - d;
            }
        }
        if (steps_over(value)) break;
        const std::optional<std::strong_ordering> order = order_formula_values(*value, lookup);
        const bool within = order && (descending ? *order >= 0 : *order <= 0);
        // Every position between the middle and the probe is blank.
        if (within) {
            if (formula_order_kind(*value) == kind) found = probe;
            lo = std::max(mid, probe) + 1;
        } else {
            hi = std::min(mid, probe) - 1;
        }
    }
    return found;
}

// approximate_search along a line. A range far longer than the sheet has cells (a whole column, say) is
// searched through its stored cells alone, gathered in order, since its blanks are stepped over anyway.
std::optional<std::int64_t> approximate_in_line(const Line& line, const Value& lookup, std::int64_t lo,
                                                std::int64_t hi) {
    const auto length = static_cast<std::uint64_t>(hi - lo) + 1;
    if (length <= line.cells.size()) {
        return approximate_search([&](std::int64_t k) { return line.at(k); }, lookup, lo, hi, false);
    }
    std::vector<std::pair<std::int64_t, const Value*>> stored;
    for (const auto& [pos, cell] : line.cells) {
        const std::int64_t k = line.position_of(pos);
        if (line.holds(pos) && k >= lo && k <= hi) stored.emplace_back(k, &cell.value);
    }
    std::sort(stored.begin(), stored.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const auto last = static_cast<std::int64_t>(stored.size()) - 1;
    const std::optional<std::int64_t> found = approximate_search(
        [&](std::int64_t i) { return stored[static_cast<std::size_t>(i)].second; }, lookup, 0, last, false);
    if (!found) return std::nullopt;
    return stored[static_cast<std::size_t>(*found)].first;
}

// VLOOKUP searches down the table's first column and reads column first + index - 1, HLOOKUP along its
// first row and reads row first + index - 1; an index below 1 is #VALUE!, one past the table #REF!. The
// search comes first: a value the table does not hold is #N/A whatever the index (VLOOKUP(2, A1, 2) over a
// cell holding 1 is #N/A, and so is VLOOKUP(B1, B1, B1) over a blank, as Excel answers).
Value table_result(const CellMap& cells, const CellRect& table, const Value& lookup, double index,
                   bool approximate, bool vertical) {
    const Line line{cells, vertical ? table.first_col : table.first_row, vertical};
    const std::int64_t lo = vertical ? table.first_row : table.first_col;
    const std::int64_t hi = vertical ? table.last_row : table.last_col;
    std::optional<std::int64_t> found;
    const CellLine whole{vertical, line.fixed, static_cast<std::uint32_t>(lo), static_cast<std::uint32_t>(hi)};
    if (const auto indexed = indexed_search(cells, whole, lookup, approximate, true, false)) {
        if (*indexed) found = **indexed;
    } else {
        found = approximate ? approximate_in_line(line, lookup, lo, hi) : first_equal_in_line(line, lookup, lo, hi);
    }
    if (!found) return Value(ErrorKind::NA);
    if (index < 1) return Value(ErrorKind::Value);
    const std::int64_t target =
        std::int64_t{vertical ? table.first_col : table.first_row} + truncate_to<std::uint32_t>(index) - 1;
    if (target > (vertical ? table.last_col : table.last_row)) return Value(ErrorKind::Ref);
    const auto k = static_cast<std::uint32_t>(*found);
    const auto t = static_cast<std::uint32_t>(target);
    return vertical ? formula_cell_value(cells, k, t) : formula_cell_value(cells, t, k);
}

// A blank to look up is the number 0, as the searches of VLOOKUP, HLOOKUP, MATCH and LOOKUP take it.
Value lookup_value(const FunctionCall& call) {
    Value lookup = eval_formula_expr(call.args[0], call.cells);
    if (lookup.is_empty()) return Value(std::int64_t{0});
    return lookup;
}

// An error value to look up is the answer.
[[gnu::noinline]] Value table_lookup(const FunctionCall& call, bool vertical) {
    const Value lookup = lookup_value(call);
    if (lookup.is(ValueTag::Error)) return lookup;
    const ArgReference table = table_argument(call, 1);
    if (const auto* error = std::get_if<ErrorKind>(&table)) return Value(*error);
    const double index = eval_number(call.args[2], call.cells);
    const bool approximate = call.args.size() < 4 || eval_truthy(call.args[3], call.cells);
    return table_result(call.cells, std::get<CellRect>(table), lookup, index, approximate, vertical);
}

Value vlookup_function(const FunctionCall& call) {
    require_count(call, 3, 4, "VLOOKUP requires 3 or 4 arguments");
    return table_lookup(call, true);
}

Value hlookup_function(const FunctionCall& call) {
    require_count(call, 3, 4, "HLOOKUP requires 3 or 4 arguments");
    return table_lookup(call, false);
}

// A position argument of INDEX: negative is #VALUE!, else truncated (0 stands for the whole row or
// column).
[[gnu::noinline]] std::optional<std::uint32_t> index_position(const FunctionCall& call, std::size_t i) {
    const double x = eval_number(call.args[i], call.cells);
    if (x < 0 && std::trunc(x) != 0) return std::nullopt;
    return truncate_to<std::uint32_t>(x);
}

// Table argument first, then the row and column. A single index picks along a table of one row or one
// column; on a table of several rows and columns it is #REF!.
// Nothing when the table is no reference (INDEX then picks from its value).
[[gnu::noinline]] std::optional<ArgReference> index_reference_of(const FunctionCall& call) {
    require_count(call, 2, 3, "INDEX requires 2 or 3 arguments");
    const std::optional<ArgReference> table = table_reference(call, 0);
    if (!table) return std::nullopt;
    if (const auto* error = std::get_if<ErrorKind>(&*table)) return *error;
    const CellRect& rect = std::get<CellRect>(*table);
    const std::optional<std::uint32_t> first = index_position(call, 1);
    const std::optional<std::uint32_t> second =
        call.args.size() == 3 ? index_position(call, 2) : std::optional<std::uint32_t>(0);
    if (!first || !second) return ErrorKind::Value;
    const std::int64_t height = std::int64_t{rect.last_row} - rect.first_row + 1;
    const std::int64_t width = std::int64_t{rect.last_col} - rect.first_col + 1;
    std::int64_t row = *first;
    std::int64_t col = *second;
    if (call.args.size() == 2 && height == 1) {
        col = row;
        row = width == 1 ? row : 0;
    } else if (call.args.size() == 2 && width == 1) {
        col = 1;
    } else if (call.args.size() == 2) {
        return ErrorKind::Ref;  // one index on a table of several rows and columns names no cell
    }
    if (row > height || col > width) return ErrorKind::Ref;
    CellRect picked = rect;
    if (row > 0) picked.first_row = picked.last_row = static_cast<std::uint32_t>(rect.first_row + row - 1);
    if (col > 0) picked.first_col = picked.last_col = static_cast<std::uint32_t>(rect.first_col + col - 1);
    return picked;
}

// A table that is a value: an error is the answer; an array is a list (one column, as the flat array
// keeps it) and any other value a list of one.
[[gnu::noinline]] Value index_of_value(const FunctionCall& call) {
    ArrayGrid grid = grid_arg(call, 0);
    if (grid.values.size() == 1 && grid.values[0].is(ValueTag::Error)) return std::move(grid.values[0]);
    const std::optional<std::uint32_t> first = index_position(call, 1);
    const std::optional<std::uint32_t> second =
        call.args.size() == 3 ? index_position(call, 2) : std::optional<std::uint32_t>(0);
    if (!first || !second) return Value(ErrorKind::Value);
    std::uint64_t row = *first;
    std::uint64_t col = *second;
    // A single index picks along a one-row or one-column array, as on a range.
    if (call.args.size() == 2 && grid.rows == 1) {
        col = row;
        row = grid.cols == 1 ? row : 0;
    } else if (call.args.size() == 2 && grid.cols == 1) {
        col = 1;
    }
    if (row > grid.rows || col > grid.cols) return Value(ErrorKind::Ref);
    std::vector<Value> picked;
    for (std::uint64_t r = 0; r < grid.rows; ++r) {
        if (row != 0 && r + 1 != row) continue;
        for (std::uint64_t c = 0; c < grid.cols; ++c) {
            if (col == 0 || c + 1 == col) picked.push_back(std::move(grid.at(r, c)));
        }
    }
    return array_result(std::move(picked), col == 0 ? static_cast<std::uint32_t>(grid.cols) : 1);
}

Value index_function(const FunctionCall& call) {
    const std::optional<ArgReference> reference = index_reference_of(call);
    if (!reference) return index_of_value(call);
    return reference_value(*reference, call.cells);
}

// ---- Expanded lists (MATCH, LOOKUP, XLOOKUP, XMATCH) ----

template <typename Matches>
std::optional<std::size_t> first_matching(const std::vector<Value>& list, bool backwards, const Matches& matches) {
    const std::size_t n = list.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t k = backwards ? n - 1 - i : i;
        if (matches(list[k])) return k;
    }
    return std::nullopt;
}

// The first element equal to the lookup value, or with wildcards matching it as a pattern.
std::optional<std::size_t> first_equal(const std::vector<Value>& list, const Value& lookup, bool backwards,
                                       bool wildcards) {
    if (wildcards) {
        if (const std::optional<std::string> pattern = wildcard_pattern(lookup)) {
            return first_matching(list, backwards, [&](const Value& v) { return matches_pattern(v, *pattern); });
        }
    }
    return first_matching(list, backwards, [&](const Value& v) { return formula_values_equal(v, lookup); });
}

// A lookup list as MATCH, XLOOKUP and XMATCH read it: the reference it is (when it is one), its values
// row by row, and whether it is a block of several rows and columns, which is no list.
// A block is several rows and columns, of a range or of an array alike.
struct LookupList {
    std::optional<ArgReference> reference;
    std::vector<Value> values;
    std::size_t rows = 1;
    std::size_t cols = 1;
    bool block = false;
};

LookupList lookup_list(const FormulaExpr& expr, const CellMap& cells) {
    const ArrayContextScope context(true);
    LookupList list{reference_arg(expr, cells), {}};
    // A reference to nothing (#REF! where an edit removed one) is the answer, as the table of VLOOKUP is.
    if (const auto* error = list.reference ? std::get_if<ErrorKind>(&*list.reference) : nullptr) {
        throw ErrorValueAnswer{*error};
    }
    if (const CellRect* rect = list.reference ? std::get_if<CellRect>(&*list.reference) : nullptr) {
        list.values = reference_values(list.reference, expr, cells);
        list.rows = std::size_t{rect->last_row} - rect->first_row + 1;
        list.cols = std::size_t{rect->last_col} - rect->first_col + 1;
    } else if (Value value = eval_formula_expr(expr, cells); value.is(ValueTag::Array)) {
        list.rows = value.array().rows();
        list.cols = value.array().cols;
        list.values = std::move(*std::get<Box<Array>>(value));
    } else {
        list.values.push_back(std::move(value));
    }
    list.block = list.rows > 1 && list.cols > 1;
    return list;
}

// MATCH 1 and LOOKUP over an expanded list: the halving search of a table's column, which Excel runs on
// lists too. MATCH -1 scans from the first element while elements are above the lookup value, so that
// ascending data finds nothing past its first element: an equal element is the one found, else the last
// element passed of the lookup value's kind, other kinds passed over by the order alone, blanks skipped.
// A blank looked up is the number 0 to either search.
std::optional<std::size_t> approximate_in_list(const std::vector<Value>& list, const Value& given, bool descending) {
    const Value lookup = given.is_empty() ? Value(std::int64_t{0}) : given;
    if (!descending) {
        const auto last = static_cast<std::int64_t>(list.size()) - 1;
        const std::optional<std::int64_t> found = approximate_search(
            [&](std::int64_t k) { return &list[static_cast<std::size_t>(k)]; }, lookup, 0, last, false);
        if (!found) return std::nullopt;
        return static_cast<std::size_t>(*found);
    }
    const std::optional<int> kind = formula_order_kind(lookup);
    if (!kind) return std::nullopt;
    std::optional<std::size_t> found;
    for (std::size_t k = 0; k < list.size(); ++k) {
        if (is_blank(&list[k])) continue;  // stepped over, as the searches of a table's column do
        const std::optional<std::strong_ordering> order = order_formula_values(list[k], lookup);
        if (!order || *order < 0) break;
        if (formula_order_kind(list[k]) != kind) continue;
        found = k;
        if (*order == 0) break;
    }
    return found;
}

Value position_result(std::optional<std::size_t> found) {
    if (!found) return Value(ErrorKind::NA);
    return Value(static_cast<std::int64_t>(*found) + 1);
}

// An error value to look up is the answer, before the list is read; a blank is 0 (lookup_value).
Value match_function(const FunctionCall& call) {
    require_count(call, 2, 3, "MATCH requires 2 or 3 arguments");
    const Value lookup = lookup_value(call);
    if (lookup.is(ValueTag::Error)) return lookup;
    if (written_line(call.args[1])) {
        // A list written as one line is no block, and reading it cannot fail: the type comes first.
        const auto type = call.args.size() == 3 ? truncate_to<std::int32_t>(eval_number(call.args[2], call.cells)) : 1;
        if (type >= 0) {
            if (const auto found = indexed_list_search(call.args[1], call.cells, lookup, type > 0, true, false)) {
                return position_result(*found);
            }
        }
        return match_in_list(lookup, lookup_list(call.args[1], call.cells).values, type, false);
    }
    const LookupList list = lookup_list(call.args[1], call.cells);
    const auto type = call.args.size() == 3 ? truncate_to<std::int32_t>(eval_number(call.args[2], call.cells)) : 1;
    return match_in_list(lookup, list.values, type, list.block);
}

// What LOOKUP searches and answers from. A block of several rows and columns is searched along its first
// row when it is wider than tall, else down its first column, and answers from its last row or last
// column; any other list answers from itself. A result range must be a list: a block is #N/A.
struct LookupLines {
    std::vector<Value> keys;
    std::optional<std::vector<Value>> answers;  // none: the keys themselves
};

LookupLines lookup_lines(LookupList list) {
    if (!list.block) return {std::move(list.values), {}};
    const std::size_t rows = list.rows;
    const std::size_t cols = list.cols;
    const bool along_row = cols > rows;
    const std::size_t length = along_row ? cols : rows;
    LookupLines lines{{}, std::vector<Value>{}};
    lines.keys.reserve(length);
    lines.answers->reserve(length);
    // The values are row by row; in a block the first and the last line never share a cell.
    for (std::size_t k = 0; k < length; ++k) {
        lines.keys.push_back(std::move(list.values[along_row ? k : k * cols]));
        lines.answers->push_back(std::move(list.values[along_row ? (rows - 1) * cols + k : k * cols + cols - 1]));
    }
    return lines;
}

Value lookup_function(const FunctionCall& call) {
    require_count(call, 2, 3, "LOOKUP requires 2 or 3 arguments");
    const Value lookup = lookup_value(call);
    if (lookup.is(ValueTag::Error)) return lookup;
    LookupLines lines = lookup_lines(lookup_list(call.args[1], call.cells));
    if (call.args.size() == 3) {
        LookupList results = lookup_list(call.args[2], call.cells);
        if (results.block) return Value(ErrorKind::NA);
        lines.answers = std::move(results.values);
    }
    std::vector<Value>& source = lines.answers ? *lines.answers : lines.keys;
    const std::optional<std::size_t> found = approximate_in_list(lines.keys, lookup, false);
    if (!found || *found >= source.size()) return Value(ErrorKind::NA);
    return std::move(source[*found]);
}

// XLOOKUP and XMATCH modes -1 and 1: the largest element not above (or the smallest not below) the
// lookup value in the comparison order, of its kind; among equal ones the earliest in list order. The
// search direction plays no part.
std::optional<std::size_t> nearest_bounded(const std::vector<Value>& list, const Value& lookup, bool not_above) {
    const std::optional<int> kind = formula_order_kind(lookup);
    if (!kind) return std::nullopt;
    std::optional<std::size_t> best;
    for (std::size_t k = 0; k < list.size(); ++k) {
        if (formula_order_kind(list[k]) != kind) continue;
        const std::optional<std::strong_ordering> to_lookup = order_formula_values(list[k], lookup);
        if (!to_lookup || !(not_above ? *to_lookup <= 0 : *to_lookup >= 0)) continue;
        if (best) {
            const std::optional<std::strong_ordering> to_best = order_formula_values(list[k], list[*best]);
            if (!to_best || !(not_above ? *to_best > 0 : *to_best < 0)) continue;
        }
        best = k;
    }
    return best;
}

// The search shared by XLOOKUP and XMATCH, once every argument has been evaluated.
[[gnu::noinline]] std::optional<std::size_t> x_search(const Value& lookup,
                                                      const std::vector<Value>& list, std::int32_t mode,
                                                      std::int32_t search_mode) {
    // Only mode 2 reads wildcards; mode 0 takes "*" and "?" as they stand.
    if (mode == 0 || mode == 2) return first_equal(list, lookup, search_mode == -1, mode == 2);
    if (mode == -1 || mode == 1) return nearest_bounded(list, lookup, mode == -1);
    answer_error(ErrorKind::Value);  // no such match mode
}

// x_search over the list argument expr, through the pass's index where it is written as one line (and
// then read only where the index cannot answer: list.values is empty until then).
std::optional<std::size_t> list_search(const FormulaExpr& expr, const CellMap& cells, LookupList& list,
                                       const Value& lookup, std::int32_t mode, std::int32_t search_mode) {
    const std::optional<CellLine> line = written_line(expr);
    if (!line) return x_search(lookup, list.values, mode, search_mode);
    // A binary search mode answers as Excel's halving does on unsorted data, which an index would not.
    if ((mode == 0 || mode == 2) && (search_mode == 1 || search_mode == -1)) {
        if (const auto found = indexed_list_search(expr, cells, lookup, false, mode == 2, search_mode == -1)) {
            return *found;
        }
    }
    list.values = reference_values(list.reference, expr, cells);
    return x_search(lookup, list.values, mode, search_mode);
}

[[gnu::noinline]] std::int32_t optional_i32(const FunctionCall& call, std::size_t index, std::int32_t absent) {
    if (call.args.size() <= index) return absent;
    return truncate_to<std::int32_t>(eval_number(call.args[index], call.cells));
}

// What XLOOKUP gives: a value, or the part of its return range that matches (a row of it, or a column
// when the lookup list is one row of several cells). An error value to look up is the answer.
[[gnu::noinline]] std::variant<Value, ArgReference> xlookup_outcome(const FunctionCall& call) {
    require_count(call, 3, 6, "XLOOKUP requires 3 to 6 arguments");
    Value lookup = eval_formula_expr(call.args[0], call.cells);
    if (lookup.is(ValueTag::Error)) return lookup;
    // A list written as one line is read only where its index cannot answer.
    const bool keys_written = written_line(call.args[1]).has_value();
    LookupList keys = keys_written ? LookupList{reference_arg(call.args[1], call.cells), {}}
                                   : lookup_list(call.args[1], call.cells);
    const std::optional<ArgReference> returns_reference = reference_arg(call.args[2], call.cells);
    std::vector<Value> returns;
    if (!returns_reference) returns = expand_arg_values(call.args[2], call.cells);
    std::optional<Value> if_not_found;
    if (call.args.size() >= 4) if_not_found = eval_formula_expr(call.args[3], call.cells);
    const std::int32_t mode = optional_i32(call, 4, 0);
    const std::int32_t search_mode = optional_i32(call, 5, 1);
    if (keys.block) return Value(ErrorKind::Value);  // the keys must be one row or one column
    const std::optional<std::size_t> found = list_search(call.args[1], call.cells, keys, lookup, mode, search_mode);
    if (!found) return if_not_found ? std::move(*if_not_found) : Value(ErrorKind::NA);
    // A return list too short for the position found does not match the lookup list: #VALUE!.
    if (!returns_reference) return *found < returns.size() ? std::move(returns[*found]) : Value(ErrorKind::Value);
    if (const auto* error = std::get_if<ErrorKind>(&*returns_reference)) return Value(*error);
    const CellRect& from = std::get<CellRect>(*returns_reference);
    const CellRect* keys_rect = keys.reference ? std::get_if<CellRect>(&*keys.reference) : nullptr;
    const bool along_row = keys_rect != nullptr && keys_rect->first_row == keys_rect->last_row &&
                           keys_rect->first_col != keys_rect->last_col;
    const std::uint64_t span = along_row ? std::uint64_t{from.last_col} - from.first_col
                                         : std::uint64_t{from.last_row} - from.first_row;
    if (*found > span) return Value(ErrorKind::Value);
    CellRect picked = from;
    const auto offset = static_cast<std::uint32_t>(*found);
    if (along_row) {
        picked.first_col = picked.last_col = from.first_col + offset;
    } else {
        picked.first_row = picked.last_row = from.first_row + offset;
    }
    return ArgReference(picked);
}

// Where one value is needed, a matching row of several cells is the array of their values.
Value xlookup_function(const FunctionCall& call) {
    std::variant<Value, ArgReference> outcome = xlookup_outcome(call);
    if (auto* value = std::get_if<Value>(&outcome)) return std::move(*value);
    const ArgReference& reference = std::get<ArgReference>(outcome);
    if (const auto* error = std::get_if<ErrorKind>(&reference)) return Value(*error);
    return reference_value(reference, call.cells);
}

Value xmatch_function(const FunctionCall& call) {
    require_count(call, 2, 4, "XMATCH requires 2 to 4 arguments");
    const Value lookup = eval_formula_expr(call.args[0], call.cells);
    if (lookup.is(ValueTag::Error)) return lookup;
    const bool written = written_line(call.args[1]).has_value();
    LookupList list = written ? LookupList{reference_arg(call.args[1], call.cells), {}}
                              : lookup_list(call.args[1], call.cells);
    const std::int32_t mode = optional_i32(call, 2, 0);
    const std::int32_t search_mode = optional_i32(call, 3, 1);
    if (list.block) return Value(ErrorKind::Value);  // the list must be one row or one column
    return position_result(list_search(call.args[1], call.cells, list, lookup, mode, search_mode));
}

// Only the chosen argument is evaluated; its result, failure included, is the call's.
Value choose_function(const FunctionCall& call) {
    if (call.args.size() < 2) fail_message("CHOOSE requires at least 2 arguments");
    const double number = eval_number(call.args[0], call.cells);
    const auto index = truncate_to<std::uint64_t>(number);
    if (number < 1 || index >= call.args.size()) return Value(ErrorKind::Value);
    return eval_formula_expr(call.args[index], call.cells);
}

}  // namespace

Value match_in_list(const Value& lookup, const std::vector<Value>& list, std::int32_t type, bool block) {
    if (block) return Value(ErrorKind::NA);
    if (type == 0) return position_result(first_equal(list, lookup, false, true));
    // Any other type counts by its sign, as Excel reads it.
    return position_result(approximate_in_list(list, lookup, type < 0));
}

std::optional<ArgReference> index_reference(const FunctionCall& call) { return index_reference_of(call); }

std::optional<ArgReference> xlookup_reference(const FunctionCall& call) {
    std::variant<Value, ArgReference> outcome = xlookup_outcome(call);
    if (auto* reference = std::get_if<ArgReference>(&outcome)) return *reference;
    return std::nullopt;
}

std::span<const FunctionEntry> lookup_functions() {
    static constexpr FunctionEntry entries[] = {
        {"CHOOSE", choose_function}, {"HLOOKUP", hlookup_function}, {"INDEX", index_function},
        {"LOOKUP", lookup_function}, {"MATCH", match_function},     {"VLOOKUP", vlookup_function},
        {"XLOOKUP", xlookup_function}, {"XMATCH", xmatch_function},
    };
    return entries;
}

}  // namespace vantrel
