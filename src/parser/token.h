// VBA tokens and source spans, the tokenizer that makes them and their printed form for messages.
// Knows nothing of statements; keywords are plain identifiers here and never get tokens of their own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// Character (code point) positions in the module text, never byte offsets; `end` is exclusive.
struct SourceSpan {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    friend bool operator==(const SourceSpan&, const SourceSpan&) = default;
};

// The order is part of the grammar: Colon, Newline and Eof (22..24) are the statement separators,
// so "tag < Colon" means "not a separator"; Eq..Ge (4..9) are the comparisons, whose operator code is
// the tag plus 3.
enum class TokenTag : std::uint8_t {
    Int, Float, Str, Ident,
    Eq, Ne, Lt, Le, Gt, Ge,
    Plus, Minus, Star, Slash, Amp, Backslash, Caret,
    LParen, RParen, Comma, Dot, ColonEq, Colon, Newline, Eof,
};

// Invariant: `integer` is meaningful only for Int, `number` only for Float, `text` only for Str and Ident
// (Ident text is lower-case ASCII letters, digits and underscores).
struct VbaToken {
    TokenTag tag = TokenTag::Eof;
    std::int64_t integer = 0;
    double number = 0;
    std::string text;

    bool is(TokenTag t) const { return tag == t; }
    bool is_separator() const { return tag >= TokenTag::Colon; }
    bool is_ident(std::string_view word) const { return tag == TokenTag::Ident && text == word; }
    friend bool operator==(const VbaToken& a, const VbaToken& b);
};

// The tokens of one module and one span per token; the last token is always Eof.
struct TokenizedModule {
    std::vector<VbaToken> tokens;
    std::vector<SourceSpan> spans;
};

// Never fails on ordinary input; only a date literal ("#" and a digit, closed by "#" on the same
// line) throws Failure "Date literals are not supported", because dropping its "#" marks would
// silently turn it into a division.
TokenizedModule tokenize(std::string_view source);

// The form parser messages show: `Newline`, `Int(5)`, `Float(3.0)`, `Str("a\"b")`, `Ident("x")`.
std::string format_token(const VbaToken& token);
std::string_view token_tag_name(TokenTag tag);

}  // namespace vantrel
