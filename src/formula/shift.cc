// Shifting relative references: the formula text is copied piece by piece, each reference corner that
// moves being written anew. Must never change a character outside the corners it moves.
#include "formula/shift.h"

#include <charconv>
#include <vector>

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

// Appends the token, its corner moved and written anew when it moves; false when it would leave the grid.
bool append_moved(std::string& out, std::string_view token, SpeltCorner corner, std::int64_t row_offset,
                  std::int64_t col_offset) {
    const auto col = corner.col == 0 ? std::optional<std::uint32_t>(0) : moved(corner.col, corner.col_abs, col_offset, kMaxCols);
    const auto row = corner.row == 0 ? std::optional<std::uint32_t>(0) : moved(corner.row, corner.row_abs, row_offset, kMaxRows);
    if (!col || !row) return false;
    if (*col == corner.col && *row == corner.row) {
        out += token;
        return true;
    }
    corner.col = *col;
    corner.row = *row;
    append_corner(out, corner);
    return true;
}

// Past a text or quoted sheet name opened at `i`, its doubled quotes included.
std::size_t skip_quoted(std::string_view text, std::size_t i, char quote) {
    for (++i; i < text.size(); ++i) {
        if (text[i] != quote) continue;
        if (i + 1 < text.size() && text[i + 1] == quote) {
            ++i;
            continue;
        }
        return i + 1;
    }
    return text.size();
}

// Past the brackets opened at `i`, nested ones and "'"-escaped characters (a table's "'[") included.
std::size_t skip_brackets(std::string_view text, std::size_t i) {
    std::size_t depth = 0;
    for (; i < text.size(); ++i) {
        if (text[i] == '\'') {
            ++i;
        } else if (text[i] == '[') {
            ++depth;
        } else if (text[i] == ']' && --depth == 0) {
            return i + 1;
        }
    }
    return text.size();
}

// Past the array constant opened at `i`, whose texts may hold a "}".
std::size_t skip_array_constant(std::string_view text, std::size_t i) {
    for (++i; i < text.size(); ++i) {
        if (text[i] == '"') i = skip_quoted(text, i, '"') - 1;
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

std::optional<std::string> shift_references_by_spelling(std::string_view body, std::int64_t row_offset,
                                                        std::int64_t col_offset) {
    std::string out;
    out.reserve(body.size() + 8);
    std::size_t i = 0;
    while (i < body.size()) {
        const char c = body[i];
        std::size_t end = i + 1;
        if (c == '"' || c == '\'') {
            end = skip_quoted(body, i, c);
        } else if (c == '[') {
            end = skip_brackets(body, i);
        } else if (c == '{') {
            end = skip_array_constant(body, i);
        } else if (c == '#') {
            end = skip_error_literal(body, i);
        } else if (is_name_byte(c)) {
            end = name_end(body, i);
            const std::string_view token = body.substr(i, end - i);
            if (names_something(body, end)) {
                out += token;
                i = end;
                continue;
            }
            const auto corner = spelt_corner(token);
            // Whole columns or whole rows come in pairs: "A:C", "$2:5".
            if (corner && (corner->col == 0 || corner->row == 0) && end < body.size() && body[end] == ':') {
                const std::size_t second_end = name_end(body, end + 1);
                const std::string_view second_token = body.substr(end + 1, second_end - end - 1);
                const auto second = names_something(body, second_end) ? std::nullopt : spelt_corner(second_token);
                if (second && (second->col == 0) == (corner->col == 0) && (second->row == 0) == (corner->row == 0)) {
                    if (!append_moved(out, token, *corner, row_offset, col_offset)) return std::nullopt;
                    out += ':';
                    if (!append_moved(out, second_token, *second, row_offset, col_offset)) return std::nullopt;
                    i = second_end;
                    continue;
                }
            }
            if (corner && corner->col != 0 && corner->row != 0) {
                if (!append_moved(out, token, *corner, row_offset, col_offset)) return std::nullopt;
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
