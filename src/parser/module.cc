// The module level of a VBA module: options, attributes, Type blocks and Sub/Function procedures.
// Lines it does not model are skipped one at a time, some with a warning; it never runs anything.
#include "parser/module.h"

#include "parser/grammar.h"
#include "types/failure.h"

namespace vantrel {
namespace {

bool is_modifier(const VbaToken& token) {
    return token.is_ident("public") || token.is_ident("private") || token.is_ident("friend") ||
           token.is_ident("static");
}

// Words after Private or Public that start a declaration other than a variable.
bool is_module_keyword(const VbaToken& token) {
    return token.is_ident("declare") || token.is_ident("event") ||
           token.is_ident("property") || token.is_ident("implements") || token.is_ident("withevents");
}

// The end of a block's lines: the text's end, or `End keyword`.
bool at_block_end(const VbaParser& p, std::string_view keyword) {
    return p.at(TokenTag::Eof) || (vba_peek_keyword(p, "end") && vba_peek_keyword_at(p, 1, keyword));
}

// A built-in type after As, or empty: user Types and objects have no conversion of their own.
std::string parse_builtin_as(VbaParser& p) {
    if (!vba_peek_keyword(p, "as")) return {};
    p.advance();
    std::string type_name = vba_expect_identifier(p);
    return is_vba_builtin_type(type_name) ? type_name : std::string();
}

// Parameters between the header's parentheses (the caller takes both); commas are optional.
void parse_vba_param_list(VbaParser& p, VbaProcedure& procedure) {
    while (!p.at(TokenTag::RParen) && !p.at(TokenTag::Eof)) {
        bool by_value = false;
        if (vba_peek_keyword(p, "byval") || vba_peek_keyword(p, "byref")) {
            by_value = vba_peek_keyword(p, "byval");
            p.advance();
        }
        if (vba_peek_keyword(p, "optional")) fail("parameter modifier '{}' is not supported", "Optional");
        if (vba_peek_keyword(p, "paramarray")) fail("parameter modifier '{}' is not supported", "ParamArray");
        procedure.params.push_back(vba_expect_identifier(p));
        procedure.by_value.push_back(by_value);
        procedure.param_types.push_back(parse_builtin_as(p));
        if (p.at(TokenTag::Comma)) p.advance();
    }
}

// `Sub name(params)` or `Function name(params) [As type]`, its body and its End line. The body
// looks only for its own End line: `End Function` inside a Sub is an ordinary statement.
VbaProcedure parse_procedure(VbaParser& p, std::string_view keyword) {
    vba_expect_keyword(p, keyword);
    VbaProcedure procedure;
    procedure.name = vba_expect_identifier(p);
    vba_expect_token(p, TokenTag::LParen);
    parse_vba_param_list(p, procedure);
    vba_expect_token(p, TokenTag::RParen);
    if (keyword == "function") procedure.result_type = parse_builtin_as(p);
    vba_expect_end_of_statement(p);
    p.labels.clear();  // labels belong to one procedure
    while (true) {
        vba_skip_newlines(p);
        if (at_block_end(p, keyword)) break;
        const std::uint32_t start = p.span().start;
        VbaStmt stmt = parse_vba_statement(p);
        procedure.body.push_back(SpannedVbaStmt{std::move(stmt), SourceSpan{start, p.span().start}});
    }
    vba_expect_end_keyword(p, keyword);
    vba_skip_newlines(p);
    return procedure;
}

// Fields are `name [As type]`; whatever else stands on a field line (`* 20`, `(1 To 5)`) is dropped.
VbaUserType parse_type_block(VbaParser& p) {
    vba_expect_keyword(p, "type");
    VbaUserType type{vba_expect_identifier(p), {}};
    vba_expect_end_of_statement(p);
    while (true) {
        vba_skip_newlines(p);
        if (at_block_end(p, "type")) break;
        if (p.at(TokenTag::Ident)) {
            std::string field = vba_expect_identifier(p);
            std::string type_name = "variant";
            if (vba_peek_keyword(p, "as")) {
                p.advance();
                type_name = vba_expect_identifier(p);
            }
            type.fields.emplace_back(std::move(field), std::move(type_name));
        }
        vba_skip_to_end_of_line(p);
    }
    vba_expect_end_keyword(p, "type");
    vba_skip_newlines(p);
    return type;
}

class ModuleParser {
public:
    explicit ModuleParser(std::string_view source) : p_(tokenize(source)) {}

    VbaModule run() {
        vba_skip_newlines(p_);
        while (!p_.at(TokenTag::Eof)) line();
        return std::move(module_);
    }

private:
    VbaParser p_;
    VbaModule module_;

    // Skips the rest of the line (statements after ":" included), warning when a message is given.
    void skip_line(std::uint32_t start, std::string message = {}) {
        vba_skip_to_end_of_line(p_);
        if (!message.empty()) module_.warnings.push_back(VbaParseWarning{std::move(message), {start, p_.span().start}});
    }

