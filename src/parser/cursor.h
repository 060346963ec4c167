// The parser cursor: the token list of one module, the current position and the expect/peek steps
// every grammar rule reads tokens through. It holds no tree and never looks past its own tokens.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

#include "parser/token.h"

namespace vantrel {

// Blocks, parentheses, argument lists and prefix operators nest by recursion; past this many levels
// the parse fails instead of exhausting the stack. Operator chains are loops and never count.
inline constexpr int kMaxNestingDepth = 1000;

// Invariant: tokens and spans have equal, non-zero length and the last token is Eof; pos never
// exceeds tokens.size() - 1, so the current token is always valid.
struct VbaParser {
    std::vector<VbaToken> tokens;
    std::vector<SourceSpan> spans;
    std::size_t pos = 0;
    int depth = 0;  // nesting levels open right now
    std::set<std::string, std::less<>> labels;  // the labels of the procedure being read, nested ones too

    explicit VbaParser(TokenizedModule module)
        : tokens(std::move(module.tokens)), spans(std::move(module.spans)) {}

    const VbaToken& current() const { return tokens[pos]; }
    // Look-ahead past the end sees the final Eof.
    const VbaToken& peek(std::size_t offset) const {
        return offset < tokens.size() - pos ? tokens[pos + offset] : tokens.back();
    }
    bool at(TokenTag tag) const { return current().tag == tag; }
    bool at_separator() const { return current().is_separator(); }
    SourceSpan span() const { return spans[pos]; }
    void advance() {
        if (pos + 1 < tokens.size()) ++pos;
    }
};

// Nesting levels held for the lifetime of the guard: one on construction, one more per enter().
// Fails with "Statement or expression nested too deeply" when the limit would be passed.
class NestingGuard {
public:
    explicit NestingGuard(VbaParser& parser) : parser_(parser) { enter(); }
    ~NestingGuard() { parser_.depth -= levels_; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
    void enter();

private:
    VbaParser& parser_;
    int levels_ = 0;
};

// Failing steps throw Failure with the message shown; the cursor then stays put, except that
// vba_expect_identifier and vba_expect_string_literal have consumed the offending token.
void vba_expect_token(VbaParser& p, TokenTag expected);           // "expected {}, got {}"
void vba_expect_keyword(VbaParser& p, std::string_view keyword);  // "expected '{}', got {}"
std::string vba_expect_identifier(VbaParser& p);                  // "expected identifier, got {}"
std::string vba_expect_string_literal(VbaParser& p);              // "expected string literal, got {}"
// The literal address of Range(...) (the parenthesis after it is left): a computed address or a range
// spanned by two Cells fails naming what is not supported, anything else as vba_expect_string_literal.
std::string vba_expect_range_address(VbaParser& p);
// Eof (kept), Newline (consumed) or a run of Colons (consumed); "expected newline, got {}".
void vba_expect_end_of_statement(VbaParser& p);
void vba_expect_end_keyword(VbaParser& p, std::string_view keyword);

// Out-of-line failures ("prefix" followed by the detail or the printed token), so the recursive
// grammar rules keep small stack frames.
[[noreturn]] void fail_parse(std::string_view prefix, std::string_view detail);
[[noreturn]] void fail_parse(std::string_view prefix, const VbaToken& token);

VbaToken vba_next_token(VbaParser& p);
void vba_skip_newlines(VbaParser& p);
void vba_skip_to_end_of_line(VbaParser& p);     // consumes the Newline, not Eof; Colons do not stop it
void vba_skip_to_statement_end(VbaParser& p);   // stops before Colon, Newline or Eof
bool vba_peek_keyword(const VbaParser& p, std::string_view keyword);
bool vba_peek_keyword_at(const VbaParser& p, std::size_t offset, std::string_view keyword);
bool vba_peek_elseif(const VbaParser& p);       // ElseIf, or Else If
bool vba_peek_end_select(const VbaParser& p);

}  // namespace vantrel
