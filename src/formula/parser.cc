// The formula parser: one pass over the characters of the body, one character of lookahead.
// It never recurses: groups and operators live on heap stacks, so no input can exhaust the C++ stack.
#include "formula/parser.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <unicode/uchar.h>

#include "formula/convert.h"
#include "formula/dispatch.h"
#include "records/cell_rect.h"
#include "types/ascii.h"
#include "types/failure.h"
#include "types/unicode.h"

namespace vantrel {
namespace {

constexpr char32_t kEnd = 0xFFFFFFFF;  // beyond every code point: what peek() sees past the body
constexpr std::string_view kRefErrorText = "#REF!";
constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();

bool is_ascii_letter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
// An ASCII letter or digit the parser has seen, as a name's text holds it.
char upper_ascii(char32_t c) { return static_cast<char>(ascii_upper(c)); }

bool is_unicode_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }

bool is_unicode_numeric(char32_t c) {
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Binding strength of the binary levels; all are left-associative.
int precedence(FormulaBinOp op) {
    switch (op) {
        case FormulaBinOp::Eq: case FormulaBinOp::Ne: case FormulaBinOp::Lt:
        case FormulaBinOp::Le: case FormulaBinOp::Gt: case FormulaBinOp::Ge: return 1;
        case FormulaBinOp::Concat: return 2;
        case FormulaBinOp::Add: case FormulaBinOp::Sub: return 3;
        case FormulaBinOp::Mul: case FormulaBinOp::Div: return 4;
        case FormulaBinOp::Range: return 5;
    }
    return 0;
}

// Column of letters in bijective base 26, saturating at the largest 32-bit number. Anything that is
// not a letter (the dots of a dotted name written with "$") is skipped.
std::uint32_t column_of_letters(std::string_view letters) {
    std::uint64_t col = 0;
    for (char c : letters) {
        if (!is_ascii_letter(static_cast<unsigned char>(c))) continue;
        col = std::min<std::uint64_t>(col * 26 + static_cast<std::uint64_t>(upper_ascii(c) - 'A' + 1), kMax32);
    }
    return static_cast<std::uint32_t>(col);
}

// The parts of Excel's formula language the parser does not read, each named by its one message, so that a
// refused formula says what to change rather than where the grammar stopped.
enum class Unsupported { Power, Percent, Exponent, WholeColumn, WholeRow, EmptyArgument, ArrayConstant,
                         Intersection, Union, At, ErrorLiteral, StructuredReference, ExternalReference,
                         UnderscoreName };

[[noreturn]] void fail_unsupported(Unsupported construct) {
    switch (construct) {
        case Unsupported::Power: fail("the ^ operator is not supported: use POWER(x, y)");
        case Unsupported::Percent: fail("the % operator is not supported: divide by 100");
        case Unsupported::Exponent: fail("numbers with an exponent (1E+3) are not supported: write the digits");
        case Unsupported::WholeColumn: fail("whole-column references are not supported: give the rows (A1:A1048576)");
        case Unsupported::WholeRow: fail("whole-row references are not supported: give the columns (A1:XFD1)");
        case Unsupported::EmptyArgument: fail("empty arguments are not supported: give every argument a value");
        case Unsupported::ArrayConstant: fail("array constants ({1,2}) are not supported");
        case Unsupported::Intersection: fail("the intersection operator (a space between references) is not supported");
        case Unsupported::Union: fail("unions of references (a list in parentheses) are not supported");
        case Unsupported::At: fail("the @ operator is not supported");
        case Unsupported::ErrorLiteral: fail("error values written in a formula (#N/A) are not supported, but #REF!");
        case Unsupported::StructuredReference: fail("structured table references (Table1[Col]) are not supported");
        case Unsupported::ExternalReference: fail("references to other workbooks are not supported");
        case Unsupported::UnderscoreName: fail("names containing '_' are not supported");
    }
    fail("unsupported formula syntax");
}

// Letters and digits past the grid (XFE1, A1048577, A0) spell no cell: Excel reads them as a name.
bool in_grid(const RefCorner& corner) {
    return corner.col >= 1 && corner.col <= kMaxCols && corner.row >= 1 && corner.row <= kMaxRows;
}

class Parser {
public:
    Parser(std::string_view body, bool record_refs, bool build_tree = true)
        : body_(body), record_(record_refs), tree_(build_tree) {
        if (!tree_) {
            // Rewriting walks every formula of a workbook: one allocation per stack instead of a growing series.
            refs_.reserve(4);
            operands_.reserve(8);
            operators_.reserve(8);
            groups_.reserve(4);
        }
        // Only a body with a "[" can hold a structured reference.
        brackets_ = !tree_ && body.find('[') != std::string_view::npos;
        ascii_ = true;
        for (char c : body) {
            if (static_cast<unsigned char>(c) >= 0x80) {
                ascii_ = false;
                break;
            }
        }
        if (ascii_) {
            size_ = body.size();
            return;
        }
        for (std::size_t i = 0; i < body.size();) {
            offsets_.push_back(i);
            chars_.push_back(next_code_point(body, i));
        }
        offsets_.push_back(body.size());
        size_ = chars_.size();
    }

    FormulaExpr parse_all() {
        FormulaExpr tree = parse_expression();
        skip_blanks();
        if (pos_ < size_) {
            name_unsupported_construct();
            fail("Unexpected input at position {}: '{}'", pos_, slice(pos_, size_));
        }
        return tree;
    }

    std::vector<FormulaRef> take_refs() { return std::move(refs_); }
    std::vector<QualifiedRefError> take_ref_errors() { return std::move(ref_errors_); }
    void record_ref_errors() { record_errors_ = true; }

private:
    std::string_view body_;
    bool record_;
    bool tree_;  // false: the grammar is checked and references recorded, but operands are placeholders
    bool brackets_ = false;  // structured references are read: rewriting only, never when a tree is built
    bool ascii_ = true;
    std::size_t size_ = 0;               // in characters
    std::vector<char32_t> chars_;        // decoded body; empty when the body is ASCII
    std::vector<std::size_t> offsets_;   // byte offset of each character, and of the end
    std::size_t pos_ = 0;
    std::size_t depth_ = 0;
    std::vector<FormulaRef> refs_;
    bool record_errors_ = false;
    std::vector<QualifiedRefError> ref_errors_;
    // Operands and operators of every open group; a group's own operators lie above its operator_base.
    std::vector<FormulaExpr> operands_;
    std::vector<FormulaBinOp> operators_;
    bool last_operand_referable_ = false;  // the operand pushed last is a reference or a call
    bool pending_referable_ = false;       // the operand about to be pushed is one
    // The signs of references written before ":", by the place of their operand: ":" binds tighter than a
    // sign, so -A1:INDEX(B1:B9,3) negates the whole range, and the sign waits until the range is built.
    std::vector<std::pair<std::size_t, std::uint8_t>> deferred_signs_;

    // An open parenthesis or argument list.
    struct Group {
        std::string call_name;
        bool is_call = false;
        std::uint8_t negated = 0;  // the signs before it, as push_operand takes them
        std::size_t operator_base = 0;
        std::vector<FormulaExpr> args;  // finished arguments of a call
    };
    std::vector<Group> groups_;

    char32_t at(std::size_t k) const { return ascii_ ? static_cast<unsigned char>(body_[k]) : chars_[k]; }
    char32_t peek(std::size_t ahead = 0) const {
        const std::size_t k = pos_ + ahead;
        return k < size_ ? at(k) : kEnd;
    }
    std::size_t byte_offset(std::size_t k) const { return ascii_ ? k : offsets_[k]; }
    std::string_view slice(std::size_t from, std::size_t to) const {
        return body_.substr(byte_offset(from), byte_offset(to) - byte_offset(from));
    }
    void skip_blanks() {
        while (peek() == ' ' || peek() == '\t') ++pos_;
    }
    [[noreturn]] void fail_unexpected_character() const {
        name_unsupported_construct();
        fail("Unexpected character: '{}'", slice(pos_, pos_ + 1));
    }

    // Whether a row number, "$" allowed, and then ":" follow pos_.
    bool digits_then_colon() const {
        std::size_t k = pos_;
        while (k < size_ && (is_ascii_digit(at(k)) || at(k) == '$')) ++k;
        return k > pos_ && k < size_ && at(k) == ':';
    }

    static bool is_name_char(char32_t c) {
        return is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c == '.' || (c >= 0x80 && c != kEnd);
    }

    // Where the grammar stops at pos_: fails naming the construct of Excel's that starts there when the
    // parser does not read it; returns when the text is simply wrong.
    void name_unsupported_construct() const {
        const char32_t c = peek();
        const bool after_blank = pos_ > 0 && (at(pos_ - 1) == ' ' || at(pos_ - 1) == '\t');
        const char32_t before = pos_ > 0 ? at(pos_ - 1) : kEnd;
        // The run of characters of one kind that ends at pos_, and what stands before it.
        const auto run_before = [&](auto in_run) {
            std::size_t k = pos_;
            while (k > 0 && in_run(at(k - 1))) --k;
            return std::pair{pos_ - k, k > 0 ? at(k - 1) : kEnd};
        };
        const auto ends_token = [](char32_t c) { return c == kEnd || !(is_name_char(c) || c == '$'); };
        const bool in_call = !groups_.empty() && groups_.back().is_call;
        switch (c) {
            case '^': fail_unsupported(Unsupported::Power);
            case '%': fail_unsupported(Unsupported::Percent);
            case '{': fail_unsupported(Unsupported::ArrayConstant);
            case '@': fail_unsupported(Unsupported::At);
            case '#': fail_unsupported(Unsupported::ErrorLiteral);
            case '[': fail_unsupported(is_name_char(before) ? Unsupported::StructuredReference : Unsupported::ExternalReference);
            case '_': fail_unsupported(Unsupported::UnderscoreName);
            default: break;
        }
        if ((c == ',' || c == ')') && in_call && (before == '(' || before == ',' || after_blank)) {
            fail_unsupported(Unsupported::EmptyArgument);
        }
        if (c == ',' && !groups_.empty() && !in_call) fail_unsupported(Unsupported::Union);
        if ((c == 'e' || c == 'E') && !after_blank) {
            const auto [length, start] = run_before([](char32_t d) { return is_ascii_digit(d) || d == '.'; });
            if (length > 0 && ends_token(start)) fail_unsupported(Unsupported::Exponent);
        }
        if (c == ':' && !after_blank) {
            const auto [letters, letters_start] = run_before([](char32_t d) { return is_ascii_letter(d) || d == '$'; });
            if (letters > 0 && (ends_token(letters_start) || letters_start == '!')) fail_unsupported(Unsupported::WholeColumn);
            const auto [digits, digits_start] = run_before([](char32_t d) { return is_ascii_digit(d) || d == '$'; });
            if (digits > 0 && (ends_token(digits_start) || digits_start == '!')) fail_unsupported(Unsupported::WholeRow);
        }
        if (after_blank && (is_ascii_letter(c) || c == '$' || c == '(' || c == '\'')) {
            fail_unsupported(Unsupported::Intersection);
        }
    }

    void enter_nesting() {
        if (++depth_ > kMaxFormulaNesting) fail("Formula is nested too deeply");
    }
    void leave_nesting() { --depth_; }

    // The expression grammar, driven by explicit stacks: an opening parenthesis or argument list pushes a
    // group instead of recursing, and binary operators are folded by precedence on the operand stack.
    // It reads exactly what a recursive-descent parser with one function per level would, in the same
    // order, so it fails at the same places with the same messages.
    FormulaExpr parse_expression() {
        bool want_operand = true;
        while (true) {
            if (want_operand) {
                want_operand = !start_operand();
                continue;
            }
            skip_blanks();
            if (const auto op = read_operator()) {
                push_operator(*op);
                want_operand = true;
                continue;
            }
            // The expression of the innermost group, or of the whole formula, ends here.
            FormulaExpr expr = end_expression();
            if (groups_.empty()) return expr;
            want_operand = continue_group(std::move(expr));
        }
    }

    std::size_t operator_base() const { return groups_.empty() ? 0 : groups_.back().operator_base; }

    // 0: no sign; 1: negated; 2: negated twice, which makes a number of the operand ("--TRUE" is 1);
    // kPlus: plus signs alone, which make a value of a reference and leave any other operand as it is.
    using Negation = std::uint8_t;
    static constexpr Negation kPlus = 3;

    // Whether an operand as written may stand for a range: a range, or a call that may give a reference.
    static bool may_be_range(const FormulaExpr& operand) {
        if (operand.kind() == ExprKind::Range) return true;
        const auto* call = operand.as<ExprCall>();
        return call != nullptr && may_give_reference(*call);
    }

    static FormulaExpr signed_operand(FormulaExpr operand, Negation negated) {
        if (negated == kPlus) {
            if (!may_be_range(operand)) return operand;
            std::vector<FormulaExpr> args;
            args.push_back(std::move(operand));
            return FormulaExpr(ExprCall{std::string(kValueCallName), std::move(args)});
        }
        for (Negation k = 0; k < negated; ++k) operand = make_neg(std::move(operand));
        return operand;
    }

    void push_operand(FormulaExpr operand, Negation negated) {
        last_operand_referable_ = pending_referable_;
        pending_referable_ = false;
        if (tree_ && negated != 0 && last_operand_referable_ && next_non_blank() == ':') {
            deferred_signs_.emplace_back(operands_.size(), negated);
        } else if (tree_) {
            operand = signed_operand(std::move(operand), negated);
        }
        operands_.push_back(std::move(operand));
    }

    // The operand at place i given the signs deferred for it, if any.
    void take_deferred_signs(std::size_t i) {
        if (deferred_signs_.empty() || deferred_signs_.back().first != i) return;
        operands_[i] = signed_operand(std::move(operands_[i]), deferred_signs_.back().second);
        deferred_signs_.pop_back();
    }

    bool starts_with_ascii_ci(std::string_view prefix) const {
        for (std::size_t k = 0; k < prefix.size(); ++k) {
            if (ascii_upper(peek(k)) != ascii_upper(char32_t{static_cast<unsigned char>(prefix[k])})) return false;
        }
        return true;
    }

    // A LET or LAMBDA parameter as files store it ("_xlpm.x"): the name after the prefix, called where
    // LET named a LAMBDA ("_xlpm.f(2)").
    bool parse_lambda_parameter(Negation negated) {
        pos_ += 6;
        std::string name;
        if (read_letters(name) == 0) fail_unexpected_character();
        while (is_ascii_letter(peek()) || is_ascii_digit(peek()) || peek() == '_' || peek() == '.') {
            name += upper_ascii(at(pos_++));
        }
        if (next_non_blank() == '(') {
            skip_blanks();
            return open_call(std::move(name), negated);
        }
        push_operand(FormulaExpr(ExprCall{std::move(name), {}, nullptr, true}), negated);
        return true;
    }

    static FormulaExpr placeholder() { return FormulaExpr(ExprNumber{}); }

    void push_operator(FormulaBinOp op) {
        while (operators_.size() > operator_base() && precedence(operators_.back()) >= precedence(op)) reduce();
        operators_.push_back(op);
    }

    void reduce() {
        const FormulaBinOp op = operators_.back();
        operators_.pop_back();
        if (tree_) {
            // A range keeps its left corner's place and with it any signs deferred there.
            take_deferred_signs(operands_.size() - 1);
            if (op != FormulaBinOp::Range) take_deferred_signs(operands_.size() - 2);
        }
        FormulaExpr right = std::move(operands_.back());
        operands_.pop_back();
        if (!tree_) return;  // the left operand stands for the whole
        FormulaExpr left = std::move(operands_.back());
        if (op == FormulaBinOp::Range) {
            // A range between references that functions give (B2:INDEX(B2:B9,3)) is built when evaluated.
            std::vector<FormulaExpr> corners;
            corners.push_back(std::move(left));
            corners.push_back(std::move(right));
            operands_.back() = FormulaExpr(ExprCall{std::string(kRangeCallName), std::move(corners)});
            return;
        }
        operands_.back() = make_binary(op, std::move(left), std::move(right));
    }

    FormulaExpr end_expression() {
        while (operators_.size() > operator_base()) reduce();
        if (tree_) take_deferred_signs(operands_.size() - 1);
        FormulaExpr expr = std::move(operands_.back());
        operands_.pop_back();
        return expr;
    }

    std::optional<FormulaBinOp> read_operator() {
        const char32_t c = peek();
        auto take = [&](FormulaBinOp op, std::size_t length) {
            pos_ += length;
            return op;
        };
        switch (c) {
            case '+': return take(FormulaBinOp::Add, 1);
            case '-': return take(FormulaBinOp::Sub, 1);
            case '*': return take(FormulaBinOp::Mul, 1);
            case '/': return take(FormulaBinOp::Div, 1);
            case '&': return take(FormulaBinOp::Concat, 1);
            case ':':
                // Only between references (A1:INDEX(...)); "A:A" and the like stay outside the language.
                if (!last_operand_referable_) return std::nullopt;
                return take(FormulaBinOp::Range, 1);
            case '=': return take(FormulaBinOp::Eq, 1);
            case '<':
                if (peek(1) == '=') return take(FormulaBinOp::Le, 2);
                if (peek(1) == '>') return take(FormulaBinOp::Ne, 2);
                return take(FormulaBinOp::Lt, 1);
            case '>':
                if (peek(1) == '=') return take(FormulaBinOp::Ge, 2);
                return take(FormulaBinOp::Gt, 1);
            default: return std::nullopt;
        }
    }

    // Any chain of signs, then a primary. Gives true when an operand was pushed, false when the primary
    // opened a group (a parenthesis or a call with arguments) whose expression comes next.
    bool start_operand() {
        skip_blanks();
        Negation negated = 0;
        bool plus = false;
        while (peek() == '+' || peek() == '-') {
            // "--x" turns x into a number, as "-x" does; more minus signs add nothing but their parity.
            if (peek() == '-') negated = negated == 1 ? 2 : 1;
            plus = plus || peek() == '+';
            ++pos_;
            skip_blanks();
        }
        if (negated == 0 && plus) negated = kPlus;
        if (pos_ >= size_) fail("Unexpected end of formula");
        const char32_t c = peek();
        if (brackets_ && starts_structured_reference(pos_)) {
            read_structured_reference();
            push_operand(placeholder(), negated);
            return true;
        }
        if (c == '\'' || is_sheet_name_start(c)) {
            if (auto reference = parse_qualified_reference()) {
                push_operand(std::move(*reference), negated);
                return true;
            }
        }
        if (c == '"') {
            push_operand(parse_string(), negated);
            return true;
        }
        if (c == '(') {
            enter_nesting();
            ++pos_;
            groups_.push_back(Group{{}, false, negated, operators_.size(), {}});
            return false;
        }
        if (is_ascii_digit(c) || (c == '.' && is_ascii_digit(peek(1)))) {
            push_operand(parse_number(), negated);
            return true;
        }
        if (is_ascii_letter(c) || c == '$') return parse_name_or_reference(negated);
        if (c == '_' && starts_with_ascii_ci("_xlpm.")) return parse_lambda_parameter(negated);
        if (c == '#' && starts_with_ascii_ci(kRefErrorText)) {
            parse_ref_error(std::nullopt, pos_);
            push_operand(ref_error_node(), negated);
            return true;
        }
        fail_unexpected_character();
    }

    // "#REF!", what an edit leaves where a reference it removed stood: alone, after the prefix of the
    // sheet it named (Data!#REF!), or as a deleted sheet's prefix before a cell or range (#REF!B3,
    // #REF!B3:C4). Each form is the error value, a reference to nothing; none is recorded as a reference.
    void parse_ref_error(std::optional<SheetQualifier> sheet, std::size_t start) {
        pos_ += kRefErrorText.size();
        pending_referable_ = true;
        if (sheet) {
            if (record_errors_) ref_errors_.push_back(QualifiedRefError{std::move(*sheet), TextSpan{start, pos_}});
            return;
        }
        if (peek() != '$' && !is_ascii_letter(peek())) return;
        TextSpan span;
        read_address(span);
        skip_blanks();
        if (peek() == ':' && address_follows_colon()) {
            ++pos_;
            skip_blanks();
            read_address(span);
        }
    }

    FormulaExpr ref_error_node() const {
        if (!tree_) return placeholder();
        return FormulaExpr(ExprValue{Value(ErrorKind::Ref)});
    }

    // After the expression of the innermost group: ")" closes a parenthesis or a call, "," starts the
    // next argument. Gives true when an operand is wanted next.
    bool continue_group(FormulaExpr expr) {
        Group& group = groups_.back();
        skip_blanks();
        if (!group.is_call) {
            if (peek() != ')') {
                name_unsupported_construct();
                fail("Expected ')'");
            }
            ++pos_;
            leave_nesting();
            const Negation negated = group.negated;
            groups_.pop_back();
            push_operand(std::move(expr), negated);
            return false;
        }
        if (tree_) group.args.push_back(std::move(expr));
        if (peek() == ',') {
            ++pos_;
            skip_blanks();
            return true;
        }
        if (peek() != ')') {
            name_unsupported_construct();
            fail("Expected ')' after arguments of '{}'", group.call_name);
        }
        ++pos_;
        leave_nesting();
        FormulaExpr call = placeholder();
        if (tree_) {
            const FunctionHandler function = worksheet_functions().find(group.call_name);
            call = FormulaExpr(ExprCall{std::move(group.call_name), std::move(group.args), function});
        }
        pending_referable_ = true;
        const Negation negated = group.negated;
        groups_.pop_back();
        push_operand(std::move(call), negated);
        return false;
    }

    // Whether a structured reference starts at `k`: a table's name directly followed by "[", or a "[" alone
    // (a column of the formula's own table, "[@Qty]").
    bool starts_structured_reference(std::size_t k) const {
        if (k < size_ && is_table_name_start(at(k))) {
            while (k < size_ && is_table_name_part(at(k))) ++k;
        }
        return k < size_ && at(k) == '[';
    }

    static bool is_table_name_start(char32_t c) { return c == '\\' || is_sheet_name_start(c); }
    static bool is_table_name_part(char32_t c) { return c == '.' || c == '\\' || is_sheet_name_part(c); }

    // The table's name and its brackets, as one operand: no cell reference lies inside, and nothing
    // rewrites its text. Inside, "'" escapes the character after it ("'[", "']", "'#", "''").
    void read_structured_reference() {
        const std::size_t start = pos_;
        while (peek() != '[') ++pos_;
        std::size_t depth = 0;
        do {
            if (pos_ >= size_) fail("Unterminated table reference: '{}'", slice(start, size_));
            const char32_t c = at(pos_++);
            if (c == '\'') {
                ++pos_;
            } else if (c == '[') {
                ++depth;
            } else if (c == ']') {
                --depth;
            }
        } while (depth > 0);
        // It may stand where a reference does (Sales[Qty]:Sales[Total]).
        pending_referable_ = true;
    }

    // A sheet prefix and the cell or range after it, or nothing (position unchanged) when no prefix.
    std::optional<FormulaExpr> parse_qualified_reference() {
        const std::size_t start = pos_;
        auto sheet = read_sheet_prefix();
        if (!sheet) return std::nullopt;
        if (peek() == '#' && starts_with_ascii_ci(kRefErrorText)) {
            parse_ref_error(std::move(sheet), start);
            return ref_error_node();
        }
        TextSpan span;
        const RefCorner cell = read_address(span);
        if (!in_grid(cell)) {
            // A name of the sheet (Sheet1!XFE1), which none defines; it may stand where a reference does.
            pending_referable_ = true;
            if (!tree_) return placeholder();
            return FormulaExpr(ExprCall{std::string(slice(start, pos_)), {}, nullptr, true});
        }
        return complete_reference(std::move(sheet), cell, span);
    }

    FormulaExpr parse_string() {
        ++pos_;  // opening quote
        std::string text;
        std::size_t run = pos_;
        while (true) {
            if (pos_ >= size_) fail("Unterminated string literal");
            if (peek() == '"') {
                text += slice(run, pos_);
                if (peek(1) != '"') {
                    ++pos_;
                    return FormulaExpr(ExprString{std::move(text)});
                }
                text += '"';
                pos_ += 2;
                run = pos_;
                continue;
            }
            ++pos_;
        }
    }

    FormulaExpr parse_number() {
        const std::size_t start = pos_;
        while (is_ascii_digit(peek())) ++pos_;
        if (peek() == '.') {
            ++pos_;
            while (is_ascii_digit(peek())) ++pos_;
        }
        return FormulaExpr(ExprNumber{decimal_to_double(slice(start, pos_))});
    }

    // A quoted or bare sheet prefix with its "!", or nothing (position unchanged).
    std::optional<SheetQualifier> read_sheet_prefix() {
        const std::size_t start = pos_;
        if (peek() == '\'') {
            std::string name;
            std::size_t run = ++pos_;
            while (true) {
                if (pos_ >= size_) fail("Unterminated sheet name (missing closing ')");
                if (peek() != '\'') {
                    ++pos_;
                    continue;
                }
                name += slice(run, pos_);
                if (peek(1) == '\'') {
                    name += '\'';
                    pos_ += 2;
                    run = pos_;
                    continue;
                }
                ++pos_;  // closing quote
                break;
            }
            if (peek() != '!') {
                pos_ = start;
                return std::nullopt;
            }
            SheetQualifier sheet{std::string(slice(start, pos_)), std::move(name), {start, pos_}};
            ++pos_;
            return sheet;
        }
        ++pos_;
        while (is_sheet_name_part(peek())) ++pos_;
        if (peek() != '!') {
            pos_ = start;
            return std::nullopt;
        }
        std::string text(slice(start, pos_));
        SheetQualifier sheet{text, std::move(text), {start, pos_}};
        ++pos_;
        return sheet;
    }

    // Appends upper-cased ASCII letters; gives how many were read.
    std::size_t read_letters(std::string& out) {
        const std::size_t start = pos_;
        while (is_ascii_letter(peek())) out += upper_ascii(at(pos_++));
        return pos_ - start;
    }

    // Saturating at the largest 32-bit number, as columns do: either way past the grid.
    std::uint32_t row_of_digits(std::size_t from, std::size_t to) const {
        std::uint64_t row = 0;
        for (std::size_t k = from; k < to; ++k) row = std::min<std::uint64_t>(row * 10 + (at(k) - '0'), kMax32);
        return static_cast<std::uint32_t>(row);
    }

    // With "$" the text can be no name, so a corner past the grid is no formula at all.
    void check_anchored_in_grid(const RefCorner& corner, std::size_t start) const {
        if ((corner.col_abs || corner.row_abs) && !in_grid(corner)) {
            fail("Reference '{}' is outside the sheet, whose last cell is XFD1048576", slice(start, pos_));
        }
    }

    // The cell after a sheet prefix and the second corner of a range: [$]letters[$]digits.
    RefCorner read_address(TextSpan& span) {
        span.start = pos_;
        RefCorner corner;
        if (peek() == '$') {
            corner.col_abs = true;
            ++pos_;
        }
        std::string letters;
        if (read_letters(letters) == 0) {
            if (digits_then_colon()) fail_unsupported(Unsupported::WholeRow);  // Data!1:1
            fail("Expected column letters in range");
        }
        if (peek() == '$') {
            corner.row_abs = true;
            ++pos_;
        }
        const std::size_t digits = pos_;
        while (is_ascii_digit(peek())) ++pos_;
        if (pos_ == digits) {
            if (peek() == ':') fail_unsupported(Unsupported::WholeColumn);  // Data!A:A
            fail("Expected row number after '{}' in range", letters);
        }
        corner.col = column_of_letters(letters);
        corner.row = row_of_digits(digits, pos_);
        check_anchored_in_grid(corner, span.start);
        span.end = pos_;
        return corner;
    }

    // A name or a reference after an optional sign; as start_operand, true when an operand was pushed.
    bool parse_name_or_reference(Negation negated) {
        const std::size_t start = pos_;
        RefCorner corner;
        if (peek() == '$') {
            corner.col_abs = true;
            ++pos_;
        }
        std::string name;
        if (read_letters(name) == 0 && corner.col_abs) {
            if (digits_then_colon()) fail_unsupported(Unsupported::WholeRow);  // $1:$1
            fail("Expected column letters after '$'");
        }
        bool dotted = false;
        if (!corner.col_abs) {
            // A part after a dot may open with digits before its letters (T.DIST.2T).
            std::size_t skip = 1;
            while (peek() == '.' && (is_ascii_letter(peek(skip)) || is_ascii_digit(peek(skip)))) {
                while (is_ascii_digit(peek(skip))) ++skip;
                if (!is_ascii_letter(peek(skip))) break;
                dotted = true;
                for (; skip > 0; --skip) name += static_cast<char>(at(pos_++));
                read_letters(name);
                skip = 1;
            }
        }
        if (peek() == '$') {
            corner.row_abs = true;
            ++pos_;
        }
        const std::size_t digits = pos_;
        while (is_ascii_digit(peek())) ++pos_;
        const bool has_digits = pos_ > digits;

        corner.col = column_of_letters(name);
        corner.row = row_of_digits(digits, pos_);
        if (corner.col_abs || corner.row_abs) {
            if (!has_digits) {
                if (peek() == ':') fail_unsupported(Unsupported::WholeColumn);
                fail("Expected row number after '{}'", name);
            }
            check_anchored_in_grid(corner, start);
            push_operand(complete_reference(std::nullopt, corner, TextSpan{start, pos_}), negated);
            return true;
        }
        // A cell followed by blanks and "(" stays a cell: the blank is Excel's intersection operator, which
        // the grammar leaves out, so the formula fails to parse instead of calling a function named A1.
        const bool cell_shaped = has_digits && !dotted && !is_ascii_letter(peek()) && peek() != '(';
        if (cell_shaped && in_grid(corner)) {
            push_operand(complete_reference(std::nullopt, corner, TextSpan{start, pos_}), negated);
            return true;
        }

        const std::size_t digits_end = pos_;
        name += slice(digits, pos_);
        // A name whose letters go on after digits (DEC2HEX, SUMX2MY2) is a function name, not a cell.
        while (is_ascii_letter(peek()) || is_ascii_digit(peek()) || (peek() == '.' && is_ascii_letter(peek(1)))) {
            name += upper_ascii(at(pos_++));
        }
        const bool cell_spelled = cell_shaped && pos_ == digits_end;
        skip_blanks();
        if (peek() == '(') return open_call(std::move(name), negated);
        if (name == "TRUE") {
            push_operand(FormulaExpr(ExprBool{true}), negated);
        } else if (name == "FALSE") {
            push_operand(FormulaExpr(ExprBool{false}), negated);
        } else {
            // A name spelled as a cell past the grid may stand where a reference does (XFE1:A2).
            pending_referable_ = cell_spelled;
            push_operand(FormulaExpr(ExprCall{std::move(name), {}, nullptr, true}), negated);
        }
        return true;
    }

    char32_t next_non_blank() const {
        std::size_t k = pos_;
        while (k < size_ && (at(k) == ' ' || at(k) == '\t')) ++k;
        return k < size_ ? at(k) : kEnd;
    }

    // "(" after a function name: an empty argument list closes at once; otherwise the first argument's
    // group opens.
    bool open_call(std::string name, Negation negated) {
        enter_nesting();
        ++pos_;
        skip_blanks();
        if (peek() == ')') {
            ++pos_;
            leave_nesting();
            push_operand(FormulaExpr(ExprCall{std::move(name), {}}), negated);
            return true;
        }
        groups_.push_back(Group{std::move(name), true, negated, operators_.size(), {}});
        return false;
    }

    // After the first cell of a reference: a range when ":" follows, else the cell itself.
    FormulaExpr complete_reference(std::optional<SheetQualifier> sheet, RefCorner first, TextSpan first_span) {
        pending_referable_ = true;
        skip_blanks();
        if (peek() == ':' && address_follows_colon()) {
            ++pos_;
            skip_blanks();
            TextSpan second_span;
            const RefCorner second = read_address(second_span);
            if (!tree_) {
                refs_.push_back(RangeFormulaRef{std::move(sheet), TextSpan{first_span.start, second_span.end},
                                                first_span, second_span, first, second});
                return placeholder();
            }
            if (record_) {
                refs_.push_back(RangeFormulaRef{sheet, TextSpan{first_span.start, second_span.end}, first_span,
                                                second_span, first, second});
            }
            return FormulaExpr(ExprRange{qualifier_node(std::move(sheet)), first, second});
        }
        if (!tree_) {
            refs_.push_back(CellFormulaRef{std::move(sheet), first_span, first});
            return placeholder();
        }
        if (record_) refs_.push_back(CellFormulaRef{sheet, first_span, first});
        return FormulaExpr(ExprCellRef{qualifier_node(std::move(sheet)), first});
    }

    // Whether the ":" at the position is followed by a plain cell address (A1:B2) rather than an
    // expression such as a call (A1:INDEX(...)), which the ":" operator takes instead.
    bool address_follows_colon() const {
        std::size_t k = pos_ + 1;
        auto at_or_end = [&](std::size_t i) { return i < size_ ? at(i) : kEnd; };
        while (at_or_end(k) == ' ' || at_or_end(k) == '\t') ++k;
        if (at_or_end(k) == '#') return false;  // A1:#REF!, which the ":" operator takes
        // A table's letters are no column (A1:Sales[Qty]).
        if (brackets_ && starts_structured_reference(k)) return false;
        if (at_or_end(k) == '$') ++k;
        const std::size_t letters = k;
        while (is_ascii_letter(at_or_end(k))) ++k;
        if (k == letters) return at_or_end(k) != '(';
        if (at_or_end(k) == '$') ++k;
        const std::size_t digits = k;
        while (is_ascii_digit(at_or_end(k))) ++k;
        if (k == digits) {
            // A name without digits is a call when "(" follows; otherwise read_address reports the row.
            while (at_or_end(k) == ' ' || at_or_end(k) == '\t') ++k;
            return at_or_end(k) != '(';
        }
        const char32_t after = at_or_end(k);
        if (is_ascii_letter(after) || after == '.' || after == '_' || after == '(') return false;
        const std::size_t end = k;
        // A corner past the grid is a name, which the ":" operator takes (A1:XFE1); before "!" the text
        // names a sheet, which the address read then refuses.
        RefCorner corner;
        corner.col = column_of_letters(slice(letters, digits));
        corner.row = row_of_digits(digits, end);
        return after == '!' || in_grid(corner);
    }

    static std::unique_ptr<const SheetQualifier> qualifier_node(std::optional<SheetQualifier> sheet) {
        if (!sheet) return nullptr;
        return std::make_unique<const SheetQualifier>(std::move(*sheet));
    }
};

}  // namespace

std::string_view formula_body(std::string_view text) {
    text = trim_white_space(text);
    std::size_t i = 0;
    while (i < text.size() && text[i] == '=') ++i;
    // Blanks after the sign go too: the parser skips them, and the places it gives count in this text.
    return trim_white_space(text.substr(i));
}

ParsedFormula parse_formula_with_refs(std::string_view text) {
    Parser parser(formula_body(text), true);
    FormulaExpr tree = parser.parse_all();
    return ParsedFormula{std::move(tree), parser.take_refs()};
}

std::vector<FormulaRef> parse_formula_refs(std::string_view text) {
    Parser parser(formula_body(text), true, false);
    parser.parse_all();
    return parser.take_refs();
}

std::vector<QualifiedRefError> parse_qualified_ref_errors(std::string_view text) {
    Parser parser(formula_body(text), false, false);
    parser.record_ref_errors();
    parser.parse_all();
    return parser.take_ref_errors();
}

FormulaExpr parse_formula(std::string_view text) {
    Parser parser(formula_body(text), false);
    return parser.parse_all();
}

bool is_sheet_name_start(char32_t c) {
    if (c < 0x80) return is_ascii_letter(c) || c == '_';
    return is_unicode_alphabetic(c);
}

bool is_sheet_name_part(char32_t c) {
    if (c < 0x80) return is_ascii_letter(c) || is_ascii_digit(c) || c == '_';
    return is_unicode_alphabetic(c) || is_unicode_numeric(c);
}

}  // namespace vantrel
