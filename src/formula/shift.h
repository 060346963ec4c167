// Moving the relative parts of a formula's references by a row and column offset, as filling a formula
// from one cell to another does. Pure functions over text: they never parse.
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

// The same move for a formula the parser refuses (an operator or a reference form the engine does not
// evaluate), its references found by their spelling alone: cells ("$A$1"), ranges ("A1:B2") and whole
// columns ("A:C") and rows ("2:5"), outside texts, quoted sheet names, brackets (tables, external books),
// array constants and error literals; a name followed by "(", "!" or "[" is a function, a sheet or a table.
// A reference the move carries off the grid becomes "#REF!" whole ("Data!#REF!" keeps its sheet), as
// Excel writes it.
std::string shift_references_by_spelling(std::string_view body, std::int64_t row_offset, std::int64_t col_offset);

// The body (formula_body of a formula) as filling it (row_offset, col_offset) away gives, a text the parser
// refuses moved by its spelling; none when a part that moves would leave the grid. Never fails.
std::optional<std::string> shift_formula_body(std::string_view body, std::int64_t row_offset, std::int64_t col_offset);

// The stored formula as filling it (row_offset, col_offset) away gives, with its "=" as stored, a text the
// parser refuses moved by its spelling; none when nothing moves or a part that moves would leave the grid.
// Never fails.
std::optional<std::string> shift_formula_text(std::string_view stored, std::int64_t row_offset, std::int64_t col_offset);

}  // namespace vantrel
