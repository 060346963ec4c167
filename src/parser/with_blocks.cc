// With blocks and the dotted statements inside them (`.Value = 1`, `.Cells(1, 2).Value = 3`).
// The parser keeps no With stack: a dotted statement reads the same inside or outside a block.
#include "parser/grammar.h"
#include "types/failure.h"

namespace vantrel {
namespace {

// Skips an unmodelled target with the rest of its line (statements after ":" included).
WithTargetExpr unmodeled_target(VbaParser& p) {
    vba_skip_to_end_of_line(p);
    return WithTargetExpr{WithTargetExpr::Unmodeled{}};
}

// Reads the target of `With` and the end of its line. A named worksheet sets `sheet` instead.
// A target with a member after it (`With Range("A1").Font`) fails at the end-of-line check.
[[gnu::noinline]] WithTargetExpr parse_with_target(VbaParser& p, std::optional<std::string>& sheet) {
    const VbaToken& target = p.current();
    const VbaToken& after = p.peek(1);
    // `With Worksheets("S").Range("A1:B2")`: a range object of that sheet.
    const bool sheet_range = (target.is_ident("worksheets") || target.is_ident("sheets")) && after.is(TokenTag::LParen) &&
                             p.peek(3).is(TokenTag::RParen) && p.peek(4).is(TokenTag::Dot);
    if ((target.is_ident("worksheets") || target.is_ident("sheets")) && !sheet_range) {
        p.advance();
        if (!p.at(TokenTag::LParen)) return unmodeled_target(p);
        p.advance();
        sheet = vba_expect_string_literal(p);
        vba_expect_token(p, TokenTag::RParen);
        vba_expect_end_of_statement(p);
        return WithTargetExpr{WithTargetExpr::Unmodeled{}};
    }
    WithTargetExpr result{WithTargetExpr::Unmodeled{}};
    if (target.is_ident("cells") && after.is(TokenTag::LParen)) {
        p.advance();
        p.advance();
        ExprPtr row = parse_vba_expr(p);
        vba_expect_token(p, TokenTag::Comma);
        ExprPtr col = parse_vba_expr(p);
        vba_expect_token(p, TokenTag::RParen);
        result.node = WithTargetExpr::Cells{std::move(row), std::move(col)};
    } else if (sheet_range || target.is(TokenTag::Dot) || target.is_ident("range") || target.is_ident("union") ||
               target.is_ident("activecell") || target.is_ident("selection")) {
        std::optional<ObjectExpr> object = parse_object_expr(p);
        if (!object) return unmodeled_target(p);
        result.node = WithTargetExpr::Object{std::move(*object)};
    } else if (target.is(TokenTag::Ident) && after.is(TokenTag::Dot)) {
        // `With r.Offset(1, 0)`; a variable followed by anything else (`With ws.Range("A1")`) is not modelled.
        const std::size_t start = p.pos;
        std::optional<ObjectExpr> object = parse_object_expr(p);
        if (!object || !p.at_separator()) {
            p.pos = start;
            return unmodeled_target(p);
        }
        result.node = WithTargetExpr::Object{std::move(*object)};
    } else if (target.is_ident("activesheet") && after.is_separator()) {
        p.advance();  // the sheet active when the block starts, as in VBA
        result.node = WithTargetExpr::Object{ObjectExpr{ObjectExpr::Sheet{make_expr(VbaExpr::ActiveSheet{})}}};
    } else if (target.is(TokenTag::Ident) && after.is_separator()) {
        result.node = WithTargetExpr::Variable{vba_expect_identifier(p)};
    } else {
        return unmodeled_target(p);
    }
    vba_expect_end_of_statement(p);
    return result;
}

// `= value` after the member, or, for `.Range(...)` and `.Cells(...)`, a method of that range read again
// from the dot at `start` as a range object.
VbaStmt parse_with_member_assignment(VbaParser& p, WithMemberTarget target, std::string_view name, std::size_t start) {
    if (p.at(TokenTag::Eq)) {
        p.advance();
        return VbaStmt::WithMemberAssign{std::move(target), parse_vba_expr(p)};
    }
    if (!std::holds_alternative<WithMemberTarget::Members>(target.node)) {
        p.pos = start;
        return parse_object_statement(p);
    }
    vba_skip_to_statement_end(p);
    return VbaStmt::Notice{fmt::format("With-block '.{}' is not supported", name)};
}

}  // namespace

VbaStmt parse_with_statement(VbaParser& p) {
    NestingGuard guard(p);
    vba_expect_keyword(p, "with");
    std::optional<std::string> sheet;
    WithTargetExpr target = parse_with_target(p, sheet);
    StmtList body = parse_block(p, BlockEnd::EndWith);
    vba_expect_end_keyword(p, "with");  // "expected 'end', got Eof" for an unclosed block
    vba_skip_newlines(p);
    if (sheet) return VbaStmt::WithSheet{std::move(*sheet), std::move(body)};
    return VbaStmt::WithObject{std::move(target), std::move(body)};
}

VbaStmt parse_with_dotted_statement(VbaParser& p) {
    const std::size_t start = p.pos;
    // `.Offset(1, 0).Value = x`, `.Select`, `.Sort Key1:=...`: the With object as a range object of its own.
    const bool range_or_cells = (p.peek(1).is_ident("range") || p.peek(1).is_ident("cells")) && p.peek(2).is(TokenTag::LParen);
    if (!range_or_cells && p.peek(1).is(TokenTag::Ident) && at_object_member_statement(p)) return parse_object_statement(p);
    vba_expect_token(p, TokenTag::Dot);
    if (!p.at(TokenTag::Ident)) {
        vba_skip_to_statement_end(p);
        return VbaStmt::Notice{"With-block dotted statement is not recognized and was skipped"};
    }
    const bool call_follows = p.peek(1).is(TokenTag::LParen);
    if (vba_peek_keyword(p, "range") && call_follows) {
        p.advance();
        p.advance();
        std::string address = vba_expect_range_address(p);
        vba_expect_token(p, TokenTag::RParen);
        std::vector<std::string> members = parse_vba_member_path(p);
        return parse_with_member_assignment(
            p, WithMemberTarget{WithMemberTarget::Range{std::move(address), std::move(members)}}, "range", start);
    }
    if (vba_peek_keyword(p, "cells") && call_follows) {
        p.advance();
        p.advance();
        ExprPtr row = parse_vba_expr(p);
        vba_expect_token(p, TokenTag::Comma);
        ExprPtr col = parse_vba_expr(p);
        vba_expect_token(p, TokenTag::RParen);
        std::vector<std::string> members = parse_vba_member_path(p);
        return parse_with_member_assignment(
            p, WithMemberTarget{WithMemberTarget::Cells{std::move(row), std::move(col), std::move(members)}},
            "cells", start);
    }
    std::vector<std::string> names{vba_expect_identifier(p)};
    for (std::string& name : parse_vba_member_path(p)) names.push_back(std::move(name));
    std::string joined = names[0];
    for (std::size_t i = 1; i < names.size(); ++i) joined += "." + names[i];
    return parse_with_member_assignment(p, WithMemberTarget{WithMemberTarget::Members{std::move(names)}}, joined, start);
}

}  // namespace vantrel
