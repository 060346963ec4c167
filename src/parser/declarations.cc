// Declarations inside a procedure: Dim, ReDim, Const and Erase.
// Built-in type names are kept on Dim and ReDim; user type names make their own statements.
#include <array>

#include "parser/grammar.h"
#include "types/failure.h"

namespace vantrel {

// The match is exact and case-sensitive against lower-case names, which is what identifiers give;
// any other name, such as a user type, returns false.
bool is_vba_builtin_type(std::string_view name) {
    static constexpr std::array<std::string_view, 13> kBuiltins = {
        "long", "date", "byte", "single", "double", "string", "object",
        "integer", "boolean", "variant", "decimal", "longlong", "currency",
    };
    for (std::string_view builtin : kBuiltins) {
        if (name == builtin) return true;
    }
    return false;
}

namespace {

// What a declarator leaves unread (`As String * 20`, `= 5`) is dropped up to the next declarator.
void skip_declarator_rest(VbaParser& p) {
    while (!p.at(TokenTag::Comma) && !p.at_separator()) p.advance();
}

// `As name` when present: the lower-case type name, or nothing.
std::optional<std::string> parse_optional_as(VbaParser& p) {
    // Without As the cursor does not move; with it, vba_expect_identifier also consumes a
    // non-identifier before throwing.
    if (!vba_peek_keyword(p, "as")) return std::nullopt;
    p.advance();
    return vba_expect_identifier(p);
}

VbaStmt parse_dim_declarator(VbaParser& p) {
    // A declarator that does not start with a name is read as Nop up to the next comma or
    // separator, rather than failing.
    if (!p.at(TokenTag::Ident)) {
        skip_declarator_rest(p);
        return VbaStmt::Nop{};
    }
    std::string name = vba_expect_identifier(p);
    if (p.at(TokenTag::LParen)) {
        p.advance();
        std::vector<BoundPair> bounds;
        // Empty parentheses, as in `Dim a()`, give a DimArray with no bounds.
        if (!p.at(TokenTag::RParen)) {
            bounds.push_back(parse_vba_bound_pair(p));
            while (p.at(TokenTag::Comma)) {
                p.advance();
                bounds.push_back(parse_vba_bound_pair(p));
            }
        }
        vba_expect_token(p, TokenTag::RParen);
        std::optional<std::string> type_name = parse_optional_as(p);
        // A user type needs the DimUserTypeArray form. For `Dim p(1 To 3) As Point` the pair holds
        // upper 3 and lower 1, and only 3 is kept.
        if (type_name && !is_vba_builtin_type(*type_name)) {
            ExprList uppers;  // a user-type array keeps only the upper bounds
            for (BoundPair& pair : bounds) uppers.push_back(std::move(pair.upper));
            return VbaStmt::DimUserTypeArray{std::move(name), std::move(uppers), std::move(*type_name)};
        }
        // No As clause gives an empty type name.
        return VbaStmt::DimArray{std::move(name), std::move(bounds), type_name.value_or("")};
    }
    std::optional<std::string> type_name = parse_optional_as(p);
    if (type_name && !is_vba_builtin_type(*type_name)) {
        return VbaStmt::DimUserType{std::move(name), std::move(*type_name)};
    }
    // Only the scalar form drops what follows the type: `Dim s As String * 20` becomes Dim{s,
    // "string"}.
    skip_declarator_rest(p);
    return VbaStmt::Dim{std::move(name), type_name.value_or("")};
}

}  // namespace

VbaStmt parse_dim_statement(VbaParser& p) {
    vba_expect_keyword(p, "dim");
    return parse_dim_declarators(p);
}

VbaStmt parse_dim_declarators(VbaParser& p) {
    VbaStmt first = parse_dim_declarator(p);
    // A single declarator comes back bare; a DimList appears only with a comma. For example, `Dim
    // a, b As Long` gives Dim a with "" and Dim b with "long".
    if (!p.at(TokenTag::Comma)) return first;
    std::vector<VbaStmt> declarations;
    declarations.push_back(std::move(first));
    while (p.at(TokenTag::Comma)) {
        p.advance();
        declarations.push_back(parse_dim_declarator(p));
    }
    return VbaStmt::DimList{std::move(declarations)};
}

VbaStmt parse_redim_statement(VbaParser& p) {
    vba_expect_keyword(p, "redim");
    const bool preserve = vba_peek_keyword(p, "preserve");
    if (preserve) p.advance();
    std::string name = vba_expect_identifier(p);
    vba_expect_token(p, TokenTag::LParen);
    std::vector<BoundPair> bounds;
    // At least one bound is required: `ReDim a()` reaches parse_primary on the ) and fails with
    // "unexpected token in expression".
    bounds.push_back(parse_vba_bound_pair(p));
    while (p.at(TokenTag::Comma)) {
        p.advance();
        bounds.push_back(parse_vba_bound_pair(p));
    }
    vba_expect_token(p, TokenTag::RParen);
    std::optional<std::string> type_name = parse_optional_as(p);
    // A user type name is dropped, so `ReDim p(5) As Point` stores an empty type name.
    if (type_name && !is_vba_builtin_type(*type_name)) type_name.reset();
    return VbaStmt::ReDim{std::move(name), std::move(bounds), preserve, type_name.value_or("")};
}

// A constant is an ordinary assignment; nothing stops a later statement from assigning it again.
VbaStmt parse_const_statement(VbaParser& p) {
    vba_expect_keyword(p, "const");
    std::string name = vba_expect_identifier(p);
    // The type is read past and not kept.
    parse_optional_as(p);
    vba_expect_token(p, TokenTag::Eq);
    return VbaStmt::Assign{std::move(name), parse_vba_expr(p), true};
}

std::vector<VbaStmt> parse_const_list(VbaParser& p) {
    std::vector<VbaStmt> constants;
    // The first constant goes through parse_const_statement, which consumes the Const keyword.
    // Later ones repeat its steps without it, so `Const a = 1, b = 2` gives two Assigns.
    constants.push_back(parse_const_statement(p));
    while (p.at(TokenTag::Comma)) {
        p.advance();
        std::string name = vba_expect_identifier(p);
        parse_optional_as(p);
        vba_expect_token(p, TokenTag::Eq);
        constants.push_back(VbaStmt::Assign{std::move(name), parse_vba_expr(p), true});
    }
    return constants;
}

VbaStmt parse_erase_statement(VbaParser& p) {
    vba_expect_keyword(p, "erase");
    // Only one name is taken; in `Erase a, b` the comma is left for the caller.
    return VbaStmt::Erase{vba_expect_identifier(p)};
}

}  // namespace vantrel
