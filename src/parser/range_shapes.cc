// Range, Cells, Rows and Columns shapes: their statements, their expressions and the object
// expressions of Set, With and the range statements, with the steps from one range to another
// (Offset, Resize, Cells). Nothing here resolves an address.
#include <algorithm>
#include <array>
#include <tuple>

#include <fmt/ranges.h>

#include "parser/arguments.h"
#include "parser/grammar.h"
#include "parser/vba_constants.h"
#include "types/failure.h"
#include "types/unicode.h"

namespace vantrel {
namespace {

// `Range("d")` after `Destination :=`: the address as written.
std::string parse_destination_range(VbaParser& p) {
    // Requires exactly `range ( address )` with a string address; unlike the object paths below,
    // the address is returned without to_upper, so a Copy destination keeps the case it was
    // written in.
    vba_expect_keyword(p, "range");
    vba_expect_token(p, TokenTag::LParen);
    std::string address = vba_expect_range_address(p);
    vba_expect_token(p, TokenTag::RParen);
    return address;
}

// Past a balanced `( ... )` at the cursor.
void skip_parenthesised(VbaParser& p) {
    // Depth counts every parenthesis, including the first one. On `(1, (2))` it goes 1, 2, 1, 0
    // and then stops just past the closing one. An unbalanced list stops at the Newline or Eof
    // instead and leaves the cursor there. If the cursor is not on "(", only one token is
    // consumed.
    int depth = 0;
    do {
        if (p.at(TokenTag::LParen)) ++depth;
        if (p.at(TokenTag::RParen)) --depth;
        p.advance();
    } while (depth > 0 && !p.at(TokenTag::Newline) && !p.at(TokenTag::Eof));
}

// Whether the parenthesised list at the cursor names an argument (`(RowOffset:=1)`).
bool names_an_argument(const VbaParser& p) {
    // Only looks ahead with peek and never moves the cursor. A `:=` counts only at depth 1, so
    // `(f(a:=1), 2)` names nothing. The scan ends with false when the outer list closes or the
    // line ends.
    int depth = 0;
    for (std::size_t k = 0;; ++k) {
        const VbaToken& token = p.peek(k);
        if (token.is(TokenTag::Newline) || token.is(TokenTag::Eof)) return false;
        if (token.is(TokenTag::LParen)) ++depth;
        if (token.is(TokenTag::RParen) && --depth == 0) return false;
        if (token.is(TokenTag::ColonEq) && depth == 1) return true;
    }
}

// `(r, c)` of Cells and Offset.
[[gnu::noinline]] std::pair<ExprPtr, ExprPtr> parse_coordinates(VbaParser& p) {
    // Both parts are positional and required: no name, no omitted part and no third argument.
    // Callers use it where the shape has already been checked, or where VBA allows only this form.
    vba_expect_token(p, TokenTag::LParen);
    ExprPtr row = parse_vba_expr(p);
    vba_expect_token(p, TokenTag::Comma);
    ExprPtr col = parse_vba_expr(p);
    vba_expect_token(p, TokenTag::RParen);
    return {std::move(row), std::move(col)};
}

// Wraps the object one level deeper, so `Range("A1:B2").Areas(2)` becomes an Areas node that owns
// the Range node and the index expression.
ObjectExpr boxed_areas(ObjectExpr object, ExprPtr index) {
    return ObjectExpr{ObjectExpr::Areas{std::make_unique<ObjectExpr>(std::move(object)), std::move(index)}};
}

// Each table's order sets the binder's slots: the first name is slot 0 and becomes the first part
// returned, the second is slot 1.
constexpr std::string_view kOffsetNames[] = {"RowOffset", "ColumnOffset"};
constexpr std::string_view kResizeNames[] = {"RowSize", "ColumnSize"};
constexpr std::string_view kCellsNames[] = {"RowIndex", "ColumnIndex"};
constexpr MethodParameters kOffsetParameters{"Range.Offset", kOffsetNames, true};
constexpr MethodParameters kResizeParameters{"Range.Resize", kResizeNames, true};
constexpr MethodParameters kCellsParameters{"Range.Cells", kCellsNames, true};

// `(a, b)` of Offset and Resize, either part left out (`(1)`, `(, 2)`); `(r, c)` of Cells, or `(i)` alone, the
// i-th cell counted across, then down. Each may also be given by its name (`Offset(ColumnOffset:=1)`); any
// other name fails naming it.
std::pair<ExprPtr, ExprPtr> parse_step_arguments(VbaParser& p, RangeStep step) {
    // Only Offset, Resize and Cells reach this function. Range, End, Rows and Columns are parsed
    // by the caller before this point. Any step other than Offset or Resize picks the Cells table.
    const MethodParameters& parameters = step == RangeStep::Offset   ? kOffsetParameters
                                         : step == RangeStep::Resize ? kResizeParameters
                                                                     : kCellsParameters;
    vba_expect_token(p, TokenTag::LParen);
    ArgumentBinder binder(parameters);
    ExprPtr parts[2];
    // A part is "given" unless a comma follows at once. `(, 2)` binds slot 0 as not given and
    // leaves parts[0] null, steps over the comma, then binds slot 1 to 2. The binder chooses each
    // slot from the name, or from the position when there is no name.
    while (!p.at(TokenTag::RParen)) {
        const std::string name = parse_argument_name(p);
        const bool given = !p.at(TokenTag::Comma);
        const std::size_t slot = binder.bind(name, given);
        if (given) parts[slot] = parse_vba_expr(p);
        if (!p.at(TokenTag::Comma)) break;
        p.advance();
    }
    vba_expect_token(p, TokenTag::RParen);
    // Offset and Resize may hand back a null part. Cells must have its first, so `Cells(, 2)` or
    // `Cells(ColumnIndex:=2)` fails here.
    if (step == RangeStep::Cells && !parts[0]) fail("Cells(...) needs its {}", kCellsNames[0]);
    return {std::move(parts[0]), std::move(parts[1])};
}

// The steps written with their arguments in parentheses.
std::optional<RangeStep> range_step_named(const VbaToken& token) {
    // Each of these is recognised only when "(" follows; parse_object_postfixes and
    // at_object_member_statement check for that token before calling this.
    if (token.is_ident("offset")) return RangeStep::Offset;
    if (token.is_ident("resize")) return RangeStep::Resize;
    if (token.is_ident("cells")) return RangeStep::Cells;
    if (token.is_ident("range")) return RangeStep::Range;
    if (token.is_ident("end")) return RangeStep::End;
    if (token.is_ident("rows")) return RangeStep::Rows;
    if (token.is_ident("columns")) return RangeStep::Columns;
    return std::nullopt;
}

// EntireRow and EntireColumn take no arguments, so they are matched without looking for "(".
std::optional<RangeStep> whole_band_step_named(const VbaToken& token) {
    if (token.is_ident("entirerow")) return RangeStep::EntireRow;
    if (token.is_ident("entirecolumn")) return RangeStep::EntireColumn;
    return std::nullopt;
}

// The postfixes after an object: `.Areas(n)`, `.SpecialCells(xlCellTypeVisible)` and the steps
// (RangeStep); any other SpecialCells kind makes the whole object expression unrecognised. Each
// postfix deepens the tree one level.
std::optional<ObjectExpr> parse_object_postfixes(VbaParser& p, ObjectExpr object) {
    // The guard covers the object that was passed in, and each postfix below calls enter() once. A
    // chain like `.Offset(1, 0).Resize(2).Cells(1)` therefore adds three levels.
    NestingGuard guard(p);  // the object itself; enter() adds one level per postfix
    // This is checked once, only for the member directly after the object, before any postfix is
    // consumed.
    if (p.at(TokenTag::Dot) && p.peek(1).is_ident("currentregion")) fail("Range.CurrentRegion is not supported");
    // Each pass consumes one `.name(...)` or `.EntireRow`/`.EntireColumn`. Any other member breaks
    // out with the cursor still on its dot, so the caller can read the member path.
    while (p.at(TokenTag::Dot)) {
        if (const std::optional<RangeStep> band = whole_band_step_named(p.peek(1))) {
            guard.enter();
            p.advance();
            p.advance();
            object = ObjectExpr{ObjectExpr::Step{*band, std::make_unique<ObjectExpr>(std::move(object)), nullptr, nullptr}};
            continue;
        }
        // A step name without "(" after it, such as `.Cells.Count`, is not a postfix here. It
        // stays on the cursor for the caller's member path.
        if (!p.peek(2).is(TokenTag::LParen)) break;
        const VbaToken& name = p.peek(1);
        const std::optional<RangeStep> step = range_step_named(name);
        // The unknown name is left unconsumed, so `.Font.Bold` reaches the caller intact.
        if (!step && !name.is_ident("areas") && !name.is_ident("specialcells")) break;
        guard.enter();
        const bool areas = name.is_ident("areas");
        p.advance();
        p.advance();
        // These four steps take one argument. Range's argument must be an address literal,
        // upper-cased into a Str, so `.Range("b2")` holds "B2". End, Rows and Columns take any
        // expression.
        if (step == RangeStep::Range || step == RangeStep::End || step == RangeStep::Rows || step == RangeStep::Columns) {
            vba_expect_token(p, TokenTag::LParen);
            ExprPtr argument = *step == RangeStep::Range ? make_expr(VbaExpr::Str{to_upper(vba_expect_range_address(p))})
                                                         : parse_vba_expr(p);
            vba_expect_token(p, TokenTag::RParen);
            object = ObjectExpr{ObjectExpr::Step{*step, std::make_unique<ObjectExpr>(std::move(object)),
                                                 std::move(argument), nullptr}};
            continue;
        }
        // Offset, Resize and Cells keep both parts; either part may be null except the first part
        // of Cells.
        if (step) {
            auto [first, second] = parse_step_arguments(p, *step);
            object = ObjectExpr{ObjectExpr::Step{*step, std::make_unique<ObjectExpr>(std::move(object)),
                                                 std::move(first), std::move(second)}};
            continue;
        }
        vba_expect_token(p, TokenTag::LParen);
        if (areas) {
            ExprPtr index = parse_vba_expr(p);
            vba_expect_token(p, TokenTag::RParen);
            object = boxed_areas(std::move(object), std::move(index));
            continue;
        }
        const VbaToken& kind = p.current();
        // Visibility is accepted as the integer literal equal to kXlCellTypeVisible or as the
        // constant's name. The constant is compared by token only, not by evaluation.
        if ((kind.is(TokenTag::Int) && kind.integer == kXlCellTypeVisible) || kind.is_ident("xlcelltypevisible")) {
            p.advance();
            vba_expect_token(p, TokenTag::RParen);
            object = ObjectExpr{ObjectExpr::SpecialCellsVisible{std::make_unique<ObjectExpr>(std::move(object))}};
            continue;
        }
        while (!p.at(TokenTag::RParen) && !p.at(TokenTag::Eof)) p.advance();
        if (p.at(TokenTag::RParen)) p.advance();
        return std::nullopt;
    }
    return object;
}

}  // namespace

// Always fails, naming the method; finish_object_read uses it for a member called with
// parentheses.
void reject_range_method(std::string_view method) { fail("Range(...).{}(...) is not supported", method); }

namespace {

// Methods a range statement may name without arguments.
bool is_range_method(std::string_view name) {
    // These names are accepted as statements with no argument list; at_object_member_statement
    // uses them to spot `obj.Select`-style lines.
    return name == "select" || name == "activate" || name == "clear" || name == "clearcontents" || name == "copy";
}

}  // namespace

// These methods take their receiver as a range object, so parse_range_method gives each one a
// statement of its own.
bool is_receiver_method(std::string_view name) {
    return name == "sort" || name == "paste" || name == "pastespecial" || name == "delete" || name == "insert" ||
           name == "autofilter";
}

// The statements that take their receiver as an object, each with its arguments as written: which of
// them a method takes is the run's to say.
VbaStmt parse_range_method(VbaParser& p, ObjectExpr range, std::string_view method) {
    // The arguments are collected before the method is chosen, so the cursor ends up past them for
    // every method. Autofilter, the last of the six names accepted by is_receiver_method, takes
    // the final branch.
    MethodArgs args = parse_method_arguments(p);
    if (method == "sort") return VbaStmt::RangeSort{std::move(range), std::move(args)};
    if (method == "paste" || method == "pastespecial") {
        return VbaStmt::RangePaste{std::move(range), method == "pastespecial", std::move(args)};
    }
    if (method == "delete") return VbaStmt::RangeDelete{std::move(range), std::move(args)};
    if (method == "insert") return VbaStmt::RangeInsert{std::move(range), std::move(args)};
    return VbaStmt::RangeAutoFilter{std::move(range), std::move(args)};
}

// k skips `Destination :=` when it is present. A bare `.Copy` is plain. Otherwise the destination
// must be exactly `Range("literal")` followed by a separator, so `Copy Sheets(2).Range("C1")` and
// `Copy Range("C1").Offset(1, 0)` are both refused here.
bool at_plain_copy_destination(const VbaParser& p) {
    const std::size_t k = vba_peek_keyword(p, "destination") && p.peek(1).is(TokenTag::ColonEq) ? 2 : 0;
    if (k == 0 && p.at_separator()) return true;
    return p.peek(k).is_ident("range") && p.peek(k + 1).is(TokenTag::LParen) && p.peek(k + 2).is(TokenTag::Str) &&
           p.peek(k + 3).is(TokenTag::RParen) && p.peek(k + 4).is_separator();
}

// Returns nullopt only when neither form starts here, which means a bare `.Copy` with no
// destination.
std::optional<std::string> parse_copy_destination(VbaParser& p) {
    if (vba_peek_keyword(p, "destination")) {
        p.advance();
        vba_expect_token(p, TokenTag::ColonEq);
        return parse_destination_range(p);
    }
    // The destination may also stand first without its name: `.Copy Range("C1")`.
    if (vba_peek_keyword(p, "range") && p.peek(1).is(TokenTag::LParen)) return parse_destination_range(p);
    return std::nullopt;
}

// start is kept so that every shape this function cannot hold can rewind and re-read the whole
// line as an object statement.
VbaStmt parse_range_statement(VbaParser& p) {
    const std::size_t start = p.pos;
    vba_expect_keyword(p, "range");
    vba_expect_token(p, TokenTag::LParen);
    std::string address = vba_expect_range_address(p);
    vba_expect_token(p, TokenTag::RParen);
    // Runs before the dot is expected, so `Range("A1") = 5` needs no member.
    if (p.at(TokenTag::Eq)) {  // the default member: `Range("A1") = x` writes the value
        p.advance();
        return VbaStmt::RangeWrite{std::move(address), parse_vba_expr(p), false};
    }
    vba_expect_token(p, TokenTag::Dot);
    const std::string method = vba_expect_identifier(p);
    // A cell's `.Offset(r, c).Value = x` has a shape of its own; other steps, methods taking a range and
    // `.Name = n` make a range object, read again from the start.
    bool object_statement = method == "resize" || method == "cells" || method == "value2" || method == "select" ||
                            method == "activate" || method == "end" || method == "range" || method == "rows" ||
                            method == "columns" || method == "entirerow" || method == "entirecolumn" ||
                            method == "specialcells" || method == "areas" || method == "name" ||
                            is_receiver_method(method);
    // Probes past the Offset arguments for `.Value =` and then restores the cursor.
    // `Range("B2").Offset(1, 0).Value = 5` keeps the RangeOffsetWrite shape.
    // `Range("B2").Offset(RowOffset:=1).Value = 5`, or any address that parse_vba_a1_literal
    // refuses, goes to the object path instead.
    if (method == "offset") {
        const std::size_t arguments = p.pos;
        skip_parenthesised(p);
        const bool value_write = p.at(TokenTag::Dot) && p.peek(1).is_ident("value") && p.peek(2).is(TokenTag::Eq);
        p.pos = arguments;
        object_statement = !value_write || !parse_vba_a1_literal(address) || names_an_argument(p);
    }
    // The rewind makes parse_object_statement re-read `Range(...)` itself and every postfix after
    // it.
    if (object_statement) {
        p.pos = start;
        return parse_object_statement(p);
    }

    // Only a destination that at_plain_copy_destination approves stays a RangeCopy with a string
    // address.
    if (method == "copy") {
        // A destination on another sheet, or built by steps, makes a range object of the whole statement.
        if (!at_plain_copy_destination(p)) {
            p.pos = start;
            return parse_object_statement(p);
        }
        return VbaStmt::RangeCopy{std::move(address), parse_copy_destination(p)};
    }
    // The address is dropped here: the statement calculates the active sheet.
    if (method == "calculate") return VbaStmt::Calculate{make_expr(VbaExpr::ActiveSheet{})};
    // `.Formula = x` and `.Value = x` share one shape; the flag records whether the text is a
    // formula.
    if (method == "value" || method == "formula") {
        vba_expect_token(p, TokenTag::Eq);
        return VbaStmt::RangeWrite{std::move(address), parse_vba_expr(p), method == "formula"};
    }
    if (method == "clear" || method == "clearcontents") {
        return VbaStmt::RangeClear{std::move(address), method == "clearcontents"};
    }
    // Reached only when the probe above found a positional `.Offset(r, c).Value =` on an A1
    // literal address; the address is upper-cased here.
    if (method == "offset") {
        auto [row, col] = parse_coordinates(p);
        vba_expect_token(p, TokenTag::Dot);
        vba_expect_keyword(p, "value");
        vba_expect_token(p, TokenTag::Eq);
        return VbaStmt::RangeOffsetWrite{to_upper(address), std::move(row), std::move(col), parse_vba_expr(p)};
    }
    // An unknown member does not fail the parse: the rest of the line is skipped and kept as a
    // notice.
    vba_skip_to_statement_end(p);
    return VbaStmt::Notice{fmt::format("Range property/method '{}' is not implemented", method)};
}

// start allows the rewind below; only the `Cells(r, c).Value = x` shape stays a CellsWrite.
VbaStmt parse_cells_statement(VbaParser& p) {
    const std::size_t start = p.pos;
    vba_expect_keyword(p, "cells");
    // `Cells.Find(...)` as a statement always fails. The parenthesised arguments are skipped first
    // so that the message can name the member after them, for example `.Activate`.
    if (p.at(TokenTag::Dot) && p.peek(1).is_ident("find") && p.peek(2).is(TokenTag::LParen)) {
        // The recorder's `Cells.Find(...).Activate`: the found cell is never an object here.
        p.advance();
        p.advance();
        skip_parenthesised(p);
        const std::string member = p.at(TokenTag::Dot) && p.peek(1).is(TokenTag::Ident) ? "." + p.peek(1).text : "";
        fail_parse("Cells.Find(...) is read only through .Row or .Column, not as a statement: ",
                   "Cells.Find(...)" + member);
    }
    auto [row, col] = parse_coordinates(p);
    // `Cells(r, c).Value = x` has a shape of its own; any other member makes a range object.
    if (p.at(TokenTag::Dot) && (!p.peek(1).is_ident("value") || !p.peek(2).is(TokenTag::Eq))) {
        p.pos = start;
        return parse_object_statement(p);
    }
    vba_expect_token(p, TokenTag::Dot);
    vba_expect_keyword(p, "value");
    vba_expect_token(p, TokenTag::Eq);
    return VbaStmt::CellsWrite{std::move(row), std::move(col), parse_vba_expr(p)};
}

// columns selects between the Rows and Columns forms of the two statements this function keeps.
VbaStmt parse_rows_columns_statement(VbaParser& p, std::string_view keyword, bool columns) {
    const std::size_t start = p.pos;
    vba_expect_keyword(p, keyword);
    vba_expect_token(p, TokenTag::LParen);
    ExprPtr index = parse_vba_expr(p);
    vba_expect_token(p, TokenTag::RParen);
    vba_expect_token(p, TokenTag::Dot);
    const std::string method = vba_expect_identifier(p);
    // Delete and Insert keep their arguments as written; any other member rewinds and re-reads
    // from the keyword.
    if (method == "delete") return VbaStmt::RowsColumnsDelete{std::move(index), columns, parse_method_arguments(p)};
    if (method == "insert") return VbaStmt::RowsColumnsInsert{std::move(index), columns, parse_method_arguments(p)};
    // Any other member is the whole row's or column's, as a range object's: `Rows(3).Select`.
    p.pos = start;
    return parse_object_statement(p);
}

namespace {

// Takes the address by reference and moves from it, so the caller's string is empty afterwards;
// the call named "range" gets the address as its only argument.
[[gnu::noinline]] ExprPtr range_call(std::string& address) {
    ExprList args;
    args.push_back(make_expr(VbaExpr::Str{std::move(address)}));
    return make_expr(VbaExpr::Call{"range", std::move(args)});
}

// `.Offset(r, c).Value` after `Range("a")` in an expression.
[[gnu::noinline]] ExprPtr parse_range_offset_read(VbaParser& p, std::string& address) {
    auto [row, col] = parse_coordinates(p);
    vba_expect_token(p, TokenTag::Dot);
    vba_expect_keyword(p, "value");
    return make_expr(VbaExpr::RangeOffsetRead{std::move(address), std::move(row), std::move(col)});
}

// The cell of `After:=`: `Cells(r, c)` or `Range("A1")` naming one cell.
void parse_find_after(VbaParser& p, ExprList& options) {
    // After is stored as two option slots, a row and a column, so both of its forms end up as
    // plain expressions.
    ExprPtr& row = options[static_cast<std::size_t>(FindOption::AfterRow)];
    ExprPtr& col = options[static_cast<std::size_t>(FindOption::AfterCol)];
    // Only "cells" is skipped; parse_coordinates then reads the "(" itself.
    if (vba_peek_keyword(p, "cells") && p.peek(1).is(TokenTag::LParen)) {
        p.advance();
        std::tie(row, col) = parse_coordinates(p);
        return;
    }
    // Only a string literal alone inside the parentheses is accepted. The two advances pass
    // "range" and "(", and the advance after the address passes the ")" that the peek has already
    // confirmed.
    if (vba_peek_keyword(p, "range") && p.peek(1).is(TokenTag::LParen) && p.peek(2).is(TokenTag::Str) &&
        p.peek(3).is(TokenTag::RParen)) {
        p.advance();
        p.advance();
        const std::string address = vba_expect_range_address(p);
        p.advance();
        const auto cell = parse_vba_a1_literal(address);
        // The literal's first part becomes the column and its second the row; if either part is
        // zero, or the text does not parse, it is refused as not one cell.
        if (!cell || cell->first == 0 || cell->second == 0) {
            fail_parse("Cells.Find: After must be one cell, got ", address);
        }
        row = make_expr(VbaExpr::Int{cell->second});
        col = make_expr(VbaExpr::Int{cell->first});
        return;
    }
    fail_parse("Cells.Find: After must be Cells(row, column) or Range(\"cell\"), got ", p.current());
}

// Find's parameters in VBA's order; from LookIn on each has the place its FindOption gives it.
constexpr std::string_view kFindNames[] = {"What",      "After",           "LookIn",    "LookAt",   "SearchOrder",
                                           "SearchDirection", "MatchCase", "MatchByte", "SearchFormat"};
// The binder gives each name the index it has in kFindNames, so What is slot 0, After slot 1 and
// LookIn slot 2.
constexpr MethodParameters kFindParameters{"Cells.Find", kFindNames, true};
// Fails the build if FindOption gains or loses a member without this table changing with it.
static_assert(std::size(kFindNames) == static_cast<std::size_t>(FindOption::Count));

// `Cells.Find(...)` followed by `.Row` or `.Column`, its arguments by place or by name. Every argument of
// Find is kept; a name Find does not have, or one given twice, rejects the module as VBA's compiler does.
[[gnu::noinline]] ExprPtr parse_cells_find(VbaParser& p) {
    // Entered on the dot after "cells"; this advance passes it.
    p.advance();
    vba_expect_keyword(p, "find");
    vba_expect_token(p, TokenTag::LParen);
    ExprPtr what;
    ExprList options(static_cast<std::size_t>(FindOption::Count));
    ArgumentBinder binder(kFindParameters);
    // Unlike parse_step_arguments, this loop also stops at Eof; the expect of ")" then reports the
    // error.
    while (!p.at(TokenTag::RParen) && !p.at(TokenTag::Eof)) {
        const std::string name = parse_argument_name(p);
        const bool given = !p.at(TokenTag::Comma);
        const std::size_t slot = binder.bind(name, given);
        // What is kept apart, After is expanded into its two slots, and every later argument goes
        // into options at its binder slot. `Cells.Find(What:="x", LookIn:=xlValues).Row` sets what
        // to "x" and options[2] to xlValues.
        if (given && slot == 0) {
            what = parse_vba_expr(p);
        } else if (given && slot == 1) {
            parse_find_after(p, options);
        } else if (given) {
            options[slot] = parse_vba_expr(p);
        }
        if (!p.at(TokenTag::Comma)) break;
        p.advance();
    }
    vba_expect_token(p, TokenTag::RParen);
    vba_expect_token(p, TokenTag::Dot);
    const std::string property = vba_expect_identifier(p);
    if (property != "row" && property != "column") {
        fail_parse("unexpected property after Cells.Find(...): ", property);
    }
    // A Find with no What searches for the empty string instead of leaving a null expression.
    if (!what) what = make_expr(VbaExpr::Str{""});
    return make_expr(VbaExpr::CellsFind{std::move(what), property == "row", std::move(options)});
}

// The property after `Cells(r, c).`: Value or `End(direction).Row`/`.Column`.
[[gnu::noinline]] ExprPtr parse_cells_property(VbaParser& p, ExprPtr& row, ExprPtr& col) {
    // Value reads the cell; the only other property accepted is End.
    vba_expect_token(p, TokenTag::Dot);
    const std::string property = vba_expect_identifier(p);
    if (property == "value") return make_expr(VbaExpr::CellsRead{std::move(row), std::move(col)});
    if (property != "end") fail_parse("unexpected property after Cells(...): ", property);
    vba_expect_token(p, TokenTag::LParen);
    const std::string direction_name = vba_expect_identifier(p);
    // The direction must name a known integer constant that end_direction_code maps, so a literal
    // number or a variable fails as unknown.
    const std::optional<Value> constant = vba_named_constant(direction_name);
    const std::optional<std::uint8_t> code =
        constant && constant->is(ValueTag::Integer) ? end_direction_code(constant->integer()) : std::nullopt;
    if (!code) fail_parse("unknown xl_dir: ", direction_name);
    const std::uint8_t direction = *code;
    vba_expect_token(p, TokenTag::RParen);
    vba_expect_token(p, TokenTag::Dot);
    // Only "row" gives 0. parse_cells_expr has already checked that the word is row or column.
    const std::uint8_t want_column = vba_expect_identifier(p) == "row" ? 0 : 1;
    return make_expr(VbaExpr::CellsEnd{std::move(row), std::move(col), direction, want_column});
}

}  // namespace

// The address is upper-cased once here, so every shape this function builds from it holds the same
// text.
ExprPtr parse_vba_range_expr(VbaParser& p) {
    const std::size_t start = p.pos;
    vba_expect_keyword(p, "range");
    vba_expect_token(p, TokenTag::LParen);
    std::string address = to_upper(vba_expect_range_address(p));
    vba_expect_token(p, TokenTag::RParen);
    // A bare `Range("a1")` in an expression becomes a call named "range" with the address.
    if (!p.at(TokenTag::Dot)) return range_call(address);
    // `.Value` and a cell's `.Offset(r, c).Value` have shapes of their own; the rest is a range object.
    if (p.peek(1).is_ident("value") && !p.peek(2).is(TokenTag::Dot)) {
        p.advance();
        p.advance();
        return make_expr(VbaExpr::RangeRead{std::move(address)});
    }
    // The probe starts on the Offset "(" and the cursor is restored whatever it finds. A named
    // argument, or anything after `.Value`, sends the expression to the object read.
    if (p.peek(1).is_ident("offset") && parse_vba_a1_literal(address)) {
        p.advance();
        p.advance();
        const std::size_t arguments = p.pos;
        skip_parenthesised(p);
        const bool value_read = p.at(TokenTag::Dot) && p.peek(1).is_ident("value") && !p.peek(2).is(TokenTag::Dot);
        p.pos = arguments;
        if (value_read && !names_an_argument(p)) return parse_range_offset_read(p, address);
    }
    // The rewind lets parse_object_read_expr re-read `Range(...)` with all its postfixes.
    p.pos = start;
    return parse_object_read_expr(p);
}

ExprPtr parse_cells_expr(VbaParser& p) {
    const std::size_t start = p.pos;
    vba_expect_keyword(p, "cells");
    // `Cells.` can only be Find here; any other member after it fails in parse_cells_find.
    if (p.at(TokenTag::Dot)) return parse_cells_find(p);
    auto [row, col] = parse_coordinates(p);
    // `.End(xlUp).Row` and `.Column` have a shape of their own, as has `.Value`; anything else after the
    // cell makes a range object.
    const bool end_shape = p.peek(1).is_ident("end") && p.peek(2).is(TokenTag::LParen) && p.peek(3).is(TokenTag::Ident) &&
                           p.peek(4).is(TokenTag::RParen) && p.peek(5).is(TokenTag::Dot) &&
                           (p.peek(6).is_ident("row") || p.peek(6).is_ident("column")) && !p.peek(7).is(TokenTag::Dot);
    // The offsets assume the cursor is on the dot after the coordinates. For `Cells(1,
    // 2).End(xlUp).Row`, peek(1) to peek(6) are End ( xlUp ) . Row, and peek(7) must not be
    // another dot.
    if (p.at(TokenTag::Dot) && !(p.peek(1).is_ident("value") && !p.peek(2).is(TokenTag::Dot)) && !end_shape) {
        p.pos = start;
        return parse_object_read_expr(p);
    }
    return parse_cells_property(p, row, col);
}

// Consumes `keyword . Count` and returns result unchanged, so the caller has already built the
// expression.
ExprPtr parse_count_property(VbaParser& p, std::string_view keyword, ExprPtr result) {
    vba_expect_keyword(p, keyword);
    vba_expect_token(p, TokenTag::Dot);
    vba_expect_keyword(p, "count");
    return result;
}

// This guard counts the object itself, which limits how deep nested Union items can recurse.
std::optional<ObjectExpr> parse_object_expr(VbaParser& p) {
    NestingGuard guard(p);
    // A leading dot means the object of the enclosing With block.
    if (p.at(TokenTag::Dot)) return parse_object_postfixes(p, ObjectExpr{ObjectExpr::WithObject{}});
    if (vba_peek_keyword(p, "range")) {
        p.advance();
        vba_expect_token(p, TokenTag::LParen);
        std::string address = to_upper(vba_expect_range_address(p));
        vba_expect_token(p, TokenTag::RParen);
        return parse_object_postfixes(p, ObjectExpr{ObjectExpr::Range{std::move(address)}});
    }
    // One unrecognised item makes the whole Union unrecognised, with the cursor left inside the
    // list.
    if (vba_peek_keyword(p, "union")) {
        p.advance();
        vba_expect_token(p, TokenTag::LParen);
        std::vector<ObjectExpr> items;
        while (true) {
            std::optional<ObjectExpr> item = parse_object_expr(p);
            if (!item) return std::nullopt;
            items.push_back(std::move(*item));
            if (!p.at(TokenTag::Comma)) break;
            p.advance();
        }
        vba_expect_token(p, TokenTag::RParen);
        return parse_object_postfixes(p, ObjectExpr{ObjectExpr::Union{std::move(items)}});
    }
    if (vba_peek_keyword(p, "cells") && p.peek(1).is(TokenTag::LParen)) {
        p.advance();
        auto [row, col] = parse_coordinates(p);
        return parse_object_postfixes(p, ObjectExpr{ObjectExpr::Cells{std::move(row), std::move(col)}});
    }
    // Rows(n) and Columns(n): the active sheet's, as `Union(Rows(2), Rows(5))` takes them.
    if ((vba_peek_keyword(p, "rows") || vba_peek_keyword(p, "columns")) && p.peek(1).is(TokenTag::LParen)) {
        const RangeStep step = vba_peek_keyword(p, "rows") ? RangeStep::Rows : RangeStep::Columns;
        p.advance();
        p.advance();
        ExprPtr index = parse_vba_expr(p);
        vba_expect_token(p, TokenTag::RParen);
        auto sheet = std::make_unique<ObjectExpr>(ObjectExpr{ObjectExpr::Sheet{make_expr(VbaExpr::ActiveSheet{})}});
        return parse_object_postfixes(p, ObjectExpr{ObjectExpr::Step{step, std::move(sheet), std::move(index), nullptr}});
    }
    // ThisWorkbook.Worksheets(x): the workbook is the only one there is.
    if ((vba_peek_keyword(p, "thisworkbook") || vba_peek_keyword(p, "activeworkbook")) && p.peek(1).is(TokenTag::Dot)) {
        p.advance();
        p.advance();
        if (!vba_peek_keyword(p, "worksheets") && !vba_peek_keyword(p, "sheets")) return std::nullopt;
    }
    if ((vba_peek_keyword(p, "worksheets") || vba_peek_keyword(p, "sheets")) && p.peek(1).is(TokenTag::LParen)) {
        p.advance();
        p.advance();
        ExprPtr sheet = parse_vba_expr(p);
        vba_expect_token(p, TokenTag::RParen);
        return parse_object_postfixes(p, ObjectExpr{ObjectExpr::Sheet{std::move(sheet)}});
    }
    // Application and its WorksheetFunction, as `With Application` takes them.
    if (vba_peek_keyword(p, "application") || vba_peek_keyword(p, "worksheetfunction")) {
        const bool worksheet_function = vba_peek_keyword(p, "worksheetfunction") ||
                                        (p.peek(1).is(TokenTag::Dot) && p.peek(2).is_ident("worksheetfunction"));
        p.advance();
        if (worksheet_function && p.at(TokenTag::Dot) && p.peek(1).is_ident("worksheetfunction")) {
            p.advance();
            p.advance();
        }
        return ObjectExpr{ObjectExpr::Application{worksheet_function}};
    }
    // A name followed by "(" is not an object here; the name has already been consumed when
    // nullopt comes back.
    if (!p.at(TokenTag::Ident)) return std::nullopt;
    std::string name = vba_expect_identifier(p);
    if (p.at(TokenTag::LParen)) return std::nullopt;  // Intersect(...), a Function's result
    if (name == "activecell") return parse_object_postfixes(p, ObjectExpr{ObjectExpr::ActiveCell{}});
    if (name == "selection") return parse_object_postfixes(p, ObjectExpr{ObjectExpr::Selection{}});
    return parse_object_postfixes(p, ObjectExpr{ObjectExpr::Variable{std::move(name)}});
}

// The cursor is on the dot: peek(1) is the member and peek(2) shows whether it is called with
// parentheses.
bool at_object_member_statement(const VbaParser& p) {
    const VbaToken& member = p.peek(1);
    if (p.peek(2).is(TokenTag::LParen)) {
        return range_step_named(member) || member.is_ident("areas") || member.is_ident("specialcells");
    }
    // Protect and Unprotect are a sheet's: `ws.Protect Password:="x"`.
    return member.is_ident("value2") || whole_band_step_named(member) || member.is_ident("protect") ||
           member.is_ident("unprotect") ||
           (member.is(TokenTag::Ident) && (is_range_method(member.text) || is_receiver_method(member.text)));
}

namespace {

// The members after a range object and `= value`, or a method without arguments.
VbaStmt finish_object_statement(VbaParser& p, std::optional<ObjectExpr> object) {
    // A Step, ActiveCell or Selection with no member before "=" writes its value. No other node
    // kind gets this default.
    std::vector<std::string> members = parse_vba_member_path(p);
    // `.Cells(1, 1) = 4` in a With block, `ActiveCell = 5`: a range's default member is its value.
    if (members.empty() && p.at(TokenTag::Eq) && object &&
        (std::holds_alternative<ObjectExpr::Step>(object->node) ||
         std::holds_alternative<ObjectExpr::ActiveCell>(object->node) ||
         std::holds_alternative<ObjectExpr::Selection>(object->node))) {
        members.emplace_back("value");
    }
    // An unrecognised object, or one with no member, is skipped to the end of the statement and
    // kept as a notice; this does not fail the parse.
    if (!object || members.empty()) {
        vba_skip_to_statement_end(p);
        return VbaStmt::Notice{"This range statement is not implemented"};
    }
    ExprPtr value;
    // `Copy` with a destination takes any object expression, with or without `Destination :=`.
    // Anything left after that object fails the parse.
    if (members.size() == 1 && members[0] == "copy" && !p.at_separator()) {
        if (vba_peek_keyword(p, "destination") && p.peek(1).is(TokenTag::ColonEq)) {
            p.advance();
            p.advance();
        }
        std::optional<ObjectExpr> destination = parse_object_expr(p);
        if (!destination || !p.at_separator()) fail_parse("Copy: expected a destination range, got ", p.current());
        return VbaStmt::ObjectAction{std::move(*object), std::move(members), nullptr,
                                     std::make_unique<ObjectExpr>(std::move(*destination))};
    }
    // The receiver methods are checked before "=", so they keep their own statement shapes.
    if (members.size() == 1 && is_receiver_method(members[0])) return parse_range_method(p, std::move(*object), members[0]);
    // A member path followed by "=" is a property write, such as `.Interior.Color = 5`.
    if (p.at(TokenTag::Eq)) {
        p.advance();
        value = parse_vba_expr(p);
        return VbaStmt::ObjectAction{std::move(*object), std::move(members), std::move(value)};
    }
    if (p.at(TokenTag::LParen)) {
        // A member called with parentheses in a statement (`.Borders(xlEdgeLeft).Weight = ...`): no shape
        // reads it.
        vba_skip_to_statement_end(p);
        return VbaStmt::Notice{fmt::format("Range property/method '{}' is not implemented", fmt::join(members, "."))};
    }
    // A method, with its arguments: the object's kind decides at run time what it takes.
    MethodArgs args = parse_method_arguments(p);
    return VbaStmt::ObjectAction{std::move(*object), std::move(members), nullptr, nullptr, std::move(args)};
}

}  // namespace

VbaStmt parse_object_statement(VbaParser& p) { return finish_object_statement(p, parse_object_expr(p)); }

// The variable's name has already been consumed by the caller; the cursor is on what follows it.
VbaStmt parse_variable_object_statement(VbaParser& p, std::string name) {
    return finish_object_statement(p, parse_object_postfixes(p, ObjectExpr{ObjectExpr::Variable{std::move(name)}}));
}

namespace {

// `.Address(RowAbsolute, ColumnAbsolute)` after the object, the cursor on "(": the call "range.address" of
// the object (an ObjectRead without members) and the two flags, true where not given.
ExprPtr parse_address_call(VbaParser& p, ObjectExpr object) {
    // All five parameter names are bound so that their positions are checked, but only the first
    // two may carry a value.
    static constexpr std::string_view kNames[] = {"RowAbsolute", "ColumnAbsolute", "ReferenceStyle", "External",
                                                  "RelativeTo"};
    static constexpr MethodParameters kParameters{"Range.Address", kNames, true};
    vba_expect_token(p, TokenTag::LParen);
    ArgumentBinder binder(kParameters);
    ExprPtr flags[2];
    while (!p.at(TokenTag::RParen)) {
        const std::string name = parse_argument_name(p);
        const bool given = !p.at(TokenTag::Comma);
        const std::size_t slot = binder.bind(name, given);
        // A value given for ReferenceStyle or a later parameter fails, naming it.
        if (given && slot > 1) {
            fail("Range.Address: only RowAbsolute and ColumnAbsolute are supported, not {}", kNames[slot]);
        }
        if (given) flags[slot] = parse_vba_expr(p);
        if (!p.at(TokenTag::Comma)) break;
        p.advance();
    }
    vba_expect_token(p, TokenTag::RParen);
    ExprList args;
    args.push_back(make_expr(VbaExpr::ObjectRead{std::make_shared<const ObjectExpr>(std::move(object)), {}}));
    // A flag that was not given defaults to true, so `.Address(False)` gives the arguments
    // (object, False, True).
    for (ExprPtr& flag : flags) args.push_back(flag ? std::move(flag) : make_expr(VbaExpr::Bool{true}));
    return make_expr(VbaExpr::Call{"range.address", std::move(args)});
}

// An unrecognised object fails here, whereas a statement only records a notice for it.
ExprPtr finish_object_read(VbaParser& p, std::optional<ObjectExpr> object) {
    if (!object) fail_parse("unexpected range object in expression: ", p.current());
    std::vector<std::string> members = parse_vba_member_path(p);
    if (members.size() == 1 && members[0] == "address" && p.at(TokenTag::LParen)) {
        return parse_address_call(p, std::move(*object));
    }
    // Only Address may be called with parentheses in an expression; any other called member fails.
    if (!members.empty() && p.at(TokenTag::LParen)) reject_range_method(members.back());
    return make_expr(
        VbaExpr::ObjectRead{std::make_shared<const ObjectExpr>(std::move(*object)), std::move(members)});
}

}  // namespace

ExprPtr parse_object_read_expr(VbaParser& p) { return finish_object_read(p, parse_object_expr(p)); }

ExprPtr parse_object_read_after(VbaParser& p, ObjectExpr object) {
    return finish_object_read(p, parse_object_postfixes(p, std::move(object)));
}

VbaStmt parse_object_statement_after(VbaParser& p, ObjectExpr object) {
    return finish_object_statement(p, parse_object_postfixes(p, std::move(object)));
}

// statement chooses between the expression shape (`.Value` read) and the statement shape (`= x`
// write). Range must carry a string literal alone; Cells may carry any balanced arguments.
bool at_plain_sheet_member(const VbaParser& p, bool statement) {
    const bool range = p.peek(1).is_ident("range");
    if (!p.at(TokenTag::Dot) || !(range || p.peek(1).is_ident("cells")) || !p.peek(2).is(TokenTag::LParen)) return false;
    if (range && !(p.peek(3).is(TokenTag::Str) && p.peek(4).is(TokenTag::RParen))) return false;
    std::size_t k = 2;
    // k starts on the "(" and ends on its matching ")"; the scan returns false if the line ends
    // first.
    for (int depth = 0;; ++k) {
        const VbaToken& token = p.peek(k);
        if (token.is(TokenTag::Newline) || token.is(TokenTag::Eof)) return false;
        if (token.is(TokenTag::LParen)) ++depth;
        if (token.is(TokenTag::RParen) && --depth == 0) break;
    }
    if (!p.peek(k + 1).is(TokenTag::Dot)) return false;
    const VbaToken& member = p.peek(k + 2);
    // For `.Range("A1").Value = 3` the tokens are . Range ( "A1" ) . Value =, so k stops at 4.
    // Value must then be followed by "="; Formula is accepted after Range only.
    if (!statement) return member.is_ident("value") && !p.peek(k + 3).is(TokenTag::Dot) && !p.peek(k + 3).is(TokenTag::LParen);
    return (member.is_ident("value") || (range && member.is_ident("formula"))) && p.peek(k + 3).is(TokenTag::Eq);
}

}  // namespace vantrel
