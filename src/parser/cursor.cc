// Cursor steps of the VBA parser: expect, skip and peek over the token list, with the fixed messages.
// Builds no tree; a failed expect throws and leaves the decision to stop to the module parser.
#include "parser/cursor.h"

#include "types/failure.h"

namespace vantrel {

// The limit is checked before anything is counted, so a failing enter() leaves depth and levels_
// untouched and the destructor takes back only what was added. With depth at 999 the constructor
// reaches 1000, and the next enter() throws.
void NestingGuard::enter() {
    if (parser_.depth >= kMaxNestingDepth) fail("Statement or expression nested too deeply");
    ++parser_.depth;
    ++levels_;
}

// The prefix and detail are joined as they are, with no separator added, so the prefix must carry
// its own trailing space or colon.
void fail_parse(std::string_view prefix, std::string_view detail) {
    std::string message(prefix);
    message += detail;
    throw Failure(std::move(message));
}

void fail_parse(std::string_view prefix, const VbaToken& token) { fail_parse(prefix, format_token(token)); }

// On a match the token is consumed; on a mismatch the throw comes before advance(), so the cursor
// stays on the offending token.
void vba_expect_token(VbaParser& p, TokenTag expected) {
    if (!p.at(expected)) fail("expected {}, got {}", token_tag_name(expected), format_token(p.current()));
    p.advance();
}

void vba_expect_keyword(VbaParser& p, std::string_view keyword) {
    if (!p.current().is_ident(keyword)) fail("expected '{}', got {}", keyword, format_token(p.current()));
    p.advance();
}

std::string vba_expect_identifier(VbaParser& p) {
    VbaToken token = vba_next_token(p);
    if (!token.is(TokenTag::Ident)) fail("expected identifier, got {}", format_token(token));
    return std::move(token.text);
}

std::string vba_expect_string_literal(VbaParser& p) {
    VbaToken token = vba_next_token(p);
    if (!token.is(TokenTag::Str)) fail("expected string literal, got {}", format_token(token));
    return std::move(token.text);
}

std::string vba_expect_range_address(VbaParser& p) {
    const VbaToken& token = p.current();
    if (token.is(TokenTag::Ident) && token.text == "cells") {
        fail("Range(Cells(...), Cells(...)) is not supported: give the address as a literal text (Range(\"A1:B2\")), or "
             "step from a cell with .Resize (Cells(1, 1).Resize(2, 2))");
    }
    // Any first token other than a Str, or a Str followed by & or +, counts as computed: Range("A"
    // & i) has Str then Amp and fails here.
    const bool computed = !token.is(TokenTag::Str) || p.peek(1).is(TokenTag::Amp) || p.peek(1).is(TokenTag::Plus);
    // An immediate ) is let through, so Range() fails in vba_expect_string_literal as "expected
    // string literal, got" the parenthesis.
    if (computed && !token.is(TokenTag::RParen)) {
        fail("a computed address in Range(...) is not supported: give a literal text (Range(\"C2:C9\")), or use "
             "Cells(r, c) and .Resize");
    }
    return vba_expect_string_literal(p);
}

void vba_expect_end_of_statement(VbaParser& p) {
    switch (p.current().tag) {
        // Eof is not consumed, so any later call at the end of the module succeeds again. Only one
        // Newline is consumed, leaving further blank lines to vba_skip_newlines.
        case TokenTag::Eof: return;
        case TokenTag::Newline: p.advance(); return;
        case TokenTag::Colon:
            while (p.at(TokenTag::Colon)) p.advance();
            return;
        default: fail("expected newline, got {}", format_token(p.current()));
    }
}

void vba_expect_end_keyword(VbaParser& p, std::string_view keyword) {
    vba_expect_keyword(p, "end");
    vba_expect_keyword(p, keyword);
}

VbaToken vba_next_token(VbaParser& p) {
    VbaToken token = p.current();
    p.advance();
    return token;
}

void vba_skip_newlines(VbaParser& p) {
    while (p.at(TokenTag::Newline)) p.advance();
}

void vba_skip_to_end_of_line(VbaParser& p) {
    while (!p.at(TokenTag::Newline) && !p.at(TokenTag::Eof)) p.advance();
    // At Eof nothing more is consumed, which matches advance(), since it never leaves the last
    // token.
    if (p.at(TokenTag::Newline)) p.advance();
}

void vba_skip_to_statement_end(VbaParser& p) {
    while (!p.at_separator()) p.advance();
}

bool vba_peek_keyword(const VbaParser& p, std::string_view keyword) { return p.current().is_ident(keyword); }

bool vba_peek_keyword_at(const VbaParser& p, std::size_t offset, std::string_view keyword) {
    return p.peek(offset).is_ident(keyword);
}

// These only look ahead: the caller must advance one token for ElseIf and two for Else If.
bool vba_peek_elseif(const VbaParser& p) {
    return vba_peek_keyword(p, "elseif") || (vba_peek_keyword(p, "else") && vba_peek_keyword_at(p, 1, "if"));
}

bool vba_peek_end_select(const VbaParser& p) {
    return vba_peek_keyword(p, "end") && vba_peek_keyword_at(p, 1, "select");
}

}  // namespace vantrel
