// The VBA tokenizer: one linear pass from module text to tokens with character spans.
// Never looks at keywords or statements, and never fails except on date literals.
#include "parser/token.h"

#include <array>
#include <charconv>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "types/ascii.h"
#include "types/failure.h"
#include "types/number_text.h"
#include "types/unicode.h"
#include "types/value.h"

namespace vantrel {
namespace {

constexpr std::array<std::string_view, 25> kTagNames = {
    "Int",    "Float", "Str",   "Ident",     "Eq",    "Ne",     "Lt",    "Le",     "Gt",
    "Ge",     "Plus",  "Minus", "Star",      "Slash", "Amp",    "Backslash", "Caret", "LParen",
    "RParen", "Comma", "Dot",   "ColonEq",   "Colon", "Newline", "Eof",
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// Walks the UTF-8 text byte by byte while counting characters; every position handed out is a
// character index. Positions wrap past 2^32 characters, which only blurs spans, never parsing.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    TokenizedModule run() {
        while (at_ < text_.size()) step();
        out_.tokens.push_back(VbaToken{});
        out_.spans.push_back(SourceSpan{chars_, chars_});
        return std::move(out_);
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;       // byte position
    std::uint32_t chars_ = 0;  // character position of text_[at_]
    TokenizedModule out_;

    char peek(std::size_t ahead = 0) const { return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0'; }
    bool has(std::size_t ahead = 0) const { return at_ + ahead < text_.size(); }

    // Advances over one character (ASCII byte or whole UTF-8 sequence) and returns its bytes' end.
    void advance() {
        if (is_ascii(text_[at_])) {
            ++at_;
        } else {
            next_code_point(text_, at_);
        }
        ++chars_;
    }

    void push(TokenTag tag, std::uint32_t start) { push(VbaToken{tag, 0, 0, {}}, start); }
    void push(VbaToken token, std::uint32_t start) {
        out_.tokens.push_back(std::move(token));
        out_.spans.push_back(SourceSpan{start, chars_});
    }

    void step() {
        const std::uint32_t start = chars_;
        const char c = text_[at_];
        switch (c) {
            case ' ': case '\t': advance(); return;
            case '\n': advance(); newline(start); return;
            case '\r':
                advance();
                if (peek() == '\n') advance();
                newline(start);
                return;
            case '"': string_literal(start); return;
            case '\'': skip_comment(); return;
            case '=': advance(); push(TokenTag::Eq, start); return;
            case '+': advance(); push(TokenTag::Plus, start); return;
            case '-': advance(); push(TokenTag::Minus, start); return;
            case '*': advance(); push(TokenTag::Star, start); return;
            case '/': advance(); push(TokenTag::Slash, start); return;
            case '&': reject_radix_literal(); advance(); push(TokenTag::Amp, start); return;
            case '\\': advance(); push(TokenTag::Backslash, start); return;
            case '^': advance(); push(TokenTag::Caret, start); return;
            case '(': advance(); push(TokenTag::LParen, start); return;
            case ')': advance(); push(TokenTag::RParen, start); return;
            case ',': advance(); push(TokenTag::Comma, start); return;
            case '.': advance(); push(TokenTag::Dot, start); return;
            case ':': two_char(start, '=', TokenTag::ColonEq, TokenTag::Colon); return;
            case '>': two_char(start, '=', TokenTag::Ge, TokenTag::Gt); return;
            case '<':
                advance();
                if (peek() == '>') {
                    advance();
                    push(TokenTag::Ne, start);
                } else if (peek() == '=') {
                    advance();
                    push(TokenTag::Le, start);
                } else {
                    push(TokenTag::Lt, start);
                }
                return;
            case '_': line_continuation(); return;
            case '#': reject_directive(); reject_date_literal(); advance(); return;
            default: break;
        }
        if (is_digit(c)) return number_literal(start);
        if (is_letter(c)) return identifier(start);
        advance();  // any other character is dropped without a token
    }

    void two_char(std::uint32_t start, char second, TokenTag both, TokenTag single) {
        advance();
        if (peek() == second) {
            advance();
            push(both, start);
        } else {
            push(single, start);
        }
    }

    // Runs of line breaks, blank lines and comment-only lines collapse into one Newline.
    void newline(std::uint32_t start) {
        if (!out_.tokens.empty() && out_.tokens.back().is(TokenTag::Newline)) return;
        push(TokenTag::Newline, start);
    }

    void skip_comment() {
        while (has() && peek() != '\n' && peek() != '\r') advance();
    }

    void line_continuation() {
        advance();
        while (peek() == ' ' || peek() == '\t') advance();
        if (peek() == '\r') {
            advance();
            if (peek() == '\n') advance();
        } else if (peek() == '\n') {
            advance();
        }
    }

    // A doubled quote stands for one quote; an unclosed literal runs to the end of the text.
    void string_literal(std::uint32_t start) {
        advance();
        std::string value;
        while (has()) {
            const char c = peek();
            if (c == '"') {
                advance();
                if (peek() != '"') break;
                advance();
                value += '"';
                continue;
            }
            if (is_ascii(c)) {
                value += c;
                advance();
                continue;
            }
            const std::size_t from = at_;
            const char32_t cp = next_code_point(text_, at_);
            ++chars_;
            if (cp == 0xFFFD && at_ - from == 1) {
                value += "\xEF\xBF\xBD";  // an invalid byte is one replacement character
            } else {
                value.append(text_.substr(from, at_ - from));
            }
        }
        push(VbaToken{TokenTag::Str, 0, 0, std::move(value)}, start);
    }

    // Digits, a fraction and an exponent: `1E+3`, `2.5e-4` and `1.5D2` (D marks a Double's exponent in
    // VBA) are Doubles, as is any literal with a point; a whole literal within 64 bits is an Int.
    void number_literal(std::uint32_t start) {
        const std::size_t from = at_;
        while (is_digit(peek())) advance();
        bool is_float = false;
        if (peek() == '.' && is_digit(peek(1))) {
            is_float = true;
            advance();
            while (is_digit(peek())) advance();
        }
        std::string literal(text_.substr(from, at_ - from));
        bool negative_exponent = false;
        const char mark = peek();
        const std::size_t sign = peek(1) == '+' || peek(1) == '-' ? 1 : 0;
        if ((mark == 'e' || mark == 'E' || mark == 'd' || mark == 'D') && is_digit(peek(1 + sign))) {
            is_float = true;
            negative_exponent = peek(1) == '-';
            literal += 'e';
            advance();
            if (sign != 0) {
                literal += peek();
                advance();
            }
            while (is_digit(peek())) {
                literal += peek();
                advance();
            }
        }
        const char* first = literal.data();
        const char* last = first + literal.size();
        if (!is_float) {
            std::int64_t n = 0;
            if (std::from_chars(first, last, n).ec == std::errc{}) {
                push(VbaToken{TokenTag::Int, n, 0, {}}, start);
                return;
            }
        }
        double x = 0;
        if (std::from_chars(first, last, x).ec == std::errc::result_out_of_range) {
            // Past the largest double when the whole part has a non-zero digit or the exponent is positive,
            // else below the smallest.
            const std::string_view whole = std::string_view(literal).substr(0, literal.find_first_of(".e"));
            const bool tiny = negative_exponent || (whole.find_first_not_of('0') == std::string_view::npos &&
                                                    literal.find('e') == std::string::npos);
            x = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        }
        push(VbaToken{TokenTag::Float, 0, x, {}}, start);
    }

    void identifier(std::uint32_t start) {
        std::string name;
        while (is_letter(peek()) || is_digit(peek()) || peek() == '_') {
            const char c = peek();
            name += ascii_lower(c);
            advance();
        }
        // Rem starting a statement is a comment to the end of the line, as "'" is anywhere.
        if (name == "rem" && at_statement_start()) return skip_comment();
        push(VbaToken{TokenTag::Ident, 0, 0, std::move(name)}, start);
    }

    bool at_statement_start() const {
        return out_.tokens.empty() || out_.tokens.back().is(TokenTag::Newline) || out_.tokens.back().is(TokenTag::Colon);
    }

    // A date literal (`#1/2/2020#`, `#2020-01-02 10:30#`, `#10:30 PM#`) is refused: dropping its "#"
    // marks would silently turn it into a division. A "#" type suffix (`1#`) and a file number
    // (`Close #1: Close #2`) do not match this shape and stay dropped characters.
    // &HFF and &O17 are numbers VBA reads in base 16 and 8; here they would read as "&" and a name.
    void reject_radix_literal() const {
        if (at_ + 2 >= text_.size()) return;
        const char radix = text_[at_ + 1];
        const char digit = text_[at_ + 2];
        const bool hex = (radix == 'H' || radix == 'h') &&
                         (is_digit(digit) || (digit >= 'A' && digit <= 'F') || (digit >= 'a' && digit <= 'f'));
        const bool octal = (radix == 'O' || radix == 'o') && digit >= '0' && digit <= '7';
        if (hex || octal) fail("&H and &O literals are not supported: write the number in decimal");
    }

    // #If, #Else, #End If and #Const: conditional compilation.
    void reject_directive() const {
        std::size_t i = at_ + 1;
        std::string word;
        while (i < text_.size() && is_letter(text_[i])) word += ascii_lower(text_[i++]);
        if (word == "if" || word == "else" || word == "elseif" || word == "end" || word == "const") {
            fail("#If and #Const (conditional compilation) are not supported");
        }
    }

    void reject_date_literal() const {
        std::size_t i = at_ + 1;
        const auto digits = [&] {
            const std::size_t from = i;
            while (i < text_.size() && is_digit(text_[i])) ++i;
            return i > from;
        };
        const auto spaces = [&] {
            while (i < text_.size() && (text_[i] == ' ' || text_[i] == '\t')) ++i;
        };
        const auto at = [&](char c) { return i < text_.size() && text_[i] == c; };
        const auto time_rest = [&] {  // after the hour digits
            if (!at(':')) return false;
            ++i;
            if (!digits()) return false;
            if (at(':')) {
                ++i;
                if (!digits()) return false;
            }
            spaces();
            if (i < text_.size() && (text_[i] == 'a' || text_[i] == 'A' || text_[i] == 'p' || text_[i] == 'P')) {
                ++i;
                if (at('m') || at('M')) ++i;
            }
            return true;
        };
        if (!digits()) return;
        if (at('/') || at('-')) {
            for (int part = 0; part < 2 && (at('/') || at('-')); ++part) {
                ++i;
                if (!digits()) return;
            }
            spaces();
            if (i < text_.size() && is_digit(text_[i])) {
                digits();
                if (!time_rest()) return;
            }
        } else if (!time_rest()) {
            return;
        }
        spaces();
        if (at('#')) fail("Date literals are not supported");
    }
};

}  // namespace

bool operator==(const VbaToken& a, const VbaToken& b) {
    if (a.tag != b.tag) return false;
    switch (a.tag) {
        case TokenTag::Int: return a.integer == b.integer;
        case TokenTag::Float: return a.number == b.number;
        case TokenTag::Str:
        case TokenTag::Ident: return a.text == b.text;
        default: return true;
    }
}

TokenizedModule tokenize(std::string_view source) { return Scanner(source).run(); }

std::string_view token_tag_name(TokenTag tag) { return kTagNames[static_cast<std::size_t>(tag)]; }

std::string format_token(const VbaToken& token) {
    switch (token.tag) {
        case TokenTag::Int: return fmt::format("Int({})", token.integer);
        case TokenTag::Float: return fmt::format("Float({})", float_debug_text(token.number));
        case TokenTag::Str: return debug_value(Value(token.text));
        case TokenTag::Ident: {
            // The value debug form quotes and escapes text exactly as messages show it: `Str("...")`.
            std::string quoted = debug_value(Value(token.text));
            return "Ident" + quoted.substr(3);
        }
        default: return std::string(token_tag_name(token.tag));
    }
}

}  // namespace vantrel
