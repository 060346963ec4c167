// Statement dispatch and the simple statements: assignments, procedure calls, labels, GoTo, Exit,
// On Error, Resume, Err, MsgBox, Set and Debug. Block and object-model shapes are handed on.
#include "parser/arguments.h"
#include "parser/grammar.h"
#include "types/failure.h"

namespace vantrel {
namespace {

// Names that keep the "bare statement" notice rather than becoming procedure calls.
bool is_ignored_bare_statement(std::string_view name) {
    return name == "stop" || name == "beep" || name == "randomize" || name == "doevents";
}

VbaStmt bare_statement_notice(VbaParser& p, std::string_view name) {
    vba_skip_to_statement_end(p);
    // Stop and End change where the run goes; the others leave the results as they are.
    const bool harmless = name != "stop" && name != "end";
    return VbaStmt::Notice{
        fmt::format("'{}' as a bare statement (no Call keyword or parentheses) is not supported and was skipped", name),
        harmless};
}

// `name args` without Call: the arguments are the comma list up to the end of the statement (an
// Else of a single-line If ends it too).
VbaStmt parse_bare_call(VbaParser& p, std::string name) {
    ExprList args;
    std::vector<bool> by_reference;
    if (!p.at_separator() && !vba_peek_keyword(p, "else")) {
        args.push_back(parse_vba_argument(p, by_reference));
        while (p.at(TokenTag::Comma)) {
            p.advance();
            args.push_back(parse_vba_argument(p, by_reference));
        }
    }
    return VbaStmt::CallProcedure{std::move(name), std::move(args), std::move(by_reference)};
}

std::string join_members(const std::vector<std::string>& members) {
    std::string joined = members[0];
    for (std::size_t i = 1; i < members.size(); ++i) joined += "." + members[i];
    return joined;
}

// After `name.`: Copy, a sheet statement on an object variable, or a member assignment.
VbaStmt parse_dotted_assignment(VbaParser& p, std::string name) {
    const VbaToken& member = p.peek(1);
    const bool call_follows = p.peek(2).is(TokenTag::LParen);
    if (member.is_ident("copy")) {
        const std::size_t start = p.pos;
        p.advance();
        p.advance();
        if (at_plain_copy_destination(p)) return VbaStmt::ObjectCopy{std::move(name), parse_copy_destination(p)};
        // A destination on another sheet, or built by steps: the variable is a range object.
        p.pos = start;
        return parse_variable_object_statement(p, std::move(name));
    }
    // The variable may hold a sheet or a range: a range object either way.
    if ((member.is_ident("range") || member.is_ident("cells")) && call_follows) {
        return parse_variable_object_statement(p, std::move(name));
    }
    if (member.is_ident("calculate") && p.peek(2).is_separator()) {
        p.advance();
        p.advance();
        return VbaStmt::Calculate{make_expr(VbaExpr::ObjectVar{std::move(name)})};
    }
    if (at_object_member_statement(p)) return parse_variable_object_statement(p, std::move(name));
    if ((member.is_ident("sheets") || member.is_ident("worksheets")) && call_follows) {
        p.advance();  // the workbook variable before the dot is not kept
        return parse_sheets_statement(p);
    }
    if (member.is_ident("showalldata")) return parse_variable_object_statement(p, std::move(name));
    if (member.is_ident("show") && p.peek(2).is_separator()) {
        vba_skip_to_statement_end(p);
        return VbaStmt::Notice{fmt::format("UserForms are not supported: '{}.Show'", name)};
    }
    p.advance();
    std::vector<std::string> members{vba_expect_identifier(p)};
    for (std::string& next : parse_vba_member_path(p)) members.push_back(std::move(next));
    if (!p.at(TokenTag::Eq)) {
        vba_skip_to_statement_end(p);
        return VbaStmt::Notice{fmt::format("'{}.{}' is not supported", name, join_members(members))};
    }
    p.advance();
    ExprPtr value = parse_vba_expr(p);
    if (members.size() == 1) return VbaStmt::MemberAssign{std::move(name), std::move(members[0]), std::move(value)};
    return VbaStmt::MemberPathAssign{std::move(name), std::move(members), std::move(value)};
}

// After `name(`: an element assignment, a member assignment on an element, or a call.
VbaStmt parse_indexed_assignment(VbaParser& p, std::string name) {
    p.advance();
    ExprList indices;
    if (!p.at(TokenTag::RParen)) {
        indices.push_back(parse_vba_expr(p));
        while (p.at(TokenTag::Comma)) {
            p.advance();
            indices.push_back(parse_vba_expr(p));
        }
    }
    vba_expect_token(p, TokenTag::RParen);
    if (p.at(TokenTag::Eq)) {
        p.advance();
        return VbaStmt::ArrayAssign{std::move(name), std::move(indices), parse_vba_expr(p)};
    }
    if (p.at(TokenTag::Dot) && p.peek(1).is(TokenTag::Ident)) {
        p.advance();
        std::string member = vba_expect_identifier(p);
        if (!p.at(TokenTag::Eq)) {
            vba_skip_to_statement_end(p);
            return VbaStmt::Notice{fmt::format("'{}(...).{}' is not supported", name, member)};
        }
        p.advance();
        return VbaStmt::IndexedMemberAssign{std::move(name), std::move(indices), std::move(member), parse_vba_expr(p)};
    }
    return VbaStmt::CallProcedure{std::move(name), std::move(indices)};
}

VbaStmt parse_assignment_statement(VbaParser& p) {
    // `ActiveCell = 5` and `Selection = 7` write cells: the application's ranges are never variables.
    if ((vba_peek_keyword(p, "activecell") || vba_peek_keyword(p, "selection")) && p.peek(1).is(TokenTag::Eq)) {
        return parse_object_statement(p);
    }
    std::string name = vba_expect_identifier(p);
    switch (p.current().tag) {
        case TokenTag::Eq:
            p.advance();
            return VbaStmt::Assign{std::move(name), parse_vba_expr(p)};
        case TokenTag::LParen: return parse_indexed_assignment(p, std::move(name));
        case TokenTag::Dot: return parse_dotted_assignment(p, std::move(name));
        case TokenTag::Colon:  // the colon ends the statement
            // A GoTo must know where it goes: VBA refuses a procedure that defines a label twice.
            if (!p.labels.insert(name).second) fail("Label already defined");
            return VbaStmt::Label{std::move(name)};
        default: break;
    }
    if (name == "end") {
        // `End` alone ends the run; `End If`, `End Sub` and the like only close their own block.
        if (!p.at_separator() && !vba_peek_keyword(p, "else")) {
            fail_parse("'End' without a block to close: End ", p.current());
        }
        return VbaStmt::End{};
    }
    if (is_ignored_bare_statement(name)) return bare_statement_notice(p, name);
    return parse_bare_call(p, std::move(name));
}

VbaStmt parse_exit_statement(VbaParser& p) {
    vba_expect_keyword(p, "exit");
    const std::string target = vba_expect_identifier(p);
    if (target == "for") return VbaStmt::ExitFor{};
    if (target == "do") return VbaStmt::ExitDo{};
    if (target == "sub") return VbaStmt::ExitSub{};
    if (target == "function") return VbaStmt::ExitFunction{};
    fail_parse("unknown exit target: ", target);
}

VbaStmt parse_on_error_statement(VbaParser& p) {
    vba_expect_keyword(p, "on");
    vba_expect_keyword(p, "error");
    if (vba_peek_keyword(p, "goto")) {
        p.advance();
        if (p.at(TokenTag::Ident)) return VbaStmt::OnErrorGoTo{vba_expect_identifier(p)};
        if (p.at(TokenTag::Minus) && p.peek(1).is(TokenTag::Int) && p.peek(1).integer == 1) {
            p.advance();
            p.advance();
            return VbaStmt::ErrClear{true};
        }
        p.advance();  // `0`, any other number, even a line break: all mean GoTo 0
        return VbaStmt::OnError{false};
    }
    if (vba_peek_keyword(p, "resume")) {
        p.advance();
        vba_expect_keyword(p, "next");
        return VbaStmt::OnError{true};
    }
    fail_parse("unexpected On Error action: ", p.current());
}

VbaStmt parse_err_statement(VbaParser& p) {
    vba_expect_keyword(p, "err");
    vba_expect_token(p, TokenTag::Dot);
    if (vba_peek_keyword(p, "clear")) {
        p.advance();
        return VbaStmt::ErrClear{};
    }
    vba_expect_keyword(p, "raise");
    // By place or by name (`Err.Raise Number:=513, Description:="Bad"`); a slot left out (`, ,`) stays absent.
    static constexpr std::string_view kNames[] = {"Number", "Source", "Description", "HelpFile", "HelpContext"};
    static constexpr MethodParameters kParameters{"Err.Raise", kNames, true};
    VbaStmt::ErrRaise raise{nullptr, nullptr, nullptr, nullptr, nullptr};
    ExprPtr* slots[] = {&raise.number, &raise.source, &raise.description, &raise.help_file, &raise.help_context};
    ArgumentBinder binder(kParameters);
    for (MethodArg& arg : parse_method_arguments(p)) {
        const bool given = arg.value || arg.object;
        const std::size_t index = binder.bind(arg.name, given);
        if (!given) continue;
        if (!arg.value) fail("Err.Raise: expected a value for {}", kNames[index]);
        *slots[index] = std::move(arg.value);
    }
    if (!raise.number) fail("Err.Raise needs its Number");
    return raise;
}

VbaStmt parse_call_statement(VbaParser& p) {
    vba_expect_keyword(p, "call");
    std::string name = vba_expect_identifier(p);
    ExprList args;
    std::vector<bool> by_reference;
    if (p.at(TokenTag::LParen)) {
        p.advance();
        args = parse_vba_argument_list(p, by_reference);
        vba_expect_token(p, TokenTag::RParen);
    }
    return VbaStmt::CallProcedure{std::move(name), std::move(args), std::move(by_reference)};
}

// Buttons, title and the rest are parsed but not kept.
VbaStmt parse_msgbox_statement(VbaParser& p) {
    vba_expect_keyword(p, "msgbox");
    ExprPtr prompt = parse_vba_expr(p);
    while (p.at(TokenTag::Comma)) {
        p.advance();
        parse_vba_expr(p);
    }
    return VbaStmt::MsgBox{std::move(prompt)};
}

VbaStmt parse_set_statement(VbaParser& p) {
    vba_expect_keyword(p, "set");
    std::string name = vba_expect_identifier(p);
    vba_expect_token(p, TokenTag::Eq);
    // `Set ws = Worksheets.Add`, `Set ws = ThisWorkbook.Sheets.Add(After:=...)`: the new sheet.
    const std::size_t owner = vba_peek_keyword(p, "thisworkbook") || vba_peek_keyword(p, "activeworkbook") ? 2 : 0;
    const VbaToken& collection = p.peek(owner);
    if ((collection.is_ident("worksheets") || collection.is_ident("sheets")) && p.peek(owner + 1).is(TokenTag::Dot) &&
        p.peek(owner + 2).is_ident("add") && (owner == 0 || p.peek(1).is(TokenTag::Dot))) {
        for (std::size_t i = 0; i < owner + 3; ++i) p.advance();
        return parse_worksheets_add(p, std::move(name));
    }
    if (vba_peek_keyword(p, "workbooks")) reject_workbooks_member(p, 1);
    std::optional<ObjectExpr> object = parse_object_expr(p);
    if (object && p.at(TokenTag::Dot) && p.peek(1).is(TokenTag::Ident) && p.peek(2).is(TokenTag::LParen)) {
        reject_range_method(p.peek(1).text);
    }
    if (!object) {
        vba_skip_to_statement_end(p);
        return VbaStmt::Notice{
            fmt::format("'Set {} = ...' targets an unmodeled object expression and was skipped", name)};
    }
    return VbaStmt::Set{std::move(name), std::move(*object)};
}

VbaStmt parse_modifier_statement(VbaParser& p) {
    const bool is_static = vba_peek_keyword(p, "static");
    p.advance();
    if (vba_peek_keyword(p, "dim")) return parse_dim_statement(p);
    if (vba_peek_keyword(p, "const")) return parse_const_statement(p);
    if (is_static && p.at(TokenTag::Ident)) {
        VbaStmt declared = parse_dim_declarators(p);
        std::vector<VbaStmt> declarations;
        if (auto* list = declared.as<VbaStmt::DimList>()) {
            declarations = std::move(list->declarations);
        } else {
            declarations.push_back(std::move(declared));
        }
        return VbaStmt::Static{std::move(declarations)};
    }
    vba_skip_to_statement_end(p);
    return VbaStmt::Nop{};
}

}  // namespace

namespace {

// A statement that is not a block, with its end-of-statement check. Out of line, so the block
// recursion through parse_vba_statement keeps a small frame.
[[gnu::noinline]] VbaStmt parse_simple_statement(VbaParser& p) {
    const VbaToken& token = p.current();
    std::optional<VbaStmt> stmt;
    if (token.is(TokenTag::Ident) && p.peek(1).is(TokenTag::Eq)) {
        stmt = parse_assignment_statement(p);  // even `do = 1` and `if = 2`
    } else if (token.is(TokenTag::Ident)) {
        stmt = parse_vba_ident_statement(p);
    } else if (token.is(TokenTag::Dot)) {
        stmt = parse_with_dotted_statement(p);
    } else {
        fail_parse("unexpected token starting statement: ", token);
    }
    vba_expect_end_of_statement(p);
    return std::move(*stmt);
}

}  // namespace

VbaStmt parse_vba_statement(VbaParser& p) {
    const VbaToken& token = p.current();
    if (token.is(TokenTag::Ident) && !p.peek(1).is(TokenTag::Eq)) {
        // Block statements deal with their own line ends.
        const std::string& word = token.text;
        if (word == "if") return parse_if_statement(p);
        if (word == "do") return parse_do_statement(p);
        if (word == "for") {
            if (vba_peek_keyword_at(p, 1, "each")) return parse_for_each_statement(p);
            return parse_for_statement(p);
        }
        if (word == "with") return parse_with_statement(p);
        if (word == "while") return parse_while_statement(p);
        if (word == "select") return parse_select_statement(p);
    }
    return parse_simple_statement(p);
}

VbaStmt parse_vba_ident_statement(VbaParser& p) {
    // `Let x = 1` is the assignment `x = 1`; a variable named let (`let = 1`) is still assignable.
    while (vba_peek_keyword(p, "let") && p.peek(1).is(TokenTag::Ident)) p.advance();
    const VbaToken& token = p.current();
    if (!token.is(TokenTag::Ident)) fail_parse("unexpected token starting statement: ", token);
    if (p.peek(1).is(TokenTag::Eq)) return parse_assignment_statement(p);
    const std::string& word = token.text;
    const VbaToken& next = p.peek(1);
    const VbaToken& after_dot = p.peek(2);

    if (word == "attribute" && next.is(TokenTag::Ident)) {
        // The VBA editor writes these in the head of a procedure it exports (Attribute Main.VB_ProcData...).
        fail("an Attribute line inside a procedure is not supported: remove it, as the VBA editor does when it "
             "imports the module");
    }
    if (word == "on" && next.is_ident("error")) return parse_on_error_statement(p);
    if (word == "set") return parse_set_statement(p);
    if (word == "dim") return parse_dim_statement(p);
    if (word == "err" && (after_dot.is_ident("clear") || after_dot.is_ident("raise"))) return parse_err_statement(p);
    if (word == "exit") return parse_exit_statement(p);
    if (word == "goto") {
        p.advance();
        return VbaStmt::GoTo{vba_expect_identifier(p)};
    }
    if (word == "call") return parse_call_statement(p);
    if (word == "rows") return parse_rows_columns_statement(p, "rows", false);
    if (word == "columns") return parse_rows_columns_statement(p, "columns", true);
    if (word == "redim") return parse_redim_statement(p);
    if (word == "erase") return parse_erase_statement(p);
    if (word == "const") return parse_const_statement(p);
    if (word == "range") return parse_range_statement(p);
    if (word == "cells") return parse_cells_statement(p);
    if (word == "activecell" || (word == "selection" && next.is(TokenTag::Dot)) ||
        (word == "union" && next.is(TokenTag::LParen))) {
        return parse_object_statement(p);
    }
    if (word == "debug") {
        vba_skip_to_statement_end(p);
        return VbaStmt::Notice{"Debug.Print/Debug.Assert has no effect (no-op)", true};
    }
    if (word == "calculate" && next.is_separator()) {
        p.advance();
        return VbaStmt::Calculate{nullptr};
    }
    if (word == "resume") {
        p.advance();
        const bool next_statement = vba_peek_keyword(p, "next");
        if (next_statement) p.advance();
        if (!next_statement && !p.at_separator() && !vba_peek_keyword(p, "else")) {
            fail("Resume <label> is not supported: use Resume, Resume Next, or GoTo after clearing the error");
        }
        return VbaStmt::Resume{next_statement};
    }
    if (word == "msgbox") return parse_msgbox_statement(p);
    if (word == "sheets" || word == "worksheets") return parse_sheets_statement(p);
    if (word == "workbooks") return parse_workbooks_statement(p);
    if (word == "public" || word == "private" || word == "static" || word == "friend") {
        return parse_modifier_statement(p);
    }
    if (word == "application") return parse_application_statement(p);
    if (word == "activesheet") {
        p.advance();
        return parse_sheet_method_statement(p, make_expr(VbaExpr::ActiveSheet{}));
    }
    if ((word == "thisworkbook" || word == "activeworkbook") &&
        (after_dot.is_ident("worksheets") || after_dot.is_ident("sheets"))) {
        p.advance();
        vba_expect_token(p, TokenTag::Dot);
        return parse_sheets_statement(p);
    }
    if (word == "worksheetfunction") return parse_worksheetfunction_statement(p);
    return parse_assignment_statement(p);
}

}  // namespace vantrel
