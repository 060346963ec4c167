// Control flow: statement blocks, If (block and single-line, with ElseIf chains), For, For Each,
// Do, While and Select Case. Every block is one nesting level; nothing here runs a statement.
#include "parser/grammar.h"
#include "types/failure.h"
#include "types/unicode.h"

namespace vantrel {
namespace {

bool at_end_of(const VbaParser& p, std::string_view keyword) {
    return vba_peek_keyword(p, "end") && vba_peek_keyword_at(p, 1, keyword);
}

// Only the first token (or two) of a line close a block, whatever follows them.
bool closes(const VbaParser& p, BlockEnd end) {
    switch (end) {
        case BlockEnd::Loop: return vba_peek_keyword(p, "loop");
        case BlockEnd::Next: return vba_peek_keyword(p, "next");
        case BlockEnd::Wend: return vba_peek_keyword(p, "wend");
        case BlockEnd::EndWith: return at_end_of(p, "with");
        case BlockEnd::Case: return vba_peek_keyword(p, "case") || vba_peek_end_select(p);
        case BlockEnd::Else: return vba_peek_elseif(p) || vba_peek_keyword(p, "else") || at_end_of(p, "if");
        case BlockEnd::EndIf: return at_end_of(p, "if");
    }
    return false;
}

SpannedVbaStmt spanned(VbaStmt stmt, std::uint32_t start, const VbaParser& p) {
    return SpannedVbaStmt{std::move(stmt), SourceSpan{start, p.span().start}};
}

VbaStmt parse_single_line_if(VbaParser& p);

// Words that open a block spanning several lines, which a single-line If cannot hold.
bool opens_block(const VbaParser& p) {
    if (!p.at(TokenTag::Ident) || p.peek(1).is(TokenTag::Eq)) return false;
    const std::string& word = p.current().text;
    return word == "for" || word == "do" || word == "while" || word == "with" || word == "select";
}

VbaStmt parse_single_line_statement(VbaParser& p) {
    if (vba_peek_keyword(p, "if") && !p.peek(1).is(TokenTag::Eq)) return parse_single_line_if(p);
    if (opens_block(p)) {
        fail_parse("a single-line If cannot hold a block statement (write the If as a block with End If): ",
                   p.current());
    }
    if (p.at(TokenTag::Ident)) return parse_vba_ident_statement(p);
    if (p.at(TokenTag::Dot)) return parse_with_dotted_statement(p);
    while (!p.at_separator() && !vba_peek_keyword(p, "else")) p.advance();
    return VbaStmt::Notice{"single-line 'If ... Then ...' branch isn't a recognized statement shape"};
}

// Statements joined by ":" up to the end of the line or an Else, which the caller takes.
StmtList parse_single_line_branch(VbaParser& p) {
    StmtList branch;
    // `If c Then Else x = 1` has an empty Then branch; "else" never names a statement here.
    if (vba_peek_keyword(p, "else")) return branch;
    while (true) {
        const std::uint32_t start = p.span().start;
        VbaStmt stmt = parse_single_line_statement(p);
        branch.push_back(spanned(std::move(stmt), start, p));
        if (!p.at(TokenTag::Colon)) return branch;
        while (p.at(TokenTag::Colon)) p.advance();
        if (p.at(TokenTag::Newline) || p.at(TokenTag::Eof) || vba_peek_keyword(p, "else")) return branch;
    }
}

// The Else part of a block If after its Then body: an ElseIf chain, an Else block or nothing.
StmtList parse_else_part(VbaParser& p);

// One ElseIf branch and what follows it, as the single nested If of the enclosing else_body. The
// closing End If belongs to the outermost If. Each ElseIf is one more nesting level of the tree.
StmtList parse_elseif_chain(VbaParser& p) {
    NestingGuard guard(p);
    const std::uint32_t start = p.span().start;
    if (vba_peek_keyword(p, "elseif")) {
        p.advance();
    } else {
        p.advance();
        p.advance();
    }
    ExprPtr condition = parse_vba_expr(p);
    vba_expect_keyword(p, "then");
    vba_expect_end_of_statement(p);
    StmtList then_body = parse_block(p, BlockEnd::Else);
    StmtList else_body = parse_else_part(p);
    StmtList chain;
    chain.push_back(spanned(VbaStmt::If{std::move(condition), std::move(then_body), std::move(else_body)}, start, p));
    return chain;
}

StmtList parse_else_part(VbaParser& p) {
    if (vba_peek_elseif(p)) return parse_elseif_chain(p);
    if (!vba_peek_keyword(p, "else")) return {};
    p.advance();
    vba_expect_end_of_statement(p);
    return parse_block(p, BlockEnd::EndIf);
}

VbaLoopCondition parse_loop_condition(VbaParser& p) {
    const bool until = vba_peek_keyword(p, "until");
    p.advance();
    return VbaLoopCondition{until, parse_vba_expr(p)};
}

std::optional<VbaLoopCondition> parse_optional_loop_condition(VbaParser& p) {
    if (!vba_peek_keyword(p, "while") && !vba_peek_keyword(p, "until")) return std::nullopt;
    return parse_loop_condition(p);
}

VbaCaseTest parse_case_test(VbaParser& p) {
    if (vba_peek_keyword(p, "is")) {
        p.advance();
        const TokenTag tag = p.current().tag;
        if (tag < TokenTag::Eq || tag > TokenTag::Ge) fail_parse("expected comparison operator, got ", p.current());
        p.advance();
        const auto op = static_cast<VbaBinaryOp>(static_cast<int>(tag) + 3);
        return VbaCaseTest{VbaCaseTest::Compare{op, parse_vba_expr(p)}};
    }
    ExprPtr value = parse_vba_expr(p);
    if (!vba_peek_keyword(p, "to")) return VbaCaseTest{VbaCaseTest::Equals{std::move(value)}};
    p.advance();
    return VbaCaseTest{VbaCaseTest::Between{std::move(value), parse_vba_expr(p)}};
}

std::vector<VbaCaseTest> parse_case_items(VbaParser& p) {
    std::vector<VbaCaseTest> tests;
    tests.push_back(parse_case_test(p));
    while (p.at(TokenTag::Comma)) {
        p.advance();
        tests.push_back(parse_case_test(p));
    }
    return tests;
}

// The rest of `If c Then a: b Else c` after Then, up to the end of the line (not consumed).
[[gnu::noinline]] VbaStmt parse_single_line_branches(VbaParser& p, ExprPtr& condition) {
    StmtList then_body = parse_single_line_branch(p);
    StmtList else_body;
    if (vba_peek_keyword(p, "else")) {
        p.advance();
        else_body = parse_single_line_branch(p);
    }
    return VbaStmt::If{std::move(condition), std::move(then_body), std::move(else_body)};
}

// An If inside a single-line If's branch: single-line itself, and the nearest If takes an Else
// (`If a Then If b Then x = 1 Else x = 2` gives x = 2 when a holds and b does not).
VbaStmt parse_single_line_if(VbaParser& p) {
    NestingGuard guard(p);
    vba_expect_keyword(p, "if");
    ExprPtr condition = parse_vba_expr(p);
    vba_expect_keyword(p, "then");
    if (p.at_separator()) fail_parse("a single-line If cannot hold a block If: expected a statement after Then, got ", p.current());
    return parse_single_line_branches(p, condition);
}

// `Next`, optionally followed by any one name (it is not compared with the loop variable).
void parse_next(VbaParser& p) {
    vba_expect_keyword(p, "next");
    if (p.at(TokenTag::Ident)) p.advance();
    vba_skip_newlines(p);
}

}  // namespace

StmtList parse_block(VbaParser& p, BlockEnd end) {
    StmtList body;
    while (true) {
        vba_skip_newlines(p);
        if (p.at(TokenTag::Eof) || closes(p, end)) return body;
        // Built in place: this loop is on the recursion path of nested blocks. The start is read
        // before the statement is parsed, which moves the cursor past it.
        const std::uint32_t start = p.span().start;
        body.push_back(SpannedVbaStmt{parse_vba_statement(p), SourceSpan{start, 0}});
        body.back().span.end = p.span().start;
    }
}

VbaStmt parse_if_statement(VbaParser& p) {
    NestingGuard guard(p);
    vba_expect_keyword(p, "if");
    ExprPtr condition = parse_vba_expr(p);
    vba_expect_keyword(p, "then");
    if (!p.at_separator()) {
        VbaStmt stmt = parse_single_line_branches(p, condition);
        vba_expect_end_of_statement(p);
        return stmt;
    }
    // A Colon opens the block form too: `If x Then: y = 1` needs its End If.
    vba_expect_end_of_statement(p);
    StmtList then_body = parse_block(p, BlockEnd::Else);
    StmtList else_body = parse_else_part(p);
    vba_expect_end_keyword(p, "if");
    vba_skip_newlines(p);
    return VbaStmt::If{std::move(condition), std::move(then_body), std::move(else_body)};
}

VbaStmt parse_for_statement(VbaParser& p) {
    NestingGuard guard(p);
    vba_expect_keyword(p, "for");
    std::string variable = vba_expect_identifier(p);
    vba_expect_token(p, TokenTag::Eq);
    ExprPtr start = parse_vba_expr(p);
    vba_expect_keyword(p, "to");
    ExprPtr end = parse_vba_expr(p);
    ExprPtr step;
    if (vba_peek_keyword(p, "step")) {
        p.advance();
        step = parse_vba_expr(p);
    }
    vba_expect_end_of_statement(p);
    StmtList body = parse_block(p, BlockEnd::Next);
    parse_next(p);
    return VbaStmt::For{std::move(variable), std::move(start), std::move(end), std::move(step), std::move(body)};
}

VbaStmt parse_for_each_statement(VbaParser& p) {
    NestingGuard guard(p);
    vba_expect_keyword(p, "for");
    vba_expect_keyword(p, "each");
    std::string variable = vba_expect_identifier(p);
    vba_expect_keyword(p, "in");
    std::string address;  // empty when the loop runs over a range object
    std::unique_ptr<ObjectExpr> object;
    // The workbook's sheets: Worksheets, Sheets, ThisWorkbook.Worksheets, wb.Sheets and the like.
    const std::size_t owner = p.at(TokenTag::Ident) && p.peek(1).is(TokenTag::Dot) ? 2 : 0;
    const VbaToken& collection = p.peek(owner);
    if ((collection.is_ident("worksheets") || collection.is_ident("sheets")) && p.peek(owner + 1).is_separator()) {
        for (std::size_t i = 0; i <= owner; ++i) p.advance();
        vba_expect_end_of_statement(p);
        StmtList body = parse_block(p, BlockEnd::Next);
        parse_next(p);
        return VbaStmt::ForEach{std::move(variable), std::move(address), std::move(body), nullptr, true};
    }
    if (vba_peek_keyword(p, "range") && p.peek(2).is(TokenTag::Str) && p.peek(3).is(TokenTag::RParen) &&
        !p.peek(4).is(TokenTag::Dot)) {
        p.advance();
        vba_expect_token(p, TokenTag::LParen);
        address = to_upper(vba_expect_range_address(p));
        vba_expect_token(p, TokenTag::RParen);
    } else {
        // A range object: Selection, a range variable, ws.Range(...); a variable found holding no range is
        // refused when the loop starts.
        const bool call = p.at(TokenTag::Ident) && p.peek(1).is(TokenTag::LParen) && !vba_peek_keyword(p, "range") &&
                          !vba_peek_keyword(p, "cells") && !vba_peek_keyword(p, "worksheets") &&
                          !vba_peek_keyword(p, "sheets") && !vba_peek_keyword(p, "union");
        std::optional<ObjectExpr> range = call ? std::nullopt : parse_object_expr(p);
        if (!range || !p.at_separator()) {
            fail("For Each over an array, Split(...) or a collection is not supported: loop with For i = LBound(a) "
                 "To UBound(a)");
        }
        object = std::make_unique<ObjectExpr>(std::move(*range));
    }
    vba_expect_end_of_statement(p);
    StmtList body = parse_block(p, BlockEnd::Next);
    parse_next(p);
    return VbaStmt::ForEach{std::move(variable), std::move(address), std::move(body), std::move(object)};
}

VbaStmt parse_do_statement(VbaParser& p) {
    NestingGuard guard(p);
    vba_expect_keyword(p, "do");
    std::optional<VbaLoopCondition> pre = parse_optional_loop_condition(p);
    vba_expect_end_of_statement(p);
    StmtList body = parse_block(p, BlockEnd::Loop);
    vba_expect_keyword(p, "loop");
    std::optional<VbaLoopCondition> post = parse_optional_loop_condition(p);
    vba_skip_newlines(p);
    return VbaStmt::DoLoop{std::move(pre), std::move(post), std::move(body)};
}

VbaStmt parse_while_statement(VbaParser& p) {
    NestingGuard guard(p);
    vba_expect_keyword(p, "while");
    ExprPtr condition = parse_vba_expr(p);
    vba_expect_end_of_statement(p);
    StmtList body = parse_block(p, BlockEnd::Wend);
    vba_expect_keyword(p, "wend");
    vba_skip_newlines(p);
    return VbaStmt::DoLoop{VbaLoopCondition{false, std::move(condition)}, std::nullopt, std::move(body)};
}

namespace {

// Reads one `Case` line and returns the list its statements go to: a new arm's body, or the
// else_body for `Case Else` (a second Case Else replaces the first; arms after it are still added).
[[gnu::noinline]] StmtList& open_case(VbaParser& p, VbaStmt::SelectCase& select) {
    p.advance();
    if (vba_peek_keyword(p, "else")) {
        p.advance();
        vba_expect_end_of_statement(p);
        return select.else_body;
    }
    std::vector<VbaCaseTest> tests = parse_case_items(p);
    vba_expect_end_of_statement(p);
    select.arms.push_back(VbaCaseArm{std::move(tests), {}});
    return select.arms.back().body;
}

}  // namespace

VbaStmt parse_select_statement(VbaParser& p) {
    NestingGuard guard(p);
    vba_expect_keyword(p, "select");
    vba_expect_keyword(p, "case");
    VbaStmt::SelectCase select{parse_vba_expr(p), {}, {}};
    vba_expect_end_of_statement(p);
    vba_skip_newlines(p);
    while (!p.at(TokenTag::Eof) && !vba_peek_end_select(p)) {
        if (!vba_peek_keyword(p, "case")) fail_parse("expected 'Case' in Select Case, got ", p.current());
        StmtList& body = open_case(p, select);
        body = parse_block(p, BlockEnd::Case);
    }
    vba_expect_end_keyword(p, "select");  // "expected 'end', got Eof" at the end of the text
    vba_skip_newlines(p);
    return select;
}

}  // namespace vantrel
