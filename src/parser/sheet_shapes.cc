// Worksheets, Sheets, Workbooks, ActiveSheet, Application and WorksheetFunction shapes, as statements
// and expressions. Sheets are named only by literals here; resolving them is the interpreter's work.
#include "parser/arguments.h"
#include "parser/grammar.h"
#include "types/ascii.h"
#include "types/failure.h"
#include "types/unicode.h"

namespace vantrel {
namespace {

// Turns a parsed sheet expression into the receiver the object parsers take: an ObjectVar gives up
// its name to ObjectExpr::Variable, leaving the interpreter to decide whether it holds a sheet or
// a range, while every other expression is wrapped whole as ObjectExpr::Sheet.
ObjectExpr sheet_object(ExprPtr sheet) {
    // An object variable may hold a sheet or a range: `r.Cells(i, j)` counts from the range's first cell.
    if (auto* variable = sheet->as<VbaExpr::ObjectVar>()) return ObjectExpr{ObjectExpr::Variable{std::move(variable->name)}};
    return ObjectExpr{ObjectExpr::Sheet{std::move(sheet)}};
}

// Only peeks, so the caller still has to advance past the word; the two spellings are treated the
// same.
bool at_sheets_word(const VbaParser& p) { return vba_peek_keyword(p, "worksheets") || vba_peek_keyword(p, "sheets"); }

// `(ref)` after Worksheets, Sheets or Workbooks.
ExprPtr parse_parenthesised_reference(VbaParser& p) {
    // Only a single literal may stand inside: a variable or an expression such as Worksheets(n)
    // reaches the fail_parse in parse_vba_sheet_reference.
    vba_expect_token(p, TokenTag::LParen);
    ExprPtr reference = parse_vba_sheet_reference(p);
    vba_expect_token(p, TokenTag::RParen);
    return reference;
}

}  // namespace

// dot is an offset from the current token, so a caller still standing on Workbooks passes 1 and
// one past it passes 0; `Workbooks(` returns quietly because the token there is a parenthesis, not
// a dot.
void reject_workbooks_member(const VbaParser& p, std::size_t dot) {
    if (!p.peek(dot).is(TokenTag::Dot) || !p.peek(dot + 1).is(TokenTag::Ident)) return;
    std::string member = p.peek(dot + 1).text;
    // The identifier is never empty, so its first letter can be raised: `.add` is reported as
    // Workbooks.Add.
    member[0] = ascii_upper(member[0]);
    fail("Workbooks.{} is not supported: a macro works on the Vm's one workbook, which Python loads and saves", member);
}

namespace {

// `Workbooks(w).` followed by `Worksheets(s)` or `Sheets(s)`: the WorkbookSheet reference, or
// nothing when another member follows the dot (the cursor then stands on it).
ExprPtr parse_workbook_sheet(VbaParser& p) {
    vba_expect_keyword(p, "workbooks");
    // Runs before the parenthesis is read, so `Workbooks.Open ...` fails here rather than in the
    // parenthesis check.
    reject_workbooks_member(p, 0);
    ExprPtr workbook = parse_parenthesised_reference(p);
    vba_expect_token(p, TokenTag::Dot);
    // Null, not a failure, lets the statement caller turn an unknown member into a Notice while
    // the expression caller fails; the cursor stays on that member.
    if (!at_sheets_word(p)) return nullptr;
    p.advance();
    ExprPtr sheet = parse_parenthesised_reference(p);
    // The workbook reference is kept only inside this node, beside the sheet.
    return make_expr(VbaExpr::WorkbookSheet{std::move(workbook), std::move(sheet)});
}

// The sheet Before:= or After:= names: `Worksheets(x)` or `Sheets(x)` (of ThisWorkbook too),
// `ActiveSheet` or a sheet variable, as a reference the interpreter resolves.
ExprPtr parse_add_position(VbaParser& p) {
    // The owner word and its dot are skipped and not kept: `After:=ThisWorkbook.Sheets(2)` parses
    // the same as `After:=Sheets(2)`.
    if ((vba_peek_keyword(p, "thisworkbook") || vba_peek_keyword(p, "activeworkbook")) && p.peek(1).is(TokenTag::Dot)) {
        p.advance();
        p.advance();
    }
    // Both the word and its parenthesis are consumed. The inside is any expression, not only a
    // literal, so `Before:=Worksheets(i)` is accepted, and the inner expression itself is returned
    // as the reference.
    if (at_sheets_word(p) && p.peek(1).is(TokenTag::LParen)) {
        p.advance();
        p.advance();
        ExprPtr sheet = parse_vba_expr(p);
        vba_expect_token(p, TokenTag::RParen);
        return sheet;
    }
    // A bare identifier counts as a sheet only when the argument ends right after it (comma,
    // closing parenthesis, separator or a single-line If's Else); `After:=ws.Next` falls through
    // to the failure.
    const VbaToken& after = p.peek(1);
    if (p.at(TokenTag::Ident) && (after.is(TokenTag::Comma) || after.is(TokenTag::RParen) || after.is_separator() ||
                                  after.is_ident("else"))) {
        std::string name = vba_expect_identifier(p);
        // ActiveSheet gets its own node; any other name is taken as an object variable holding a
        // sheet.
        if (name == "activesheet") return make_expr(VbaExpr::ActiveSheet{});
        return make_expr(VbaExpr::ObjectVar{std::move(name)});
    }
    fail("Worksheets.Add places the new sheet before or after Worksheets(...), Sheets(...), ActiveSheet or a "
         "sheet variable");
}

// The arguments of Worksheets.Add, in parentheses or not: Before and After (named or in their places),
// and Type:=xlWorksheet, which is what it adds anyway. Count and any other sheet type fail naming
// themselves.
void parse_worksheets_add_arguments(VbaParser& p, VbaStmt::WorksheetsAdd& add) {
    // The order fixes the slots the binder returns: 0 Before, 1 After, 2 Count, 3 Type.
    static constexpr std::string_view kNames[] = {"Before", "After", "Count", "Type"};
    static constexpr MethodParameters kParameters{"Worksheets.Add", kNames, true};
    const bool parenthesised = p.at(TokenTag::LParen);
    if (parenthesised) p.advance();
    // Without parentheses the list also stops at a dot, which leaves `.Name = ...` for
    // parse_worksheets_add to read.
    const auto at_end = [&] {
        if (parenthesised) return p.at(TokenTag::RParen);
        return p.at_separator() || p.at(TokenTag::Dot) || vba_peek_keyword(p, "else");
    };
    ArgumentBinder binder(kParameters);
    while (!at_end()) {
        const std::string name = parse_argument_name(p);
        // An empty place such as `Worksheets.Add , ws` is still bound, with given false, so ws
        // lands in the After slot.
        const bool given = !p.at(TokenTag::Comma);
        const std::size_t slot = binder.bind(name, given);
        if (given) {
            // Slot 0 or 1 picks which field receives the position.
            if (slot < 2) {
                (slot == 0 ? add.before : add.after) = parse_add_position(p);
            } else if (slot == 2) {
                fail("Worksheets.Add Count:= is not supported: add one sheet at a time");
            } else if (vba_peek_keyword(p, "xlworksheet")) {
                p.advance();
            } else {
                fail("Worksheets.Add type:= is not supported");
            }
        }
        // After any argument, only a comma continues; in the parenthesised form a stray token then
        // fails at the closing parenthesis check.
        if (!p.at(TokenTag::Comma)) break;
        p.advance();
    }
    if (parenthesised) vba_expect_token(p, TokenTag::RParen);
}

}  // namespace

// Accepts exactly one Int, Float or Str token; identifiers and a leading minus sign, which is its
// own token, fail, so Worksheets(-1) is refused.
ExprPtr parse_vba_sheet_reference(VbaParser& p) {
    const VbaToken& token = p.current();
    ExprPtr reference;
    if (token.is(TokenTag::Int)) {
        reference = make_expr(VbaExpr::Int{token.integer});
    } else if (token.is(TokenTag::Float)) {
        reference = make_expr(VbaExpr::Float{token.number});
    } else if (token.is(TokenTag::Str)) {
        reference = make_expr(VbaExpr::Str{token.text});
    } else {
        fail_parse("expected a sheet name or index, got ", token);
    }
    // The reference is one token long, so one advance leaves the cursor on the closing
    // parenthesis.
    p.advance();
    return reference;
}

VbaStmt parse_sheets_statement(VbaParser& p) {
    // The word is not checked; callers dispatch here only on Worksheets or Sheets.
    vba_expect_identifier(p);  // Worksheets or Sheets, alike
    if (p.at(TokenTag::Dot)) {
        p.advance();
        const std::string method = vba_expect_identifier(p);
        // An empty variable name lets the Add accept a trailing `.Name = ...`.
        if (method == "add") return parse_worksheets_add(p, {});
        // Other collection methods are skipped with a Notice rather than failing the parse.
        vba_skip_to_statement_end(p);
        return VbaStmt::Notice{fmt::format("Sheets.{} is not implemented", method)};
    }
    // Otherwise the literal reference must follow, then a member on it.
    return parse_sheet_method_statement(p, parse_parenthesised_reference(p));
}

VbaStmt parse_worksheets_add(VbaParser& p, std::string variable) {
    VbaStmt::WorksheetsAdd add{std::move(variable)};
    parse_worksheets_add_arguments(p, add);
    // Without a dot the Add statement is complete.
    if (!p.at(TokenTag::Dot)) return add;
    // `.Name =` is the only trailing member, and only when the new sheet is not being Set to a
    // variable; `Set ws = Worksheets.Add.Name = ...` fails here.
    if (!add.variable.empty() || !p.peek(1).is_ident("name") || !p.peek(2).is(TokenTag::Eq)) {
        const VbaToken& member = p.peek(1);
        fail("Worksheets.Add.{} is not supported: set the new sheet to a variable, or give it a name with "
             "Worksheets.Add.Name = ...", member.is(TokenTag::Ident) ? member.text : format_token(member));
    }
    // Skips the dot, Name and the equals sign, e.g. in `Worksheets.Add.Name = "Data"`, before
    // reading the value.
    p.advance();
    p.advance();
    p.advance();
    add.name = parse_vba_expr(p);
    return add;
}

// Entered with the cursor on the dot that follows the sheet reference.
VbaStmt parse_sheet_method_statement(VbaParser& p, ExprPtr sheet) {
    const VbaToken& member = p.peek(1);
    // Range, Cells, Rows or Columns with parentheses go to the general object statement unless
    // at_plain_sheet_member(p, true) accepts the shape for the direct write branches below.
    if ((member.is_ident("range") || member.is_ident("cells") || member.is_ident("rows") || member.is_ident("columns")) &&
        p.peek(2).is(TokenTag::LParen) && !at_plain_sheet_member(p, true)) {
        return parse_object_statement_after(p, sheet_object(std::move(sheet)));
    }
    vba_expect_token(p, TokenTag::Dot);
    const std::string method = vba_expect_identifier(p);
    if (method == "calculate") return VbaStmt::Calculate{std::move(sheet)};
    if (method == "cells") {
        vba_expect_token(p, TokenTag::LParen);
        ExprPtr row = parse_vba_expr(p);
        vba_expect_token(p, TokenTag::Comma);
        ExprPtr col = parse_vba_expr(p);
        vba_expect_token(p, TokenTag::RParen);
        if (!p.at(TokenTag::Eq)) {  // else the default member: `ws.Cells(r, c) = x` writes the value
            // Only .Value may follow Cells(r, c) here; any other member fails.
            vba_expect_token(p, TokenTag::Dot);
            vba_expect_keyword(p, "value");
            vba_expect_token(p, TokenTag::Eq);
        } else {
            p.advance();
        }
        return VbaStmt::SheetCellsWrite{std::move(sheet), std::move(row), std::move(col), parse_vba_expr(p)};
    }
    if (method == "range") {
        vba_expect_token(p, TokenTag::LParen);
        std::string address = vba_expect_range_address(p);
        vba_expect_token(p, TokenTag::RParen);
        vba_expect_token(p, TokenTag::Dot);
        const std::string property = vba_expect_identifier(p);
        // Value and Formula are the only writable properties; the last field is true just for
        // Formula.
        if (property != "value" && property != "formula") {
            fail_parse("unexpected property after Range(...): ", property);
        }
        vba_expect_token(p, TokenTag::Eq);
        return VbaStmt::SheetRangeWrite{std::move(sheet), std::move(address), parse_vba_expr(p), property == "formula"};
    }
    if (method == "paste" || method == "pastespecial") return parse_range_method(p, sheet_object(std::move(sheet)), method);
    if (method == "delete") {
        // Arguments, which a sheet's Delete has none of, are refused by name as on any other receiver.
        if (p.at_separator()) return VbaStmt::SheetDelete{std::move(sheet)};
        return parse_range_method(p, sheet_object(std::move(sheet)), method);
    }
    // Name is handled only as an assignment; a bare `ws.Name` reaches the Notice at the end.
    if (method == "name" && p.at(TokenTag::Eq)) {
        p.advance();
        return VbaStmt::ObjectAction{sheet_object(std::move(sheet)), {"name"}, parse_vba_expr(p)};
    }
    if (method == "activate" || method == "select") {
        // Activate and Select both become SheetActivate when no arguments follow.
        if (p.at_separator()) return VbaStmt::SheetActivate{std::move(sheet)};
        // With arguments (Select Replace:=False groups sheets), the sheet's own members refuse them by name.
        MethodArgs args = parse_method_arguments(p);
        return VbaStmt::ObjectAction{sheet_object(std::move(sheet)), {method}, nullptr, nullptr, std::move(args)};
    }
    if (method == "protect" || method == "unprotect") {
        return VbaStmt::SheetProtect{std::move(sheet), parse_method_arguments(p), method == "protect"};
    }
    // The sheet's filter: ShowAllData, AutoFilter.ShowAllData, AutoFilterMode = False.
    if (method == "showalldata" || method == "autofilter" || method == "autofiltermode") {
        // The path keeps every member, e.g. `ws.AutoFilter.ShowAllData` gives the method followed
        // by the next identifier.
        std::vector<std::string> members{method};
        for (std::string& next : parse_vba_member_path(p)) members.push_back(std::move(next));
        ExprPtr value;
        MethodArgs args;
        // An equals sign makes it a property set (`AutoFilterMode = False`); otherwise anything
        // after it is read as method arguments.
        if (p.at(TokenTag::Eq)) {
            p.advance();
            value = parse_vba_expr(p);
        } else {
            args = parse_method_arguments(p);
        }
        return VbaStmt::ObjectAction{sheet_object(std::move(sheet)), std::move(members), std::move(value), nullptr,
                                     std::move(args)};
    }
    // Unknown members are skipped with a Notice rather than a failure.
    vba_skip_to_statement_end(p);
    return VbaStmt::Notice{fmt::format("Sheets(...).{} is not implemented", method)};
}

ExprPtr parse_worksheets_expr(VbaParser& p) {
    vba_expect_identifier(p);
    // Count is the only dotted member taken; any other, such as Worksheets.Name, fails at the
    // parenthesis check.
    if (p.at(TokenTag::Dot) && p.peek(1).is_ident("count")) {
        p.advance();
        p.advance();
        return make_expr(VbaExpr::SheetsCount{});
    }
    return parse_sheet_member_expr(p, parse_parenthesised_reference(p));
}

namespace {

[[gnu::noinline]] ExprPtr parse_sheet_range_read(VbaParser& p, ExprPtr& sheet) {
    // Steps over Range; the caller left the cursor on it.
    p.advance();
    vba_expect_token(p, TokenTag::LParen);
    // The address is upper-cased for reads, while the Range write branch above keeps it as
    // written.
    std::string address = to_upper(vba_expect_range_address(p));
    vba_expect_token(p, TokenTag::RParen);
    vba_expect_token(p, TokenTag::Dot);
    // A read must end in .Value: `ws.Range("A1")` on its own fails here.
    vba_expect_keyword(p, "value");
    return make_expr(VbaExpr::SheetRangeRead{std::move(sheet), std::move(address)});
}

[[gnu::noinline]] ExprPtr sheet_cells_read(ExprPtr& sheet, ExprPtr& row, ExprPtr& col) {
    // Moves all three, leaving the caller's pointers empty.
    return make_expr(VbaExpr::SheetCellsRead{std::move(sheet), std::move(row), std::move(col)});
}

ExprPtr parse_sheet_cells_read(VbaParser& p, ExprPtr& sheet) {
    p.advance();
    vba_expect_token(p, TokenTag::LParen);
    ExprPtr row = parse_vba_expr(p);
    vba_expect_token(p, TokenTag::Comma);
    ExprPtr col = parse_vba_expr(p);
    vba_expect_token(p, TokenTag::RParen);
    vba_expect_token(p, TokenTag::Dot);
    // As with Range, a bare Cells(r, c) without .Value fails here.
    vba_expect_keyword(p, "value");
    return sheet_cells_read(sheet, row, col);
}

}  // namespace

ExprPtr parse_sheet_member_expr(VbaParser& p, ExprPtr sheet) {
    // Shapes that at_plain_sheet_member rejects go to the general object read, with the sheet as
    // receiver.
    if (!at_plain_sheet_member(p, false)) return parse_object_read_after(p, sheet_object(std::move(sheet)));
    vba_expect_token(p, TokenTag::Dot);
    if (vba_peek_keyword(p, "range")) return parse_sheet_range_read(p, sheet);
    if (vba_peek_keyword(p, "cells")) return parse_sheet_cells_read(p, sheet);
    // Any other member after the sheet's dot fails, naming itself.
    fail_parse("unexpected property after sheet reference: ", vba_expect_identifier(p));
}

ExprPtr parse_workbooks_expr(VbaParser& p) {
    ExprPtr sheet = parse_workbook_sheet(p);
    // An expression has no Notice to fall back on, so a member other than Worksheets or Sheets
    // fails.
    if (!sheet) fail_parse("expected Worksheets(...)/Sheets(...) after Workbooks(...), got ", p.current());
    return parse_sheet_member_expr(p, std::move(sheet));
}

VbaStmt parse_workbooks_statement(VbaParser& p) {
    ExprPtr sheet = parse_workbook_sheet(p);
    if (sheet) return parse_sheet_method_statement(p, std::move(sheet));
    vba_skip_to_statement_end(p);
    return VbaStmt::Notice{"Workbooks(...) is only supported followed by .Worksheets(...)/.Sheets(...)"};
}

VbaStmt parse_application_statement(VbaParser& p) {
    vba_expect_keyword(p, "application");
    vba_expect_token(p, TokenTag::Dot);
    std::string property = vba_expect_identifier(p);
    // Calculate counts only when bare; with anything after it, it falls to the failure below.
    if (property == "calculate" && p.at_separator()) return VbaStmt::Calculate{nullptr};
    if (property == "calculation") {
        vba_expect_token(p, TokenTag::Eq);
        // The value is any expression, e.g. `Application.Calculation = xlCalculationManual`.
        return VbaStmt::SetCalculation{parse_vba_expr(p)};
    }
    // The cursor is already past WorksheetFunction, which the call parser allows by skipping the
    // keyword only when present.
    if (property == "worksheetfunction") return parse_worksheetfunction_statement(p);
    if (property == "volatile") {
        return VbaStmt::ObjectAction{ObjectExpr{ObjectExpr::Application{}}, {"volatile"}, nullptr, nullptr,
                                     parse_method_arguments(p)};
    }
    // Application.Run, .Wait, .OnTime and the other methods are none of the settings.
    if (!p.at(TokenTag::Eq)) fail("Application.{} is not supported", property);
    p.advance();
    // Any other property written with `=`, e.g. ScreenUpdating = False, is kept as name and value
    // for the interpreter.
    return VbaStmt::ApplicationSet{std::move(property), parse_vba_expr(p)};
}

ExprPtr parse_application_worksheetfunction(VbaParser& p) {
    vba_expect_keyword(p, "application");
    vba_expect_token(p, TokenTag::Dot);
    // `prev = Application.Calculation`, to be set back after a long macro.
    if (p.current().is_ident("calculation") && !p.peek(1).is(TokenTag::Dot) && !p.peek(1).is(TokenTag::LParen)) {
        p.advance();
        return make_expr(VbaExpr::Member{"application", "calculation"});
    }
    // Application.VLookup and the other members an expression may not read name themselves.
    if (p.at(TokenTag::Ident) && !p.current().is_ident("worksheetfunction")) {
        // A token that is not an identifier falls through to the keyword check below, which fails.
        fail("Application.{} is not supported", p.current().text);
    }
    vba_expect_keyword(p, "worksheetfunction");
    return parse_worksheetfunction_call(p);
}

ExprPtr parse_worksheetfunction_call(VbaParser& p) {
    // Called both from bare `WorksheetFunction.` and from Application paths that already consumed
    // the word.
    if (vba_peek_keyword(p, "worksheetfunction")) p.advance();
    vba_expect_token(p, TokenTag::Dot);
    // The wsf_ prefix keeps WorksheetFunction.Max(r) from sharing its name with a user procedure
    // called Max.
    std::string name = "wsf_" + vba_expect_identifier(p);
    // Parentheses are required: `WorksheetFunction.Sum r` fails.
    vba_expect_token(p, TokenTag::LParen);
    ExprList args = parse_vba_argument_list(p);
    vba_expect_token(p, TokenTag::RParen);
    return make_expr(VbaExpr::Call{std::move(name), std::move(args)});
}

// The result of a WorksheetFunction call written as a statement goes to the variable "_".
VbaStmt parse_worksheetfunction_statement(VbaParser& p) {
    return VbaStmt::Assign{"_", parse_worksheetfunction_call(p)};
}

}  // namespace vantrel
