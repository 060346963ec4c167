// The parsed VBA module and its entry point, parse_vba_module: text in, procedures, types and warnings out.
// Pure: no state outside one call, and a failure returns no partial module.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parser/stmt.h"
#include "parser/token.h"

namespace vantrel {

struct VbaProcedure {
    std::string name;                 // lower-case
    std::vector<std::string> params;  // lower-case, in order
    std::vector<bool> by_value;       // per parameter: marked ByVal
    std::vector<std::string> param_types;  // per parameter: the built-in type after As, lower-case, or empty
    std::string result_type;          // a Function's built-in type after As, lower-case, or empty
    bool all_static = false;          // `Static Sub`: every local keeps its value between calls
    bool is_private = false;          // `Private Function`: no cell formula sees it
    StmtList body;
};

// `Enum name ... End Enum`: its members, whose values are module-level assignments of their own.
struct VbaEnum {
    std::string name;                  // lower-case
    std::vector<std::string> members;  // lower-case, in order
};

struct VbaUserType {
    std::string name;                                         // lower-case
    std::vector<std::pair<std::string, std::string>> fields;  // (field, type name); "variant" when untyped
};

// A module-level line that was skipped. span: from the line's first token to the first token after it.
struct VbaParseWarning {
    std::string message;
    SourceSpan span;
};

// Every list is in source order; duplicates are kept as written.
struct VbaModule {
    std::vector<VbaProcedure> subs;
    std::vector<VbaProcedure> functions;
    std::vector<VbaUserType> types;
    std::vector<VbaParseWarning> warnings;
    std::optional<std::string> vb_name;  // the last `Attribute VB_Name = "..."`
    std::int64_t option_base = 0;        // the last `Option Base n`
    // Names declared at module level (variables, constants, Enum members): shared by every
    // procedure, never local to one.
    std::vector<std::string> module_variables;
    // What sets them up before the macro starts, in source order: Dim shapes for the variables and
    // assignments for the constants and the Enum members.
    std::vector<VbaStmt> declarations;
    std::vector<VbaEnum> enums;
    bool option_compare_text = false;  // `Option Compare Text`: texts compare without regard to case
    bool option_explicit = false;      // `Option Explicit`: every variable must be declared
};

// Throws Failure with the parser's message at the first error (the Python layer raises SyntaxError).
VbaModule parse_vba_module(std::string_view source);

}  // namespace vantrel
