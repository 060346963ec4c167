// The WorksheetFunction subset VBA reaches directly on Values, and Format's number and text engines. Values that do
// not convert inside lists are skipped; an answer that would be an error value is run-time error 1004.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "formula/convert.h"
#include "formula/criteria.h"
#include "formula/logarithm.h"
#include "formula/match_list.h"
#include "formula/number_format.h"
#include "types/ascii.h"
#include "types/failure.h"
#include "types/vba_array.h"
#include "types/number_text.h"
#include "types/unicode.h"
#include "vm/vba_builtins.h"
#include "vm/vba_ops.h"
#include "vm/vba_values.h"

namespace vantrel {
namespace {

// The arguments with each Array or VbaArray opened one level deep, as borrowed values.
std::vector<const Value*> flatten_vba_builtin_args(VbaArgs args) {
    std::vector<const Value*> out;
    for (const Value& arg : args) {
        if (arg.is(ValueTag::Array)) {
            for (const Value& item : arg.array()) out.push_back(&item);
        } else if (arg.is(ValueTag::VbaArray)) {
            for (const Value& item : arg.vba_array().elements) out.push_back(&item);
        } else {
            out.push_back(&arg);
        }
    }
    return out;
}

// A value inside a list as a number: Booleans as 1 or 0, anything that does not convert skipped.
std::optional<double> list_number(const Value& value) {
    if (value.is(ValueTag::Boolean)) return value.boolean() ? 1.0 : 0.0;
    switch (value.tag()) {
        case ValueTag::Integer: return static_cast<double>(value.integer());
        case ValueTag::Float: return value.number();
        case ValueTag::Date: return value.date_serial();
        case ValueTag::Empty: return 0.0;
        case ValueTag::Str: return parse_vba_number_text(value.text());
        default: return std::nullopt;
    }
}

// WorksheetFunction.F fails with run-time error 1004 where the worksheet function's answer is an error
// value (Application.F, which hands the error value back, is no form a macro can use here).
[[noreturn]] void unable_to_get(std::string_view name) {
    fail("Unable to get the {} property of the WorksheetFunction class", name);
}

Value worksheet_answer(Value answer, std::string_view name) {
    if (answer.is(ValueTag::Error)) unable_to_get(name);
    return answer;
}

// A computed number as the worksheet answers it: a result past the largest Double or with no value (the
// square root of a negative number) is #NUM! there, so a failure here.
Value worksheet_number(double x, std::string_view name) {
    if (!std::isfinite(x)) [[unlikely]] unable_to_get(name);
    return vba_number_result(x);
}

// The numbers of the lists; an error value among them is the answer of the aggregate, so a failure.
std::vector<double> wsf_collect_numbers(VbaArgs args, std::string_view name) {
    std::vector<double> numbers;
    for (const Value* value : flatten_vba_builtin_args(args)) {
        if (value->is(ValueTag::Error)) unable_to_get(name);
        if (const std::optional<double> n = list_number(*value)) numbers.push_back(*n);
    }
    return numbers;
}

// A scalar argument: Booleans as 1 or 0, anything else through the VBA conversion and its failure.
double scalar_number(const Value& value) {
    if (value.is(ValueTag::Boolean)) return value.boolean() ? 1.0 : 0.0;
    return vba_value_to_f64(value);
}

double sum_of(const std::vector<double>& numbers) {
    double total = -0.0;
    for (const double x : numbers) total += x;
    return total;
}

Value wsf_sum(VbaRun&, VbaArgs args) { return worksheet_number(sum_of(wsf_collect_numbers(args, "Sum")), "Sum"); }

template <bool Max>
Value wsf_extreme(VbaRun&, VbaArgs args) {
    const std::vector<double> numbers = wsf_collect_numbers(args, Max ? "Max" : "Min");
    if (numbers.empty()) {
        if (Max) fail("WorksheetFunction.Max: no values");
        fail("WorksheetFunction.Min: no values");
    }
    std::optional<double> best;
    for (const double x : numbers) {
        if (std::isnan(x)) continue;
        if (!best || (Max ? x > *best : x < *best)) best = x;
    }
    return worksheet_number(best.value_or(std::numeric_limits<double>::quiet_NaN()), Max ? "Max" : "Min");
}

Value wsf_average(VbaRun&, VbaArgs args) {
    const std::vector<double> numbers = wsf_collect_numbers(args, "Average");
    if (numbers.empty()) fail("WorksheetFunction.Average: no values");
    return worksheet_number(sum_of(numbers) / static_cast<double>(numbers.size()), "Average");
}

template <typename Test>
Value count_where(VbaArgs args, Test test) {
    std::int64_t count = 0;
    for (const Value* value : flatten_vba_builtin_args(args)) count += test(*value) ? 1 : 0;
    return Value(count);
}

Value wsf_count(VbaRun&, VbaArgs args) {
    return count_where(args, [](const Value& v) { return v.is(ValueTag::Integer) || v.is(ValueTag::Float); });
}

Value wsf_counta(VbaRun&, VbaArgs args) {
    return count_where(args, [](const Value& v) { return !v.is(ValueTag::Empty); });
}

Value wsf_countblank(VbaRun&, VbaArgs args) {
    return count_where(args, [](const Value& v) { return v.is(ValueTag::Empty); });
}

// The criteria functions read their criteria by the worksheet's own rules, so that CountIf(r, "?a*") in a
// macro counts what =COUNTIF(...) counts. Each (list, criterion) pair selects positions of the flattened
// lists; the lists of the IFS forms must have one size, as the worksheet's ranges must have one shape.
struct CriteriaList {
    std::vector<const Value*> values;
    Criterion criterion;
};

std::vector<CriteriaList> criteria_lists(VbaArgs args, std::size_t first, std::string_view name) {
    std::vector<CriteriaList> lists;
    for (std::size_t i = first; i + 1 < args.size(); i += 2) {
        if (args[i + 1].is(ValueTag::Error)) unable_to_get(name);  // the error value is the worksheet's answer
        lists.push_back({flatten_vba_builtin_args(args.slice(i, 1)), parse_criterion(args[i + 1])});
    }
    return lists;
}

bool all_match(const std::vector<CriteriaList>& lists, std::size_t i) {
    for (const CriteriaList& list : lists) {
        if (i >= list.values.size() || !criterion_matches(*list.values[i], list.criterion)) return false;
    }
    return true;
}

// The positions every pair selects, counted (no target) or with the numbers of the target list at them
// summed; an error value at a selected position of the target is the worksheet's answer.
struct Selected {
    std::int64_t count = 0;
    double total = -0.0;
};

Selected select_positions(const std::vector<CriteriaList>& lists, const std::vector<const Value*>* target,
                          std::string_view name) {
    Selected out;
    const std::size_t size = target != nullptr ? target->size() : lists.front().values.size();
    for (std::size_t i = 0; i < size; ++i) {
        if (!all_match(lists, i)) continue;
        if (target == nullptr) {
            ++out.count;
            continue;
        }
        const Value& value = *(*target)[i];
        if (value.is(ValueTag::Error)) unable_to_get(name);
        if (const std::optional<double> n = stored_number(value)) {
            out.total += *n;
            ++out.count;
        }
    }
    return out;
}

void require_one_size(const std::vector<CriteriaList>& lists, std::size_t size, std::string_view name) {
    for (const CriteriaList& list : lists) {
        if (list.values.size() != size) unable_to_get(name);
    }
}

// CountIf, SumIf and AverageIf: range, criterion, then the list summed or averaged (the range itself
// without one).
template <int Kind>  // 0 CountIf, 1 SumIf, 2 AverageIf
Value wsf_if(VbaRun&, VbaArgs args) {
    static constexpr std::string_view kNames[] = {"CountIf", "SumIf", "AverageIf"};
    static constexpr std::string_view kArity[] = {"WorksheetFunction.CountIf requires 2 arguments",
                                                  "WorksheetFunction.SumIf requires at least 2 arguments",
                                                  "WorksheetFunction.AverageIf requires at least 2 arguments"};
    need_args(args, 2, kArity[Kind]);
    const std::string_view name = kNames[Kind];
    const std::vector<CriteriaList> lists = criteria_lists(args, 0, name);
    if (Kind == 0) return Value(select_positions(lists, nullptr, name).count);
    const std::vector<const Value*> target = args.size() > 2 ? flatten_vba_builtin_args(args.slice(2, 1))
                                                              : lists.front().values;
    const Selected selected = select_positions(lists, &target, name);
    if (Kind == 1) return worksheet_number(selected.total, name);
    if (selected.count == 0) unable_to_get(name);
    return worksheet_number(selected.total / static_cast<double>(selected.count), name);
}

// CountIfs takes pairs only; SumIfs and AverageIfs the list summed or averaged, then the pairs.
template <int Kind>
Value wsf_ifs(VbaRun&, VbaArgs args) {
    static constexpr std::string_view kNames[] = {"CountIfs", "SumIfs", "AverageIfs"};
    const std::string_view name = kNames[Kind];
    const std::size_t first = Kind == 0 ? 0 : 1;
    if (args.size() < first + 2 || (args.size() - first) % 2 != 0) {
        fail("WorksheetFunction.{} takes its ranges and criteria in pairs", name);
    }
    const std::vector<CriteriaList> lists = criteria_lists(args, first, name);
    if (Kind == 0) {
        require_one_size(lists, lists.front().values.size(), name);
        return Value(select_positions(lists, nullptr, name).count);
    }
    const std::vector<const Value*> target = flatten_vba_builtin_args(args.slice(0, 1));
    require_one_size(lists, target.size(), name);
    const Selected selected = select_positions(lists, &target, name);
    if (Kind == 1) return worksheet_number(selected.total, name);
    if (selected.count == 0) unable_to_get(name);
    return worksheet_number(selected.total / static_cast<double>(selected.count), name);
}

// The rows and columns Match and Index see in an argument: a two-dimensional array (a range's values) as
// it is, a one-dimensional array or a list as one row, any other value as one cell.
struct Grid {
    std::vector<const Value*> cells;  // row by row
    std::size_t rows = 1;
    std::size_t cols = 1;
    bool two_dimensional = false;
};

std::optional<Grid> grid_of(const Value& value) {
    Grid grid;
    if (value.is(ValueTag::Array)) {
        for (const Value& item : value.array()) grid.cells.push_back(&item);
    } else if (value.is(ValueTag::VbaArray)) {
        for (const Value& item : value.vba_array().elements) grid.cells.push_back(&item);
    } else {
        grid.cells.push_back(&value);
    }
    grid.cols = grid.cells.size();
    if (value.is(ValueTag::VbaArray)) {
        const std::vector<ArrayBound>& bounds = value.vba_array().bounds;
        if (bounds.size() > 2) return std::nullopt;
        if (bounds.size() == 2) {
            grid.rows = static_cast<std::size_t>(array_bound_len(bounds[0]));
            grid.cols = static_cast<std::size_t>(array_bound_len(bounds[1]));
            grid.two_dimensional = true;
        }
    }
    return grid;
}

// An index of Index or a match type: truncated toward zero as the worksheet reads it; nothing for a
// negative index or NaN.
std::optional<std::uint64_t> index_arg(const Value& value) {
    const double x = std::trunc(scalar_number(value));
    if (!(x >= 0)) return std::nullopt;
    return vba_count(x);
}

// Match(value, list, [type]): type 1 (the default) the last element not above the value in a list sorted
// ascending, -1 not below it in a list sorted descending, 0 the first equal one; as the worksheet MATCH.
Value wsf_match(VbaRun&, VbaArgs args) {
    need_args(args, 2, "Match: requires at least 2 arguments");
    const std::optional<Grid> grid = grid_of(args[1]);
    if (!grid) unable_to_get("Match");
    std::vector<Value> list;
    list.reserve(grid->cells.size());
    for (const Value* cell : grid->cells) list.push_back(*cell);
    const double type = args.size() > 2 ? std::trunc(scalar_number(args[2])) : 1.0;
    const auto clamped = static_cast<std::int32_t>(std::clamp(std::isnan(type) ? 0.0 : type, -2.0, 2.0));
    const bool block = grid->rows > 1 && grid->cols > 1;  // no list: #N/A, so error 1004
    return worksheet_answer(match_in_list(args[0], list, clamped, block), "Match");
}

// Copies of the cells of a grid picked by row [first_row, last_row) and column [first_col, last_col),
// 1-based: one row as a one-dimensional array, anything else as a two-dimensional one.
Value grid_part(const Grid& grid, std::size_t first_row, std::size_t last_row, std::size_t first_col,
                std::size_t last_col, bool one_row) {
    VbaArray part;
    const auto count = [](std::size_t n) { return ArrayBound{1, static_cast<std::int64_t>(n)}; };
    if (one_row) {
        part.bounds = {count(last_col - first_col)};
    } else {
        part.bounds = {count(last_row - first_row), count(last_col - first_col)};
    }
    for (std::size_t r = first_row; r < last_row; ++r) {
        for (std::size_t c = first_col; c < last_col; ++c) part.elements.push_back(*grid.cells[r * grid.cols + c]);
    }
    return Value(std::move(part));
}

// Index(array, row, [column], [area]) as the worksheet INDEX: a one-row array takes a single index as its
// column and a one-column one as its row; on a wider two-dimensional array a single index, or a column of
// 0, picks a whole row, and a row of 0 a whole column. #REF! beyond the array, #VALUE! for a negative
// index, as the worksheet answers (which WorksheetFunction turns into a failure).
Value index_answer(VbaArgs args) {
    const std::optional<Grid> found = grid_of(args[0]);
    if (!found) return Value(ErrorKind::Ref);
    const Grid& grid = *found;
    std::optional<std::uint64_t> row = index_arg(args[1]);
    std::optional<std::uint64_t> col = args.size() > 2 ? index_arg(args[2]) : std::optional<std::uint64_t>(0);
    if (!row || !col) return Value(ErrorKind::Value);
    // An array is one area: an area number other than 1 names none.
    if (args.size() > 3 && index_arg(args[3]) != std::optional<std::uint64_t>(1)) return Value(ErrorKind::Ref);
    if (args.size() < 3) {
        if (grid.rows == 1) {
            col = row;  // a single index along a row is its column
            row = 1;
        } else if (grid.cols == 1) {
            col = 1;
        }
    } else if (!grid.two_dimensional && *row == 0) {
        row = 1;
    }
    if (*row > grid.rows || *col > grid.cols) return Value(ErrorKind::Ref);
    const std::size_t r = static_cast<std::size_t>(*row);
    const std::size_t c = static_cast<std::size_t>(*col);
    if (r > 0 && c > 0) return *grid.cells[(r - 1) * grid.cols + (c - 1)];
    const bool one_row = r > 0 || !grid.two_dimensional;
    return grid_part(grid, r > 0 ? r - 1 : 0, r > 0 ? r : grid.rows, c > 0 ? c - 1 : 0, c > 0 ? c : grid.cols, one_row);
}

Value wsf_index(VbaRun&, VbaArgs args) {
    need_args(args, 2, "Index: requires at least 2 arguments");
    return worksheet_answer(index_answer(args), "Index");
}

constexpr VbaUnaryMath kAbs{"Abs: no arg", scalar_number, [](double x) { return std::fabs(x); }, true};

Value wsf_sqrt(VbaRun&, VbaArgs args) {
    need_args(args, 1, "Sqrt: no arg");
    const double root = std::sqrt(scalar_number(args[0]));
    if (!std::isfinite(root)) unable_to_get("Sqrt");
    return Value(root);  // a Double, also where it is whole
}

// Base 10 unless a base is given, computed as the worksheet LOG computes it, and a failure where the
// logarithm has no value (a number or base not above 0, a base of 1), where LOG gives #NUM!.
Value wsf_log(VbaRun&, VbaArgs args) {
    need_args(args, 1, "Log: no arg");
    const double x = scalar_number(args[0]);
    const double base = args.size() > 1 ? scalar_number(args[1]) : 10.0;
    if (!(x > 0) || !(base > 0) || base == 1) unable_to_get("Log");
    return Value(log_to_base(x, base));
}

Value wsf_power(VbaRun&, VbaArgs args) {
    need_args(args, 2, "Power requires 2 arguments");
    const double x = scalar_number(args[0]);
    return worksheet_number(std::pow(x, scalar_number(args[1])), "Power");
}

// Ties away from zero, unlike VBA's own Round.
Value wsf_round(VbaRun&, VbaArgs args) {
    need_args(args, 1, "WorksheetFunction.Round requires arguments");
    const double x = scalar_number(args[0]);
    const double digits = vba_round_digits(args.size() > 1 ? scalar_number(args[1]) : 0.0);
    return worksheet_number(vba_round_decimals(x, digits, false), "Round");
}

constexpr VbaBuiltin kWorksheetFunctions[] = {
    {"sum", wsf_sum, 0, 30},
    {"max", wsf_extreme<true>, 0, 30},
    {"min", wsf_extreme<false>, 0, 30},
    {"average", wsf_average, 0, 30},
    {"count", wsf_count, 0, 30},
    {"counta", wsf_counta, 0, 30},
    {"countblank", wsf_countblank, 0, 30},
    {"countif", wsf_if<0>, 2, 2},
    {"sumif", wsf_if<1>, 2, 3},
    {"averageif", wsf_if<2>, 2, 3},
    {"countifs", wsf_ifs<0>, 2, 254},
    {"sumifs", wsf_ifs<1>, 3, 255},
    {"averageifs", wsf_ifs<2>, 3, 255},
    {"match", wsf_match, 2, 3},
    {"index", wsf_index, 2, 4},
    {"abs", vba_unary_math<kAbs>, 1, 1},
    {"sqrt", wsf_sqrt, 1, 1},
    {"log", wsf_log, 1, 2},
    {"power", wsf_power, 2, 2},
    {"round", wsf_round, 1, 2},
};

bool is_general(std::string_view pattern) {
    if (pattern.empty()) return true;
    return equal_ignoring_ascii_case(pattern, "general") || equal_ignoring_ascii_case(pattern, "general number");
}

// The section of a pattern up to the first ";" outside quotes and escapes, or the one after it.
std::string_view pattern_section(std::string_view pattern, bool second) {
    std::size_t from = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '"') {
            i = pattern.find('"', i + 1);
            if (i == std::string_view::npos) break;
        } else if (pattern[i] == '\\') {
            ++i;
        } else if (pattern[i] == ';') {
            if (!second) return pattern.substr(0, i);
            if (from != 0) return pattern.substr(from, i - from);
            from = i + 1;
        }
    }
    if (!second) return pattern;
    return from == 0 ? std::string_view() : pattern.substr(from);
}

