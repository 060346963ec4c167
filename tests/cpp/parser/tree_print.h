// Test helper: a compact one-line text of parser trees, so a test states a whole tree in one string.
// Recursive, so only for the small trees tests build; never used by the engine.
#pragma once

#include <string>
#include <string_view>

#include "parser/module.h"

namespace vantrel::testing {

std::string print(const VbaExpr& expr);
std::string print(const VbaStmt& stmt);
std::string print(const StmtList& body);  // "[s1; s2]"
std::string print(const ObjectExpr& object);

// Parse helpers: the body of `Sub t()` wrapped around the text, the one statement of that body, and
// the expression of `x = <text>`.
StmtList parse_body(std::string_view statements);
std::string body_of(std::string_view statements);
std::string expr_of(std::string_view expression);
// The Failure message of parsing a module, or "" when it parses.
std::string module_error(std::string_view source);
std::string body_error(std::string_view statements);

// One case of a table: the source text and the tree, or the failure, it must give.
struct Case {
    std::string_view source;
    std::string_view expected;
};

}  // namespace vantrel::testing
