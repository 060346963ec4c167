// With blocks and the dotted statements inside them (`.Value = 1`, `.Cells(1, 2).Value = 3`).
// The parser keeps no With stack: a dotted statement is the With object's, read as any object's is.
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
               target.is_ident("activecell") || target.is_ident("selection") || target.is_ident("application") ||
               target.is_ident("worksheetfunction")) {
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

// `.member ...` is a statement of the With object, read as `v.member ...` is for an object variable v: the
// interpreter gives it to the object's own members, whatever the block holds.
VbaStmt parse_with_dotted_statement(VbaParser& p) {
    if (!p.peek(1).is(TokenTag::Ident)) {
        p.advance();
        vba_skip_to_statement_end(p);
        return VbaStmt::Notice{"With-block dotted statement is not recognized and was skipped"};
    }
    return parse_object_statement(p);
}

}  // namespace vantrel
