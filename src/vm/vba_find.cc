// Cells.Find over the active sheet: each stored cell's text matched against What (with Excel's
// wildcards), the first match after the After cell in the search order winning. An argument value it
// cannot honour is an error, never ignored.
#include <optional>
#include <string>
#include <string_view>

#include "formula/number_format.h"
#include "parser/vba_constants.h"
#include "types/failure.h"
#include "types/unicode.h"
#include "vm/cell_window.h"
#include "vm/style_edits.h"
#include "vm/vba_interp.h"
#include "vm/vba_values.h"

namespace vantrel {
namespace {

// Omitted arguments take the values of a fresh Excel session (Excel would carry the previous call's
// LookIn, LookAt, SearchOrder and MatchByte over; nothing is carried here). A value outside these is
// run-time error 1004 naming the argument.
struct FindSettings {
    std::string what;
    bool formulas = true;  // LookIn: the formula text (or constant) rather than the value shown
    bool whole = false;    // LookAt
    bool by_columns = false;
    bool previous = false;
    bool match_case = false;
    CellPos after{1, 1};
};

const ExprPtr& option(const VbaExpr::CellsFind& find, FindOption which) {
    return find.options[static_cast<std::size_t>(which)];
}

// A numeric argument that must be one of two constants: the first or the second gives false or true.
std::optional<bool> eval_choice(VbaRun& run, const VbaExpr::CellsFind& find, FindOption which,
                                std::string_view name, std::int64_t first, std::int64_t second) {
    const ExprPtr& expr = option(find, which);
    if (!expr) return std::nullopt;
    const std::int64_t value = vba_round_to_integer(eval_vba_expr(run, *expr));
    if (value != first && value != second) fail("Cells.Find: {}:={} is not supported", name, value);
    return value == second;
}

bool eval_flag(VbaRun& run, const VbaExpr::CellsFind& find, FindOption which) {
    const ExprPtr& expr = option(find, which);
    return expr && vba_is_truthy(eval_vba_expr(run, *expr));
}

std::string eval_what(VbaRun& run, const VbaExpr& expr) {
    const Value what = eval_vba_expr(run, expr);
    switch (what.tag()) {
        case ValueTag::Null: fail("Invalid use of Null");
        case ValueTag::Array: case ValueTag::VbaArray: case ValueTag::Record: fail("Type mismatch");
        // VBA writes a date by the system's locale, which decides what a date search meets.
        case ValueTag::Date: fail("Cells.Find: What:= a Date is not supported; search for its text");
        default: break;
    }
    std::string text = vba_value_to_string(what);
    if (text.empty()) fail("Cells.Find: What:= is missing or empty");
    return text;
}

// Arguments in the order written in the call's signature: What, After, LookIn, LookAt, SearchOrder,
// SearchDirection, MatchCase, MatchByte, SearchFormat.
FindSettings eval_find_settings(VbaRun& run, const VbaExpr::CellsFind& find) {
    FindSettings settings;
    settings.what = eval_what(run, *find.what);
    if (const ExprPtr& row = option(find, FindOption::AfterRow)) {
        settings.after.row = eval_vba_cells_index(run, *row, "row");
        settings.after.col = eval_vba_cells_index(run, *option(find, FindOption::AfterCol), "col");
        check_cell_in_grid(settings.after.row, settings.after.col);
    }
    settings.formulas = !eval_choice(run, find, FindOption::LookIn, "LookIn", kXlFormulas, kXlValues).value_or(false);
    settings.whole = eval_choice(run, find, FindOption::LookAt, "LookAt", kXlPart, kXlWhole).value_or(false);
    settings.by_columns =
        eval_choice(run, find, FindOption::SearchOrder, "SearchOrder", kXlByRows, kXlByColumns).value_or(false);
    settings.previous =
        eval_choice(run, find, FindOption::SearchDirection, "SearchDirection", kXlNext, kXlPrevious).value_or(false);
    settings.match_case = eval_flag(run, find, FindOption::MatchCase);
    // MatchByte only tells double-byte characters from their single-byte forms; SearchFormat searches
    // by Application.FindFormat. Neither is modelled.
    if (eval_flag(run, find, FindOption::MatchByte)) fail("Cells.Find: MatchByte:=True is not supported");
    if (eval_flag(run, find, FindOption::SearchFormat)) fail("Cells.Find: SearchFormat:=True is not supported");
    return settings;
}

// The text Find reads in a cell: the formula, or the constant as typed, for LookIn:=xlFormulas; the
// value as the cell's number format shows it for xlValues.
std::string cell_text(const Vm& vm, const CellPos& pos, const Cell& cell, bool formulas) {
    if (formulas && cell.has_formula()) {
        const std::string_view formula = cell.formula();
        return formula.starts_with('=') ? std::string(formula) : "=" + std::string(formula);
    }
    const Value& value = shown_value(cell.value);
    switch (value.tag()) {
        case ValueTag::Boolean: return value.boolean() ? "TRUE" : "FALSE";
        case ValueTag::Integer: case ValueTag::Float: case ValueTag::Date: break;
        default: return vba_value_to_string(value);
    }
    const std::string* code = formulas ? nullptr : get_cell_number_format(vm, pos.row, pos.col);
    if (code == nullptr || *code == "General") {
        if (value.is(ValueTag::Float)) {
            std::string text;
            append_vba_number_text(text, value.number());
            return text;
        }
        return vba_value_to_string(value);
    }
    FormatNumber number;
    if (value.is(ValueTag::Integer)) number = FormatNumber{static_cast<double>(value.integer()), value.integer()};
    else if (value.is(ValueTag::Date)) number = FormatNumber{static_cast<double>(value.date()), value.date()};
    else number.value = value.number();
    return format_number_pattern(number, *code, "Cells.Find").value_or(std::string());
}

// What as Excel reads it: `*` stands for any run of characters, `?` for any one, and `~` makes the
// character after it plain (`~*`, `~?`, `~~`).
struct FindPattern {
    static constexpr char32_t kAnyRun = 0xFFFFFFFF;
    static constexpr char32_t kAnyOne = 0xFFFFFFFE;
    std::u32string pieces;  // code points, or the two markers above
    bool wild = false;
};

std::u32string code_points(std::string_view text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) out += next_code_point(text, i);
    return out;
}

FindPattern find_pattern(std::string_view what) {
    FindPattern pattern;
    const std::u32string points = code_points(what);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const char32_t c = points[i];
        if (c == U'~' && i + 1 < points.size()) {
            pattern.pieces += points[++i];
            pattern.wild = true;  // the escape itself must not be searched for
        } else if (c == U'*' || c == U'?') {
            pattern.pieces += c == U'*' ? FindPattern::kAnyRun : FindPattern::kAnyOne;
            pattern.wild = true;
        } else {
            pattern.pieces += c;
        }
    }
    return pattern;
}

