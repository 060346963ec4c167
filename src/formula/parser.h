// The formula parser: A1-notation formula text to a FormulaExpr, with the spans of every reference.
// It uses no recursion at all, and refuses nesting deeper than kMaxFormulaNesting.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "formula/expr.h"

namespace vantrel {

// Parentheses and call argument lists may nest this deep; one level more fails with
// "Formula is nested too deeply".
inline constexpr std::size_t kMaxFormulaNesting = 1000;

struct ParsedFormula {
    FormulaExpr tree;
    std::vector<FormulaRef> refs;  // in text order
};

// The text the parser's positions count in: white space trimmed from both ends, every leading "="
// dropped, and white space trimmed again ("  ==A1 " and "= A1" give "A1"; "= =A1" gives "=A1", which
// then fails to parse).
std::string_view formula_body(std::string_view text);

// Both throw Failure with the parser's message on text outside the accepted language.
ParsedFormula parse_formula_with_refs(std::string_view text);
FormulaExpr parse_formula(std::string_view text);
// The references of parse_formula_with_refs without building the tree, for callers that only rewrite
// reference text: the same checks and failures, but for structured references to tables ("Sales[Qty]",
// "[@Qty]", "Sales[[#This Row],[Qty]]"), which nothing evaluates, read here as operands holding no
// reference, so that the cell references around them follow edits.
std::vector<FormulaRef> parse_formula_refs(std::string_view text);

// A "#REF!" written after a sheet prefix (Data!#REF!): what an edit leaves of a reference into that
// sheet. It names the sheet, so renaming or deleting the sheet rewrites it, but it is no reference.
struct QualifiedRefError {
    SheetQualifier sheet;
    TextSpan span;  // the prefix, its "!" and the "#REF!"
};

// Those of the text in text order, with the failures of parse_formula_refs.
std::vector<QualifiedRefError> parse_qualified_ref_errors(std::string_view text);

// Characters of a bare sheet prefix: a start is an ASCII letter, "_" or a Unicode Alphabetic
// character; a part also takes ASCII digits and Unicode Numeric characters.
bool is_sheet_name_start(char32_t c);
bool is_sheet_name_part(char32_t c);

}  // namespace vantrel
