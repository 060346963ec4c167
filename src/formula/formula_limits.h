// The limits Excel sets on a formula typed into a cell: its length, how deep its functions nest and how
// many arguments one takes. Checked on formulas given to be stored, never on loaded ones.
#pragma once

#include <cstddef>
#include <string_view>

namespace vantrel {

inline constexpr std::size_t kMaxFormulaLength = 8'192;   // characters, in UTF-16 units
inline constexpr std::size_t kMaxFunctionNesting = 64;    // functions inside functions
inline constexpr std::size_t kMaxFunctionArguments = 255;

// Fails naming the first limit the text goes beyond: "formula is {} characters long, ...", "formula
// nests functions {} levels deep, ..." or "function {} is given {} arguments, ...". Reads the text
// only as far as its texts, quoted sheet names, brackets and parentheses go: the grammar is the parser's.
void check_formula_limits(std::string_view text);

}  // namespace vantrel