// The whole text against the pattern; a star that fails falls back to its latest start and takes one
// more character, so the walk is linear in the text for each star.
bool matches_whole(std::u32string_view text, std::u32string_view pieces) {
    std::size_t t = 0;
    std::size_t p = 0;
    std::optional<std::size_t> star;
    std::size_t star_text = 0;
    while (t < text.size()) {
        if (p < pieces.size() && pieces[p] == FindPattern::kAnyRun) {
            star = p++;
            star_text = t;
        } else if (p < pieces.size() && (pieces[p] == FindPattern::kAnyOne || pieces[p] == text[t])) {
            ++p;
            ++t;
        } else if (star) {
            p = *star + 1;
            t = ++star_text;
        } else {
            return false;
        }
    }
    while (p < pieces.size() && pieces[p] == FindPattern::kAnyRun) ++p;
    return p == pieces.size();
}

bool text_matches(std::string_view text, std::string_view what, const FindPattern& pattern, bool whole) {
    if (!pattern.wild) return whole ? text == what : text.find(what) != std::string_view::npos;
    // A part of the text is the whole text with any run before and after it.
    std::u32string pieces = pattern.pieces;
    if (!whole) pieces = FindPattern::kAnyRun + pieces + FindPattern::kAnyRun;
    return matches_whole(code_points(text), pieces);
}

// The position in the search order: row-major by rows, column-major by columns.
std::uint64_t order_key(const CellPos& pos, bool by_columns) {
    return packed_position(by_columns ? CellPos{pos.col, pos.row} : pos);
}

}  // namespace

// Every stored cell is looked at once: the match nearest after After in the search direction wins,
// else (wrapping round the sheet) the one farthest back in it, which may be the After cell itself.
Value eval_cells_find(VbaRun& run, const VbaExpr::CellsFind& find) {
    const FindSettings settings = eval_find_settings(run, find);
    const std::string what = settings.match_case ? settings.what : to_lower(settings.what);
    const FindPattern pattern = find_pattern(what);
    const std::uint64_t after = order_key(settings.after, settings.by_columns);
    std::optional<std::uint64_t> ahead;
    std::optional<std::uint64_t> wrapped;
    std::optional<CellPos> ahead_pos;
    std::optional<CellPos> wrapped_pos;
    calculate_sheet_before_read(run.vm, run.vm.active_sheet, settings.formulas);
    for (const auto& [pos, cell] : run.vm.active_cells()) {
        const std::string text = cell_text(run.vm, pos, cell, settings.formulas);
        // A blank cell is never found, not even by `*`.
        if (text.empty() || !text_matches(settings.match_case ? text : to_lower(text), what, pattern, settings.whole)) {
            continue;
        }
        const std::uint64_t key = order_key(pos, settings.by_columns);
        // Searching backwards is searching forwards over the reversed order.
        const std::uint64_t distance = settings.previous ? ~key : key;
        const bool is_ahead = settings.previous ? key < after : key > after;
        std::optional<std::uint64_t>& best = is_ahead ? ahead : wrapped;
        if (!best || distance < *best) {
            best = distance;
            (is_ahead ? ahead_pos : wrapped_pos) = pos;
        }
    }
    const std::optional<CellPos>& found = ahead_pos ? ahead_pos : wrapped_pos;
    // Find gives Nothing, and reading .Row or .Column of Nothing is run-time error 91.
    if (!found) fail("Object variable or With block variable not set");
    return Value(static_cast<std::int64_t>(find.want_row ? found->row : found->col));
}

}  // namespace vantrel
