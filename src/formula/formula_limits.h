// The limits Excel sets on a formula typed into a cell: its length, how deep its functions nest and how
// many arguments one takes. Checked on formulas given to be stored, never on loaded ones.
#pragma once

#include <cstddef>
#include <string_view>

namespace vantrel {

inline constexpr std::size_t kMaxFormulaLength = 8'192;   // characters, in UTF-16 units
inline constexpr std::size_t kMaxFunctionNesting = 64;    // functions inside functions
inline constexpr std::size_t kMaxFunctionArguments = 255;
inline constexpr std::size_t kMaxFormulaText = 255;       // characters of a text constant, in UTF-16 units

// Fails naming the first limit the text goes beyond: "formula is {} characters long, ...", Excel's own
// "Text values in formulas are limited to 255 characters", "formula nests functions {} levels deep, ..."
// or "function {} is given {} arguments, ...". Reads the text only as far as its texts, quoted sheet
// names, brackets and parentheses go: the grammar is the parser's.
void check_formula_limits(std::string_view text);

// The characters of the text a quoted constant stands for, its doubled quotes counted once, in UTF-16
// units; `quoted` runs from its opening quote to its closing one (or to the end of a text that never closes).
std::size_t quoted_text_length(std::string_view quoted);

}  // namespace vantrel
