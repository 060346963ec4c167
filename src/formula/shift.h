// Moving the relative parts of a formula's references by a row and column offset, as filling a formula
// from one cell to another does. A pure function over text and the parser's spans: it never parses.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "formula/expr.h"

namespace vantrel {

// `body` is the text the spans count in (formula_body of the formula) and `refs` the references the
// parser recorded in it, in text order. Every column written without "$" moves by col_offset and every
// row written without "$" by row_offset; the rest of the text, corners that do not move included, is copied
// unchanged; a moved corner is written anew in upper case ("$b1" moved one row gives "$B2"). None when a part that moves would land
// outside the grid (rows 1 to 1,048,576, columns 1 to 16,384).
std::optional<std::string> shift_relative_references(std::string_view body, std::span<const FormulaRef> refs,
                                                     std::int64_t row_offset, std::int64_t col_offset);

// The stored formula as filling it (row_offset, col_offset) away gives, with its "=" as stored; none when
// nothing moves, the text does not parse, or a part that moves would leave the grid. Never fails.
std::optional<std::string> shift_formula_text(std::string_view stored, std::int64_t row_offset, std::int64_t col_offset);

}  // namespace vantrel