    void line() {
        const VbaToken& token = p_.current();
        const std::uint32_t start = p_.span().start;
        if (token.is(TokenTag::Newline)) {
            p_.advance();
            return;
        }
        if (!token.is(TokenTag::Ident)) {
            return skip_line(start, "Module-level statement is not recognized and was skipped");
        }
        if (is_modifier(token)) {
            const VbaToken& next = p_.peek(1);
            if (next.is_ident("sub") || next.is_ident("function") || next.is_ident("type")) {
                const bool all_static = token.is_ident("static");
                const bool is_private = token.is_ident("private");
                p_.advance();
                return declaration(next.text, all_static, is_private);
            }
            p_.advance();
            if (next.is_ident("const")) return constants();
            if (next.is_ident("enum")) return enumeration();
            if (p_.at(TokenTag::Ident) && (p_.current().text == "dim" || p_.current().text == "static")) p_.advance();
            if (is_module_keyword(p_.current())) return skip_line(start);
            return module_variables(start);
        }
        if (token.text == "option") {
            if (p_.peek(1).is_ident("base") && p_.peek(2).is(TokenTag::Int)) module_.option_base = p_.peek(2).integer;
            if (p_.peek(1).is_ident("compare")) module_.option_compare_text = p_.peek(2).is_ident("text");
            if (p_.peek(1).is_ident("explicit")) module_.option_explicit = true;
            return skip_line(start);
        }
        if (token.text == "attribute") {
            if (p_.peek(1).is_ident("vb_name") && p_.peek(2).is(TokenTag::Eq) && p_.peek(3).is(TokenTag::Str)) {
                module_.vb_name = p_.peek(3).text;
            }
            return skip_line(start);
        }
        if (token.text == "dim" || token.text == "global") {
            p_.advance();
            return module_variables(start);
        }
        if (token.text == "const") return constants();
        if (token.text == "enum") return enumeration();
        if (token.text == "sub" || token.text == "function" || token.text == "type") return declaration(token.text);
        skip_line(start, fmt::format("Module-level statement starting with '{}' is not recognized and was skipped",
                                     token.text));
    }

    void declare(VbaStmt stmt) {
        const auto add_name = [&](const VbaStmt& declaration) {
            std::string name = declared_name(declaration);
            if (!name.empty()) module_.module_variables.push_back(std::move(name));
        };
        if (const auto* list = stmt.as<VbaStmt::DimList>()) {
            for (const VbaStmt& declaration : list->declarations) add_name(declaration);
        } else {
            add_name(stmt);
        }
        module_.declarations.push_back(std::move(stmt));
    }

    static std::string declared_name(const VbaStmt& stmt) {
        if (const std::string* name = vba_declarator_name(stmt)) return *name;
        if (const auto* assign = stmt.as<VbaStmt::Assign>()) return assign->name;
        return {};  // Nop: a declarator without a name
    }

    // `a [As t], b(5) [As t], ...` after Dim, Private, Public or Global: declared before the macro
    // starts, shared by every procedure. What a declarator leaves (`As New Collection`) is skipped.
    void module_variables(std::uint32_t start) {
        if (vba_peek_keyword(p_, "const")) return constants();
        if (p_.at(TokenTag::Ident)) declare(parse_dim_declarators(p_));
        skip_line(start);
    }

    // `Const a [As t] = e, ...`, with or without Public/Private before it.
    void constants() {
        const std::uint32_t start = p_.span().start;
        for (VbaStmt& constant : parse_const_list(p_)) declare(std::move(constant));
        skip_line(start);
    }

    // `Enum name`, member lines `m [= e]`, `End Enum`. A member without a value is one more than the
    // member before it; the first is 0.
    void enumeration() {
        vba_expect_keyword(p_, "enum");
        VbaEnum declared{vba_expect_identifier(p_), {}};
        vba_expect_end_of_statement(p_);
        while (true) {
            vba_skip_newlines(p_);
            if (at_block_end(p_, "enum")) break;
            std::string member = vba_expect_identifier(p_);
            ExprPtr value;
            if (p_.at(TokenTag::Eq)) {
                p_.advance();
                value = parse_vba_expr(p_);
            } else if (declared.members.empty()) {
                value = make_expr(VbaExpr::Int{0});
            } else {
                value = make_expr(VbaExpr::Binary{VbaBinaryOp::Add, make_expr(VbaExpr::Ident{declared.members.back()}),
                                                  make_expr(VbaExpr::Int{1})});
            }
            declared.members.push_back(member);
            declare(VbaStmt::Assign{std::move(member), std::move(value), true});
            vba_expect_end_of_statement(p_);
        }
        vba_expect_end_keyword(p_, "enum");
        vba_skip_newlines(p_);
        module_.enums.push_back(std::move(declared));
    }

    void declaration(const std::string& keyword, bool all_static = false, bool is_private = false) {
        if (keyword == "sub") {
            module_.subs.push_back(parse_procedure(p_, "sub"));
            module_.subs.back().all_static = all_static;
        } else if (keyword == "function") {
            module_.functions.push_back(parse_procedure(p_, "function"));
            module_.functions.back().all_static = all_static;
            module_.functions.back().is_private = is_private;
        } else {
            module_.types.push_back(parse_type_block(p_));
        }
    }
};

}  // namespace

VbaModule parse_vba_module(std::string_view source) { return ModuleParser(source).run(); }

}  // namespace vantrel
