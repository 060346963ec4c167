// Tokenizer and cursor: token kinds, spans, the printed token form of messages and date literals.
// Builds its inputs inline; never reads files.
#include <gtest/gtest.h>

#include <limits>

#include "parser/cursor.h"
#include "parser/token.h"
#include "types/failure.h"

namespace vantrel {
namespace {

// Printed tokens joined by spaces, Eof included.
std::string tokens_of(std::string_view source) {
    std::string out;
    for (const VbaToken& token : tokenize(source).tokens) out += (out.empty() ? "" : " ") + format_token(token);
    return out;
}

// Prints each token's span as `start-end`, in token order, joined by spaces, so the trailing Eof
// contributes an empty span at the end of the source; for example, `""` gives `0-0`.
std::string spans_of(std::string_view source) {
    std::string out;
    for (const SourceSpan& span : tokenize(source).spans) {
        out += (out.empty() ? "" : " ") + std::to_string(span.start) + "-" + std::to_string(span.end);
    }
    return out;
}

// Helpers that leave the unused payloads zero or empty, so equality in the tests depends only on
// the tag and the payload that was set.
VbaToken float_token(double x) { return VbaToken{TokenTag::Float, 0, x, {}}; }
VbaToken text_token(TokenTag tag, std::string text) { return VbaToken{tag, 0, 0, std::move(text)}; }

TEST(TokenPrint, ExactForms) {
    EXPECT_EQ(format_token(VbaToken{TokenTag::Int, 42, 0, {}}), "Int(42)");
    EXPECT_EQ(format_token(VbaToken{TokenTag::Int, -7, 0, {}}), "Int(-7)");
    EXPECT_EQ(format_token(float_token(3.0)), "Float(3.0)");
    EXPECT_EQ(format_token(float_token(1.5)), "Float(1.5)");
    EXPECT_EQ(format_token(float_token(1e20)), "Float(1e20)");
    EXPECT_EQ(format_token(float_token(1e16)), "Float(1e16)");
    EXPECT_EQ(format_token(float_token(1e15)), "Float(1000000000000000.0)");
    EXPECT_EQ(format_token(float_token(0.0001)), "Float(0.0001)");
    EXPECT_EQ(format_token(float_token(0.00001)), "Float(1e-5)");
    EXPECT_EQ(format_token(float_token(9223372036854775808.0)), "Float(9.223372036854776e18)");
    EXPECT_EQ(format_token(text_token(TokenTag::Str, "a\"b")), R"(Str("a\"b"))");
    EXPECT_EQ(format_token(text_token(TokenTag::Str, "back\\slash\n\r\t")), R"(Str("back\\slash\n\r\t"))");
    EXPECT_EQ(format_token(text_token(TokenTag::Str, "bell\x07")), R"(Str("bell\u{7}"))");
    EXPECT_EQ(format_token(text_token(TokenTag::Str, "café")), "Str(\"café\")");
    EXPECT_EQ(format_token(text_token(TokenTag::Ident, "x")), R"(Ident("x"))");
    // Two-character operators such as `<=` and `:=` come out as one token each, and the trailing
    // line feed yields a Newline before Eof.
    EXPECT_EQ(tokens_of("= <> < <= > >= + - * / & \\ ^ ( ) , . := : \n"),
              "Eq Ne Lt Le Gt Ge Plus Minus Star Slash Amp Backslash Caret LParen RParen Comma Dot ColonEq Colon "
              "Newline Eof");
}

// The tag numbers are pinned, so inserting or reordering enumerators breaks this test.
TEST(TokenTags, OrderIsPartOfTheGrammar) {
    EXPECT_EQ(static_cast<int>(TokenTag::Int), 0);
    EXPECT_EQ(static_cast<int>(TokenTag::Eq), 4);
    EXPECT_EQ(static_cast<int>(TokenTag::Ge), 9);
    EXPECT_EQ(static_cast<int>(TokenTag::Colon), 22);
    EXPECT_EQ(static_cast<int>(TokenTag::Eof), 24);
}

// The tag takes part in equality: the same text under Str and under Ident compares unequal.
TEST(TokenEquality, ByVariantAndPayload) {
    EXPECT_EQ(float_token(1.5), float_token(1.5));
    EXPECT_NE(float_token(1.5), float_token(2.5));
    EXPECT_NE(text_token(TokenTag::Str, "x"), text_token(TokenTag::Ident, "x"));
    EXPECT_EQ(text_token(TokenTag::Comma, ""), text_token(TokenTag::Comma, ""));
}

// One parameterised case: a source and its expected `tokens_of` output.
struct TokenCase {
    std::string_view source;
    std::string_view tokens;
};

class Tokenize : public ::testing::TestWithParam<TokenCase> {};

// Streaming the source into the failure message names the failing case.
TEST_P(Tokenize, Tokens) { EXPECT_EQ(tokens_of(GetParam().source), GetParam().tokens) << GetParam().source; }

// Runs of blank or comment-only lines collapse to one Newline. `'` comments are dropped, and so is
// `Rem`, but only as a whole word starting a statement. ` _` before a line end joins the lines,
// and a lone `_` vanishes. Identifiers are lowercased. `""` inside a string is one quote, and an
// unclosed string runs to the end. Values past the signed 64-bit maximum become Float. `#` and `%`
// suffixes vanish while `&` stays Amp. Non-ASCII letters and unknown characters are dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, Tokenize,
    ::testing::Values(
        TokenCase{"", "Eof"},
        TokenCase{"\n\n\nx", "Newline Ident(\"x\") Eof"},
        TokenCase{"x = 1 ' note\n' only a comment\n\ny = 2",
                  "Ident(\"x\") Eq Int(1) Newline Ident(\"y\") Eq Int(2) Eof"},
        TokenCase{"a = 1 + _\n  2", "Ident(\"a\") Eq Int(1) Plus Int(2) Eof"},
        TokenCase{"a = 1 + _  \r\n2", "Ident(\"a\") Eq Int(1) Plus Int(2) Eof"},
        TokenCase{"a _ b", "Ident(\"a\") Ident(\"b\") Eof"},
        TokenCase{"my_var1", "Ident(\"my_var1\") Eof"},
        TokenCase{"\"He said \"\"hi\"\"\"", R"(Str("He said \"hi\"") Eof)"},
        TokenCase{"\"abc", R"(Str("abc") Eof)"},
        TokenCase{"\"a\nb\"", R"(Str("a\nb") Eof)"},
        TokenCase{"MsgBox \"Hello\"", R"(Ident("msgbox") Str("Hello") Eof)"},
        TokenCase{"x<>y<=z>=w:=v", "Ident(\"x\") Ne Ident(\"y\") Le Ident(\"z\") Ge Ident(\"w\") ColonEq Ident(\"v\") Eof"},
        TokenCase{"9223372036854775807", "Int(9223372036854775807) Eof"},
        TokenCase{"9223372036854775808", "Float(9.223372036854776e18) Eof"},
        TokenCase{"Rem note", "Eof"},
        TokenCase{"x = 1: REM note: y = 2\nremark", "Ident(\"x\") Eq Int(1) Colon Newline Ident(\"remark\") Eof"},
        TokenCase{"x rem", "Ident(\"x\") Ident(\"rem\") Eof"},
        TokenCase{"1e5 & HFF", "Float(100000.0) Amp Ident(\"hff\") Eof"},
        // Exponents, D marking a Double's; an E without digits after it starts a name.
        TokenCase{"1E+3 2.5e-4 1.5D2 7d0", "Float(1000.0) Float(0.00025) Float(150.0) Float(7.0) Eof"},
        TokenCase{"1E x 2e+y 3Else", "Int(1) Ident(\"e\") Ident(\"x\") Int(2) Ident(\"e\") Plus Ident(\"y\") Int(3) "
                                    "Ident(\"else\") Eof"},
        TokenCase{"5# 5% 5&", "Int(5) Int(5) Int(5) Amp Eof"},
        TokenCase{"1. .5 1.5.2", "Int(1) Dot Dot Int(5) Float(1.5) Dot Int(2) Eof"},
        TokenCase{"café", "Ident(\"caf\") Eof"},
        TokenCase{"x$ [A1] {;?`|~}", "Ident(\"x\") Ident(\"a1\") Eof"},
        TokenCase{"3.0", "Float(3.0) Eof"},
        // File numbers and type suffixes are not date literals.
        TokenCase{"Close #1: Close #2", "Ident(\"close\") Int(1) Colon Ident(\"close\") Int(2) Eof"},
        TokenCase{"x = 1# + 2#", "Ident(\"x\") Eq Int(1) Plus Int(2) Eof"},
        TokenCase{"Print #1, \"#\"", R"(Ident("print") Int(1) Comma Str("#") Eof)"}));

// Digit runs too large for a double read as infinity, and ones too small read as 0.0; neither
// throws.
TEST(Tokenize, HugeDigitRunsReadAsFloats) {
    const std::string digits(400, '9');
    const TokenizedModule out = tokenize(digits);
    ASSERT_EQ(out.tokens[0].tag, TokenTag::Float);
    EXPECT_EQ(out.tokens[0].number, std::numeric_limits<double>::infinity());
    EXPECT_EQ(tokenize("0." + std::string(400, '0') + "1").tokens[0].number, 0.0);
    EXPECT_EQ(tokenize("1E400").tokens[0].number, std::numeric_limits<double>::infinity());
    EXPECT_EQ(tokenize("1E-400").tokens[0].number, 0.0);
}

// Spans count characters, not bytes: `\r\n` is one two-character Newline (1-3), and `"é"` spans
// 0-3 although é takes two bytes.
TEST(Tokenize, SpansCountCharacters) {
    EXPECT_EQ(spans_of(""), "0-0");
    EXPECT_EQ(spans_of("\n\n\nx"), "0-1 3-4 4-4");
    EXPECT_EQ(spans_of("a\r\nb"), "0-1 1-3 3-4 4-4");
    EXPECT_EQ(spans_of("\"é\" + 1"), "0-3 4-5 6-7 7-7");
    EXPECT_EQ(spans_of("x<=\"a\"\"b\""), "0-1 1-3 3-9 9-9");
    // Invalid UTF-8 bytes count one character each and enter string literals as U+FFFD.
    const TokenizedModule bad = tokenize("\"\xff\" \xfe x");
    // The 0xFF byte inside the string literal is stored as the UTF-8 encoding of U+FFFD.
    EXPECT_EQ(bad.tokens[0].text, "\xEF\xBF\xBD");
    // Characters are `"`, 0xFF, `"`, space, 0xFE, space and `x`, at 0 to 6. The stray 0xFE yields
    // no token, so token 1 is `x`, starting at 6.
    EXPECT_EQ(bad.spans[1].start, 6u);
}

// A `#` directly followed by date or time text up to a closing `#` fails with a fixed message; a
// space after the first `#` keeps the source from being read as a date.
TEST(Tokenize, DateLiteralsAreRefused) {
    for (std::string_view source : {"d = #1/2/2020#", "d = #2020-01-02#", "d = # 1/2/2020#" /* not: space */,
                                    "t = #10:30#", "t = #10:30:15 PM#", "d = #1/2/2020 10:30 am#"}) {
        std::string message;
        try {
            tokenize(source);
        } catch (const Failure& failure) {
            message = failure.message;
        }
        // Only the source with the space must tokenize without error; for it, `message` stays
        // empty because nothing is caught.
        const bool expect_failure = source != std::string_view("d = # 1/2/2020#");
        EXPECT_EQ(message, expect_failure ? "Date literals are not supported" : "") << source;
    }
}

// `&H` and `&O` radix literals and `#` directives must fail, with any non-empty message.
TEST(Tokenize, RadixLiteralsAndDirectivesAreRefused) {
    for (std::string_view source : {"x = &HFF", "x = &h1f", "x = &O17", "#If VBA7 Then", "#Const DEBUG = 1"}) {
        std::string message;
        try {
            tokenize(source);
        } catch (const Failure& failure) {
            message = failure.message;
        }
        EXPECT_NE(message, "") << source;
    }
    // With spaces around `&`, the following `Hx` and `O` stay identifiers joined by concatenation,
    // so no radix error is raised.
    EXPECT_NO_THROW(tokenize("x = a & Hx & b & O"));
}

// `peek` beyond the last token sees Eof. `vba_next_token` at Eof keeps returning Eof instead of
// running past the end.
TEST(Cursor, PeekPastTheEndSeesEof) {
    VbaParser p(tokenize("a : : \n b : c : d \n e"));
    EXPECT_TRUE(p.peek(100).is(TokenTag::Eof));
    p.advance();
    // After this call the cursor stands on the Newline, so both colons were consumed and the
    // Newline was not.
    vba_expect_end_of_statement(p);
    EXPECT_TRUE(p.at(TokenTag::Newline));
    vba_skip_to_end_of_line(p);  // the Newline itself
    vba_skip_to_end_of_line(p);  // b : c : d and its Newline
    EXPECT_TRUE(p.current().is_ident("e"));
    p.advance();
    EXPECT_TRUE(vba_next_token(p).is(TokenTag::Eof));
    EXPECT_TRUE(vba_next_token(p).is(TokenTag::Eof));
    EXPECT_TRUE(p.at(TokenTag::Eof));
}

// `vba_expect_keyword` matches whole identifiers, so `endif` does not satisfy `end`, and the
// message shows the token in printed form.
TEST(Cursor, KeywordsCompareWholeIdentifiers) {
    VbaParser p(tokenize("EndIf\nElse If\nElse\nElseIf"));
    try {
        vba_expect_keyword(p, "end");
        FAIL();
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.message, "expected 'end', got Ident(\"endif\")");
    }
    // Skips `endif` and its Newline; the cursor is now on `else` followed by `if`, which counts as
    // ElseIf.
    p.advance();
    p.advance();
    EXPECT_TRUE(vba_peek_elseif(p));
    // Skips `else`, `if` and the Newline; a bare `else` followed by a Newline is not ElseIf.
    p.advance();
    p.advance();
    p.advance();
    EXPECT_FALSE(vba_peek_elseif(p));
    // Skips `else` and its Newline onto the single identifier `elseif`.
    p.advance();
    p.advance();
    EXPECT_TRUE(vba_peek_elseif(p));
}

}  // namespace
}  // namespace vantrel
