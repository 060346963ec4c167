// Shifting relative references: the formula text is copied piece by piece, each reference corner that
// moves being written anew. Must never change a character outside the corners it moves.
#include "formula/shift.h"

#include <array>
#include <charconv>
#include <vector>

#include "formula/formula_scan.h"
#include "formula/parser.h"
#include "formula/rewrite.h"
#include "records/cell_rect.h"
#include "types/a1.h"
#include "types/failure.h"

namespace vantrel {
namespace {

struct Corner {
    TextSpan span;
    RefCorner at;
};

std::vector<Corner> corners_of(std::span<const FormulaRef> refs) {
    std::vector<Corner> corners;
    corners.reserve(refs.size() * 2);
    for (const FormulaRef& ref : refs) {
        if (const auto* cell = std::get_if<CellFormulaRef>(&ref)) {
            corners.push_back({cell->span, cell->cell});
        } else {
            const auto& range = std::get<RangeFormulaRef>(ref);
            corners.push_back({range.first_span, range.first});
            corners.push_back({range.second_span, range.second});
        }
    }
    return corners;
}

// One coordinate after the move: unchanged when anchored or not moved, else it must stay in 1..limit.
std::optional<std::uint32_t> moved(std::uint32_t value, bool anchored, std::int64_t offset, std::uint32_t limit) {
    if (anchored || offset == 0) return value;
    const std::int64_t target = std::int64_t{value} + offset;
    if (target < 1 || target > std::int64_t{limit}) return std::nullopt;
    return static_cast<std::uint32_t>(target);
}

// A reference corner as spelt: "$A$1", "B", "$3". A column alone has row 0, a row alone column 0.
struct SpeltCorner {
    std::uint32_t col = 0;
    std::uint32_t row = 0;
    bool col_abs = false;
    bool row_abs = false;
};

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The characters of a name, a number or a reference; a byte of a character beyond ASCII counts as a letter.
bool is_name_byte(char c) {
    return is_letter(c) || is_digit(c) || c == '_' || c == '.' || c == '$' || c == '\\' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// The corner a whole token spells within the grid: up to three letters and up to seven digits, each
// optionally after "$"; none for anything else (a name, a number).
std::optional<SpeltCorner> spelt_corner(std::string_view token) {
    SpeltCorner corner;
    std::size_t i = 0;
    bool dollar = i < token.size() && token[i] == '$';
    if (dollar) ++i;
    const std::size_t letters = i;
    std::uint32_t col = 0;
    while (i < token.size() && is_letter(token[i]) && i - letters < 3) {
        col = col * 26 + static_cast<std::uint32_t>((token[i] & ~0x20) - 'A' + 1);
        ++i;
    }
    if (i > letters) {
        corner.col = col;
        corner.col_abs = dollar;
        dollar = i < token.size() && token[i] == '$';
        if (dollar) ++i;
    }
    const std::size_t digits = i;
    std::uint32_t row = 0;
    while (i < token.size() && is_digit(token[i]) && i - digits < 7) row = row * 10 + static_cast<std::uint32_t>(token[i++] - '0');
    if (i != token.size()) return std::nullopt;
    if (i > digits) {
        corner.row = row;
        corner.row_abs = dollar;
        if (row == 0 || row > kMaxRows) return std::nullopt;
    } else if (dollar) {
        return std::nullopt;  // a "$" with nothing after it
    }
    if ((corner.col == 0 && corner.row == 0) || corner.col > kMaxCols) return std::nullopt;
    return corner;
}

void append_corner(std::string& out, const SpeltCorner& corner) {
    if (corner.col != 0) {
        if (corner.col_abs) out += '$';
        append_a1_column_letters(out, corner.col);
    }
    if (corner.row != 0) {
        if (corner.row_abs) out += '$';
        char digits[12];
        out.append(digits, std::to_chars(digits, digits + sizeof digits, corner.row).ptr);
    }
}

// The corner moved, none when it would leave the grid.
std::optional<SpeltCorner> moved_corner(SpeltCorner corner, std::int64_t row_offset, std::int64_t col_offset) {
    const auto col = corner.col == 0 ? std::optional<std::uint32_t>(0) : moved(corner.col, corner.col_abs, col_offset, kMaxCols);
    const auto row = corner.row == 0 ? std::optional<std::uint32_t>(0) : moved(corner.row, corner.row_abs, row_offset, kMaxRows);
    if (!col || !row) return std::nullopt;
    corner.col = *col;
    corner.row = *row;
    return corner;
}

// Appends the reference spelt by `tokens` (a cell, or the two corners of a range around ":"), moved; a
// reference a move carries off the grid is "#REF!" whole, as Excel writes it.
void append_moved(std::string& out, std::span<const std::string_view> tokens, std::span<const SpeltCorner> corners,
                  std::int64_t row_offset, std::int64_t col_offset) {
    std::string moved_text;
    for (std::size_t k = 0; k < corners.size(); ++k) {
        const auto corner = moved_corner(corners[k], row_offset, col_offset);
        if (!corner) {
            out += "#REF!";
            return;
        }
        if (k > 0) moved_text += ':';
        if (corner->col == corners[k].col && corner->row == corners[k].row) {
            moved_text += tokens[k];
        } else {
            append_corner(moved_text, *corner);
        }
    }
    out += moved_text;
}

// Past the array constant opened at `i`, whose texts may hold a "}".
std::size_t skip_array_constant(std::string_view text, std::size_t i) {
    for (++i; i < text.size(); ++i) {
        if (text[i] == '"') i = quoted_end(text, i) - 1;
        else if (text[i] == '}') return i + 1;
    }
    return text.size();
}

// Past the error literal opened at `i` ("#N/A", "#DIV/0!"); a lone "#" (a spill reference's) is one byte.
std::size_t skip_error_literal(std::string_view text, std::size_t i) {
    std::size_t end = i + 1;
    while (end < text.size() && (is_letter(text[end]) || is_digit(text[end]) || text[end] == '/' || text[end] == '_')) ++end;
    if (end > i + 1 && end < text.size() && (text[end] == '!' || text[end] == '?')) ++end;
    return end;
}

std::size_t name_end(std::string_view text, std::size_t i) {
    while (i < text.size() && is_name_byte(text[i])) ++i;
    return i;
}

// A function's name, a sheet's or a table's: what stands before "(", "!" or "[" is no reference.
bool names_something(std::string_view text, std::size_t end) {
    return end < text.size() && (text[end] == '(' || text[end] == '!' || text[end] == '[');
}

}  // namespace

std::string shift_references_by_spelling(std::string_view body, std::int64_t row_offset, std::int64_t col_offset) {
    std::string out;
    out.reserve(body.size() + 8);
    std::size_t i = 0;
    while (i < body.size()) {
        const char c = body[i];
        std::size_t end = i + 1;
        if (c == '"' || c == '\'') {
            end = quoted_end(body, i);
        } else if (c == '[') {
            end = bracket_end(body, i).value_or(body.size());
        } else if (c == '{') {
            end = skip_array_constant(body, i);
        } else if (c == '#') {
            end = skip_error_literal(body, i);
        } else if (is_name_byte(c)) {
            end = name_end(body, i);
            const std::string_view token = body.substr(i, end - i);
            const auto corner = names_something(body, end) ? std::nullopt : spelt_corner(token);
            if (!corner) {
                out += token;
                i = end;
                continue;
            }
            // A range is its two corners of one kind around ":": "A1:B2", "A:C", "$2:5".
            if (end < body.size() && body[end] == ':') {
                const std::size_t second_end = name_end(body, end + 1);
                const std::string_view second_token = body.substr(end + 1, second_end - end - 1);
                const auto second = names_something(body, second_end) ? std::nullopt : spelt_corner(second_token);
                if (second && (second->col == 0) == (corner->col == 0) && (second->row == 0) == (corner->row == 0)) {
                    const std::array tokens{token, second_token};
                    const std::array corners{*corner, *second};
                    append_moved(out, tokens, corners, row_offset, col_offset);
                    i = second_end;
                    continue;
                }
            }
            // A lone column or row ("A", "5") is a name or a number.
            if (corner->col != 0 && corner->row != 0) {
                append_moved(out, std::span(&token, 1), std::span(&*corner, 1), row_offset, col_offset);
            } else {
                out += token;
            }
            i = end;
            continue;
        }
        out += body.substr(i, end - i);
        i = end;
    }
    return out;
}

std::optional<std::string> shift_relative_references(std::string_view body, std::span<const FormulaRef> refs,
                                                     std::int64_t row_offset, std::int64_t col_offset) {
    const std::vector<Corner> corners = corners_of(refs);
    std::vector<FormulaTextEdit> edits;
    for (const Corner& corner : corners) {
        const auto col = moved(corner.at.col, corner.at.col_abs, col_offset, kMaxCols);
        const auto row = moved(corner.at.row, corner.at.row_abs, row_offset, kMaxRows);
        if (!col || !row) return std::nullopt;
        if (*col == corner.at.col && *row == corner.at.row) continue;
        edits.push_back({corner.span.start, corner.span.end,
                         format_cell_reference(*col, *row, corner.at.col_abs, corner.at.row_abs)});
    }
    return apply_text_edits(body, std::move(edits));
}

std::optional<std::string> shift_formula_text(std::string_view stored, std::int64_t row_offset, std::int64_t col_offset) {
    if (row_offset == 0 && col_offset == 0) return std::nullopt;
    try {
        const std::string_view body = formula_body(stored);
        auto moved = shift_relative_references(body, parse_formula_refs(body), row_offset, col_offset);
        if (!moved || *moved == body) return std::nullopt;
        return restore_formula_sign(stored, std::move(*moved));
    } catch (const Failure&) {
        return std::nullopt;
    }
}

}  // namespace vantrel
