// The VBA expression grammar: a twelve-level precedence ladder from Xor down to primaries.
// Object-model names are handed to the shape parsers; nothing here evaluates or looks up a name.

#include "parser/grammar.h"
#include "types/failure.h"
#include "types/unicode.h"

namespace vantrel {
namespace {

// The precedence ladder, loosest first. Each binary level is a left-associative chain over the
// next one; level 4 also holds the prefix Not and `x Is Nothing`, level 10 the prefix minus.
enum Level : int {
    kXor = 1, kOr, kAnd, kCompare, kConcat, kAdditive, kMod, kIntDiv, kMultiplicative, kPower, kPowerOperand,
};

struct BinaryOperator {
    int level = 0;  // 0: no binary operator at the cursor
    VbaBinaryOp op{};
};

BinaryOperator binary_operator(const VbaToken& token) {
    switch (token.tag) {
        case TokenTag::Eq: case TokenTag::Ne: case TokenTag::Lt:
        case TokenTag::Le: case TokenTag::Gt: case TokenTag::Ge:
            return {kCompare, static_cast<VbaBinaryOp>(static_cast<int>(token.tag) + 3)};
        case TokenTag::Amp: return {kConcat, VbaBinaryOp::Concat};
        case TokenTag::Plus: return {kAdditive, VbaBinaryOp::Add};
        case TokenTag::Minus: return {kAdditive, VbaBinaryOp::Sub};
        case TokenTag::Backslash: return {kIntDiv, VbaBinaryOp::IntDiv};
        case TokenTag::Star: return {kMultiplicative, VbaBinaryOp::Mul};
        case TokenTag::Slash: return {kMultiplicative, VbaBinaryOp::Div};
        case TokenTag::Caret: return {kPower, VbaBinaryOp::Pow};
        case TokenTag::Ident:
            if (token.text == "xor") return {kXor, VbaBinaryOp::Xor};
            if (token.text == "or") return {kOr, VbaBinaryOp::Or};
            if (token.text == "and") return {kAnd, VbaBinaryOp::And};
            if (token.text == "mod") return {kMod, VbaBinaryOp::Mod};
            if (token.text == "like") fail("The Like operator is not supported: compare with InStr, Left or Right");
            return {};
        default: return {};
    }
}

// Node builders stay out of line: the recursive functions below then keep small stack frames, which
// matters at a thousand levels of nesting in the sanitizer build.
[[gnu::noinline]] void make_binary(VbaBinaryOp op, ExprPtr& lhs, ExprPtr& rhs) {
    lhs = make_expr(VbaExpr::Binary{op, std::move(lhs), std::move(rhs)});
}

[[gnu::noinline]] void make_not(ExprPtr& operand) { operand = make_expr(VbaExpr::Not{std::move(operand)}); }

[[gnu::noinline]] void make_neg(ExprPtr& operand) { operand = make_expr(VbaExpr::Neg{std::move(operand)}); }

// `x Is Nothing` after a plain name.
[[gnu::noinline]] void take_is_nothing(VbaParser& p, ExprPtr& lhs) {
    auto* ident = lhs->as<VbaExpr::Ident>();
    if (!ident || !vba_peek_keyword(p, "is") || !vba_peek_keyword_at(p, 1, "nothing")) return;
    p.advance();
    p.advance();
    lhs = make_expr(VbaExpr::IsNothing{std::move(ident->name)});
}

// Out of line, like the helpers below: parse_level must keep a small frame.
[[gnu::noinline]] ExprPtr parse_ident_primary(VbaParser& p);

[[gnu::noinline]] ExprPtr parse_literal(VbaParser& p) {
    const VbaToken& token = p.current();
    p.advance();
    if (token.is(TokenTag::Int)) return make_expr(VbaExpr::Int{token.integer});
    if (token.is(TokenTag::Float)) return make_expr(VbaExpr::Float{token.number});
    return make_expr(VbaExpr::Str{token.text});
}

[[gnu::noinline]] ExprPtr parse_with_member(VbaParser& p) {
    // `.Offset(1, 0).Value`: a step from the With object.
    if (p.peek(2).is(TokenTag::LParen) && (p.peek(1).is_ident("offset") || p.peek(1).is_ident("resize") ||
                                           p.peek(1).is_ident("cells") || p.peek(1).is_ident("range") ||
                                           p.peek(1).is_ident("end") || p.peek(1).is_ident("areas") ||
                                           p.peek(1).is_ident("specialcells"))) {
        return parse_object_read_expr(p);
    }
    p.advance();
    std::vector<std::string> members{vba_expect_identifier(p)};
    for (std::string& name : parse_vba_member_path(p)) members.push_back(std::move(name));
    if (!p.at(TokenTag::LParen)) return make_expr(VbaExpr::WithMember{std::move(members)});
    // `.Sum(r)` in a With over WorksheetFunction: a method of the With object, named "with." and its path.
    std::string name = "with";
    for (const std::string& member : members) name += "." + member;
    p.advance();
    ExprList args = parse_vba_argument_list(p);
    vba_expect_token(p, TokenTag::RParen);
    return make_expr(VbaExpr::Call{std::move(name), std::move(args)});
}

ExprPtr parse_primary(VbaParser& p) {
    switch (p.current().tag) {
        case TokenTag::Int: case TokenTag::Float: case TokenTag::Str: return parse_literal(p);
        case TokenTag::LParen: {
            p.advance();
            ExprPtr inner = parse_vba_expr(p);
            vba_expect_token(p, TokenTag::RParen);
            return inner;
        }
        case TokenTag::Dot: return parse_with_member(p);
        case TokenTag::Ident: return parse_ident_primary(p);
        default: fail_parse("unexpected token in expression: ", p.current());
    }
}

ExprPtr parse_level(VbaParser& p, int min);

// Extends `lhs` with every binary operator of level `min` or tighter, left-associatively.
void take_operators(VbaParser& p, ExprPtr& lhs, int min) {
    for (BinaryOperator next = binary_operator(p.current()); next.level >= min; next = binary_operator(p.current())) {
        p.advance();
        ExprPtr rhs = parse_level(p, next.level + 1);
        make_binary(next.op, lhs, rhs);
    }
}

// Parses what the ladder's level `min` parses, by precedence climbing: operators are consumed in a
// loop, and recursion happens only for a right operand of a tighter level (at most one frame per
// level) and for prefix operators (each a counted nesting level).
ExprPtr parse_level(VbaParser& p, int min) {
    ExprPtr lhs;
    if (min <= kCompare && vba_peek_keyword(p, "not")) {
        // Not covers a whole comparison and binds tighter than And.
        p.advance();
        NestingGuard guard(p);
        lhs = parse_level(p, kCompare);
        make_not(lhs);
    } else {
        // Below the comparisons the operand is a concatenation; it runs in this frame rather than a
        // nested one, then may turn into `x Is Nothing`.
        const int operand_min = min <= kCompare ? kConcat : min;
        if (p.at(TokenTag::Minus)) {
            // A leading minus covers the power chain after it (-2 ^ 2 is -(2 ^ 2)); after "^" only the operand.
            p.advance();
            NestingGuard guard(p);
            lhs = parse_level(p, operand_min == kPowerOperand ? kPowerOperand : kPower);
            make_neg(lhs);
        } else {
            lhs = parse_primary(p);
        }
        take_operators(p, lhs, operand_min);
        if (min <= kCompare) take_is_nothing(p, lhs);
    }
    take_operators(p, lhs, min);
    return lhs;
}

bool is_sheets_word(const VbaToken& token) { return token.is_ident("worksheets") || token.is_ident("sheets"); }

}  // namespace

ExprPtr parse_vba_expr(VbaParser& p) {
    NestingGuard guard(p);
    return parse_level(p, kXor);
}

namespace {

// True, False and the Err properties, or null for any other name.
[[gnu::noinline]] ExprPtr parse_constant_name(VbaParser& p) {
    const std::string& word = p.current().text;
    if (word == "true" || word == "false") {
        ExprPtr e = make_expr(VbaExpr::Bool{word == "true"});
        p.advance();
        return e;
    }
    if (word == "err" && p.peek(2).is(TokenTag::Ident)) {
        const std::string& member = p.peek(2).text;
        ExprPtr e;
        if (member == "number") e = make_expr(VbaExpr::ErrNumber{});
        if (member == "description") e = make_expr(VbaExpr::ErrDescription{});
        if (member == "source") e = make_expr(VbaExpr::ErrSource{});
        if (member == "helpfile") e = make_expr(VbaExpr::ErrHelpFile{});
        if (member == "helpcontext") e = make_expr(VbaExpr::ErrHelpContext{});
        if (e) {
            p.advance();
            vba_expect_token(p, TokenTag::Dot);
            p.advance();
        }
        return e;
    }
    return nullptr;
}

ExprPtr parse_rows_count(VbaParser& p) { return parse_count_property(p, "rows", make_expr(VbaExpr::RowsCount{})); }

ExprPtr parse_columns_count(VbaParser& p) {
    return parse_count_property(p, "columns", make_expr(VbaExpr::ColumnsCount{}));
}

// `ActiveSheet.` and `ThisWorkbook.Worksheets(...)` / `ActiveWorkbook.Sheets(...)`, or null.
[[gnu::noinline]] ExprPtr parse_sheet_owner_name(VbaParser& p) {
    const VbaToken& token = p.current();
    if (token.is_ident("activesheet") && p.peek(1).is(TokenTag::Dot)) {
        p.advance();
        return parse_sheet_member_expr(p, make_expr(VbaExpr::ActiveSheet{}));
    }
    if ((token.is_ident("thisworkbook") || token.is_ident("activeworkbook")) && is_sheets_word(p.peek(2))) {
        p.advance();
        vba_expect_token(p, TokenTag::Dot);
        return parse_worksheets_expr(p);
    }
    return nullptr;
}

struct ShapeName {
    std::string_view name;
    ExprPtr (*parse)(VbaParser&);
};

// Names that always start an object-model shape, whatever follows them.
constexpr ShapeName kShapeNames[] = {
    {"cells", parse_cells_expr},
    {"range", parse_vba_range_expr},
    {"sheets", parse_worksheets_expr},
    {"worksheets", parse_worksheets_expr},
    {"workbooks", parse_workbooks_expr},
    {"application", parse_application_worksheetfunction},
    {"worksheetfunction", parse_worksheetfunction_call},
    {"rows", parse_rows_count},
    {"columns", parse_columns_count},
    {"activecell", parse_object_read_expr},
};

// The object-model names of the primary table, or null for an ordinary name. A table keeps this
// dispatcher's frame small: it sits between nested expressions such as Cells(Cells(...).Value, 1).
[[gnu::noinline]] ExprPtr parse_object_model_name(VbaParser& p) {
    const std::string_view word = p.current().text;
    for (const ShapeName& shape : kShapeNames) {
        if (shape.name == word) return shape.parse(p);
    }
    if (word == "union" && p.peek(1).is(TokenTag::LParen)) return parse_object_read_expr(p);
    return parse_sheet_owner_name(p);
}

// `name.m1.m2...` as Member or MemberPath; the cursor is on the name.
[[gnu::noinline]] ExprPtr parse_member_name(VbaParser& p) {
    std::string name = vba_expect_identifier(p);
    p.advance();
    std::vector<std::string> members{vba_expect_identifier(p)};
    for (std::string& member : parse_vba_member_path(p)) members.push_back(std::move(member));
    if (members.size() == 1) return make_expr(VbaExpr::Member{std::move(name), std::move(members[0])});
    return make_expr(VbaExpr::MemberPath{std::move(name), std::move(members)});
}


// `name.` followed by a sheet member (`ws.Cells(`), a sheet collection (`wb.Sheets(`) or a member
// path; the cursor is on the name.
[[gnu::noinline]] ExprPtr parse_dotted_name(VbaParser& p) {
    const VbaToken& after = p.peek(2);
    if (p.current().is_ident("selection")) return parse_object_read_expr(p);
    if (p.peek(3).is(TokenTag::LParen)) {
        // The variable may hold a sheet or a range: a range object either way.
        if (after.is_ident("offset") || after.is_ident("resize") || after.is_ident("range") || after.is_ident("cells") ||
            after.is_ident("end") || after.is_ident("address")) {
            return parse_object_read_expr(p);
        }
        if (is_sheets_word(after)) {
            p.advance();  // the workbook variable before the dot is not kept
            p.advance();
            return parse_worksheets_expr(p);
        }
    }
    return parse_member_name(p);
}

// What follows `name(args)`: one member makes an IndexedMember, anything else a Call.
[[gnu::noinline]] ExprPtr finish_call(VbaParser& p, const std::string& name, ExprList& args,
                                      std::vector<bool>& by_reference) {
    if (p.at(TokenTag::Dot) && p.peek(1).is(TokenTag::Ident)) {
        p.advance();
        std::string member = vba_expect_identifier(p);
        return make_expr(VbaExpr::IndexedMember{name, std::move(args), std::move(member)});
    }
    return make_expr(VbaExpr::Call{name, std::move(args), std::move(by_reference)});
}

// `(args)` after a call's result: each list indexes the array the expression before it gives.
[[gnu::noinline]] void take_subscripts(VbaParser& p, ExprPtr& expr) {
    NestingGuard guard(p);
    while (p.at(TokenTag::LParen)) {
        guard.enter();
        p.advance();
        ExprList args = parse_vba_argument_list(p);
        vba_expect_token(p, TokenTag::RParen);
        expr = make_expr(VbaExpr::Subscript{std::move(expr), std::move(args)});
    }
}

// `name(args)`, a call or an array element, and any subscripts of its result; the name token is at the
// cursor.
[[gnu::noinline]] ExprPtr parse_call_or_element(VbaParser& p) {
    const std::string& name = p.current().text;
    p.advance();
    p.advance();
    std::vector<bool> by_reference;
    ExprList args = parse_vba_argument_list(p, by_reference);
    vba_expect_token(p, TokenTag::RParen);
    ExprPtr call = finish_call(p, name, args, by_reference);
    if (p.at(TokenTag::LParen)) take_subscripts(p, call);
    return call;
}

[[gnu::noinline]] ExprPtr parse_plain_name(VbaParser& p) { return make_expr(VbaExpr::Ident{vba_expect_identifier(p)}); }

[[gnu::noinline]] ExprPtr parse_ident_primary(VbaParser& p) {
    if (ExprPtr constant = parse_constant_name(p)) return constant;
    if (ExprPtr shape = parse_object_model_name(p)) return shape;
    if (p.peek(1).is(TokenTag::LParen)) return parse_call_or_element(p);
    if (p.peek(1).is(TokenTag::Dot)) return parse_dotted_name(p);
    return parse_plain_name(p);
}

}  // namespace

ExprList parse_vba_argument_list(VbaParser& p) {
    ExprList args;
    if (p.at(TokenTag::RParen)) return args;
    args.push_back(parse_vba_expr(p));
    while (p.at(TokenTag::Comma)) {
        p.advance();
        args.push_back(parse_vba_expr(p));
    }
    return args;
}

ExprPtr parse_vba_argument(VbaParser& p, std::vector<bool>& by_reference) {
    // An argument in parentheses is an expression of its own; only a bare name, element or object (a range
    // built by steps, ActiveCell) is a reference.
    const bool starts_with_name = p.at(TokenTag::Ident);
    ExprPtr arg = parse_vba_expr(p);
    const ExprKind kind = arg->kind();
    const bool reference = starts_with_name && (kind == ExprKind::Ident || kind == ExprKind::Call ||
                                                 kind == ExprKind::Member || kind == ExprKind::MemberPath ||
                                                 kind == ExprKind::ObjectRead);
    by_reference.push_back(reference);
    return arg;
}

ExprList parse_vba_argument_list(VbaParser& p, std::vector<bool>& by_reference) {
    ExprList args;
    if (p.at(TokenTag::RParen)) return args;
    args.push_back(parse_vba_argument(p, by_reference));
    while (p.at(TokenTag::Comma)) {
        p.advance();
        args.push_back(parse_vba_argument(p, by_reference));
    }
    return args;
}

BoundPair parse_vba_bound_pair(VbaParser& p) {
    ExprPtr first = parse_vba_expr(p);
    if (!vba_peek_keyword(p, "to")) return BoundPair{std::move(first), nullptr};
    p.advance();
    ExprPtr upper = parse_vba_expr(p);
    return BoundPair{std::move(upper), std::move(first)};
}

std::vector<std::string> parse_vba_member_path(VbaParser& p) {
    std::vector<std::string> names;
    while (p.at(TokenTag::Dot) && p.peek(1).is(TokenTag::Ident)) {
        p.advance();
        names.push_back(vba_expect_identifier(p));
    }
    return names;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_vba_a1_literal(std::string_view text) {
    const std::string upper = to_upper(trim_white_space(text));
    const std::size_t digit = upper.find_first_of("0123456789");
    if (digit == std::string::npos || digit == 0) return std::nullopt;
    // The column folds every character before the row digits, letters or not, wrapping like the
    // cell-address reader does.
    std::uint32_t column = 0;
    for (std::size_t i = 0; i < digit;) {
        const char32_t c = next_code_point(upper, i);
        column = column * 26u + (static_cast<std::uint32_t>(c) - 64u);
    }
    std::uint64_t row = 0;
    for (std::size_t i = digit; i < upper.size(); ++i) {
        const char c = upper[i];
        if (c < '0' || c > '9') return std::nullopt;
        row = row * 10 + static_cast<std::uint64_t>(c - '0');
        if (row > 0xFFFFFFFFu) return std::nullopt;
    }
    return std::pair{column, static_cast<std::uint32_t>(row)};
}

}  // namespace vantrel