// A pattern for texts: its first section holds a character placeholder (@ or &) or a text flag (<, > or !)
// outside quotes and escapes.
bool is_text_pattern(std::string_view pattern) {
    const std::string_view first = pattern_section(pattern, false);
    for (std::size_t i = 0; i < first.size(); ++i) {
        if (first[i] == '"') {
            i = first.find('"', i + 1);
            if (i == std::string_view::npos) return false;
        } else if (first[i] == '\\') {
            ++i;
        } else if (std::string_view("@&<>!").find(first[i]) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// VBA's text formats: "@" shows a character or a space, "&" a character or nothing, filled from the right
// unless "!" fills them from the left; "<" and ">" show the text in lower or upper case; anything else, quoted
// or after a backslash, stands as it is. Characters beyond the placeholders go before the first one (after the last
// with "!"): nothing of the text is lost. A second section is for an empty text.
std::string vba_format_text(std::string_view text, std::string_view pattern) {
    std::string_view section = pattern_section(pattern, false);
    if (text.empty() && !pattern_section(pattern, true).empty()) section = pattern_section(pattern, true);
    struct Piece {
        std::string literal;
        char placeholder = 0;  // '@' or '&'; 0 for a literal
    };
    std::vector<Piece> pieces;
    bool left_to_right = false;
    int case_change = 0;  // -1 lower, 1 upper
    std::size_t placeholders = 0;
    for (std::size_t i = 0; i < section.size();) {
        const char c = section[i];
        if (c == '"') {
            std::size_t close = section.find('"', i + 1);
            if (close == std::string_view::npos) close = section.size();
            pieces.push_back({std::string(section.substr(i + 1, close - i - 1))});
            i = close + 1;
        } else if (c == '\\' && i + 1 < section.size()) {
            std::size_t next = i + 1;
            next_code_point(section, next);
            pieces.push_back({std::string(section.substr(i + 1, next - i - 1))});
            i = next;
        } else if (c == '@' || c == '&') {
            pieces.push_back({{}, c});
            ++placeholders;
            ++i;
        } else if (c == '<' || c == '>') {
            case_change = c == '<' ? -1 : 1;
            ++i;
        } else if (c == '!') {
            left_to_right = true;
            ++i;
        } else {
            std::size_t next = i;
            next_code_point(section, next);
            pieces.push_back({std::string(section.substr(i, next - i))});
            i = next;
        }
    }
    const std::string cased = case_change < 0 ? to_lower(text) : case_change > 0 ? to_upper(text) : std::string(text);
    if (placeholders == 0) {
        std::string out;
        for (const Piece& piece : pieces) out += piece.literal;
        return out + cased;
    }
    // The characters each placeholder takes, in the order the placeholders stand.
    std::vector<std::string> chars;
    for (std::size_t i = 0; i < cased.size();) {
        const std::size_t start = i;
        next_code_point(cased, i);
        chars.emplace_back(cased.substr(start, i - start));
    }
    const std::size_t n = chars.size();
    std::string out;
    std::size_t slot = 0;
    for (const Piece& piece : pieces) {
        if (piece.placeholder == 0) {
            out += piece.literal;
            continue;
        }
        // Right to left, the last placeholder takes the last character; left to right, the first the first.
        const auto place = static_cast<std::int64_t>(slot);
        const std::int64_t at = left_to_right ? place : place - static_cast<std::int64_t>(placeholders) +
                                                            static_cast<std::int64_t>(n);
        if (!left_to_right && slot == 0) {
            for (std::int64_t k = 0; k < at; ++k) out += chars[static_cast<std::size_t>(k)];
        }
        if (at >= 0 && static_cast<std::size_t>(at) < n) {
            out += chars[static_cast<std::size_t>(at)];
        } else if (piece.placeholder == '@') {
            out += ' ';
        }
        if (left_to_right && slot + 1 == placeholders) {
            for (std::size_t k = placeholders; k < n; ++k) out += chars[k];
        }
        ++slot;
    }
    return out;
}

}  // namespace

std::span<const VbaBuiltin> vba_worksheet_functions() { return kWorksheetFunctions; }

// A number, a date, a Boolean or a text that reads as a number is laid out by the pattern as VBA does (half away
// from zero, literals in place, percent, sections, dates and times); other values keep their text.
std::string vba_format_number(const Value& value, std::string_view pattern) {
    if (is_general(pattern)) return vba_value_to_string(value);
    if (is_text_pattern(pattern)) return vba_format_text(vba_value_to_string(value), pattern);
    FormatNumber number;
    if (value.is(ValueTag::Integer)) {
        number.exact = value.integer();  // every digit, beyond what a float holds
    } else if (value.is(ValueTag::Float)) {
        number.value = value.number();
    } else if (value.is(ValueTag::Date) && value.date_has_time()) {
        number.value = value.date_serial();
    } else if (value.is(ValueTag::Date)) {
        number.exact = value.date();
    } else if (value.is(ValueTag::Boolean)) {
        number.exact = value.boolean() ? -1 : 0;  // a pattern lays a Boolean out as its number
    } else if (const auto parsed =
                   value.is(ValueTag::Str) ? parse_vba_number_text(trim_white_space(value.text())) : std::nullopt) {
        number.value = *parsed;
    } else {
        return vba_value_to_string(value);
    }
    std::optional<std::string> text = format_number_pattern(number, pattern, "Format", SIZE_MAX, true);
    if (!text) fail("Invalid procedure call or argument");
    return std::move(*text);
}

}  // namespace vantrel
