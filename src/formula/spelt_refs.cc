// Reading references by their spelling: one walk over the bytes, skipping what can hold no reference.
// Must never fail, whatever the text: every form it does not know is passed over as plain text.
#include "formula/spelt_refs.h"

#include <charconv>
#include <optional>

#include "formula/formula_scan.h"
#include "records/cell_rect.h"
#include "types/a1.h"

namespace vantrel {
namespace {

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The characters of a name, a number or a reference; a byte of a character beyond ASCII counts as a letter.
bool is_name_byte(char c) {
    return is_letter(c) || is_digit(c) || c == '_' || c == '.' || c == '$' || c == '\\' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// The corner a whole token spells within the grid: up to three letters and up to seven digits, each
// optionally after "$"; none for anything else (a name, a number). A column alone has row 0, a row alone
// column 0.
std::optional<RefCorner> spelt_corner(std::string_view token) {
    RefCorner corner;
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

// Past what a deleted sheet's "#REF!" prefix opened at `i` leaves ("#REF!A5", "#REF!$A$5:B7", "#REF!A:C"):
// the cells of a sheet that is gone, which no edit of another sheet moves. A "#REF!" before anything else
// is the error value alone.
std::size_t skip_deleted_sheet_ref(std::string_view text, std::size_t i) {
    std::size_t end = i + std::string_view("#REF!").size();
    const std::size_t first = name_end(text, end);
    if (first == end || (first < text.size() && (text[first] == '(' || text[first] == '['))) return end;
    end = first;
    if (end < text.size() && text[end] == ':') {
        const std::size_t second = name_end(text, end + 1);
        if (second > end + 1) end = second;
    }
    return end;
}

// A function's name, a sheet's or a table's: what stands before "(", "!" or "[" is no reference.
bool names_something(std::string_view text, std::size_t end) {
    return end < text.size() && (text[end] == '(' || text[end] == '!' || text[end] == '[');
}

// The sheet name a quoted prefix spells: its quotes dropped, doubled ones undone.
std::string unquoted(std::string_view quoted) {
    std::string name;
    for (std::size_t k = 1; k + 1 < quoted.size(); ++k) {
        name += quoted[k];
        if (quoted[k] == '\'') ++k;
    }
    return name;
}

class Scan {
public:
    explicit Scan(std::string_view body) : body_(body) {
        // Spans count characters; in ASCII text they are the bytes.
        bool ascii = true;
        for (const char c : body) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        if (ascii) return;
        chars_.reserve(body.size() + 1);
        std::size_t n = 0;
        for (const char c : body) {
            chars_.push_back(n);
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
        }
        chars_.push_back(n);
    }

    SpeltRefs run() {
        std::size_t i = 0;
        while (i < body_.size()) i = step(i);
        return std::move(out_);
    }

private:
    std::size_t at(std::size_t byte) const { return chars_.empty() ? byte : chars_[byte]; }

    TextSpan span(std::size_t from, std::size_t to) const { return {at(from), at(to)}; }

    // Reads what starts at `i`; answers where the next piece starts.
    std::size_t step(std::size_t i) {
        const char c = body_[i];
        if (c == '"') return quoted_end(body_, i);
        if (c == '{') return skip_array_constant(body_, i);
        if (c == '#') {
            if (body_.substr(i, 5) == "#REF!") return skip_deleted_sheet_ref(body_, i);
            return skip_error_literal(body_, i);
        }
        if (c == '\'') {
            const std::size_t end = quoted_end(body_, i);
            if (end >= body_.size() || body_[end] != '!') return end;
            const std::string_view text = body_.substr(i, end - i);
            return after_prefix(SheetQualifier{std::string(text), unquoted(text), span(i, end)}, end + 1);
        }
        if (c == '[') {
            const std::size_t end = bracket_end(body_, i).value_or(body_.size());
            // Another book's sheet: "[1]Data!A1".
            const std::size_t sheet_end = name_end(body_, end);
            if (sheet_end > end && sheet_end < body_.size() && body_[sheet_end] == '!') return prefixed(i, sheet_end);
            return end;
        }
        if (!is_name_byte(c)) return i + 1;
        const std::size_t end = name_end(body_, i);
        if (end < body_.size() && body_[end] == '!') return prefixed(i, end);
        // A span of sheets: "Jan:Mar!A1".
        if (end < body_.size() && body_[end] == ':') {
            const std::size_t last = name_end(body_, end + 1);
            if (last > end + 1 && last < body_.size() && body_[last] == '!') return prefixed(i, last);
        }
        return reference(i, end, std::nullopt);
    }

    // The bare prefix body_[from, to) and what follows its "!".
    std::size_t prefixed(std::size_t from, std::size_t to) {
        const std::string_view text = body_.substr(from, to - from);
        return after_prefix(SheetQualifier{std::string(text), std::string(text), span(from, to)}, to + 1);
    }

    std::size_t after_prefix(SheetQualifier sheet, std::size_t i) {
        constexpr std::string_view kRefError = "#REF!";
        if (body_.substr(i, kRefError.size()) == kRefError) {
            const TextSpan whole{sheet.span.start, at(i + kRefError.size())};
            out_.ref_errors.push_back({std::move(sheet), whole});
            return i + kRefError.size();
        }
        if (i >= body_.size() || !is_name_byte(body_[i])) return i;
        return reference(i, name_end(body_, i), std::move(sheet));
    }

    // The token body_[i, end) as a reference: a cell, or a range of two corners of one kind around ":"
    // ("A1:B2", "A:C", "$2:5"); a lone column or row ("A", "5") is a name or a number.
    std::size_t reference(std::size_t i, std::size_t end, std::optional<SheetQualifier> sheet) {
        const auto first = names_something(body_, end) ? std::nullopt : spelt_corner(body_.substr(i, end - i));
        if (!first) return end;
        if (end < body_.size() && body_[end] == ':') {
            const std::size_t second_end = name_end(body_, end + 1);
            const auto second =
                names_something(body_, second_end) ? std::nullopt : spelt_corner(body_.substr(end + 1, second_end - end - 1));
            if (second && (second->col == 0) == (first->col == 0) && (second->row == 0) == (first->row == 0)) {
                out_.refs.push_back(RangeFormulaRef{std::move(sheet), span(i, second_end), span(i, end),
                                                    span(end + 1, second_end), *first, *second});
                return second_end;
            }
        }
        if (first->col != 0 && first->row != 0) out_.refs.push_back(CellFormulaRef{std::move(sheet), span(i, end), *first});
        return end;
    }

    std::string_view body_;
    std::vector<std::size_t> chars_;  // character position of each byte, empty for ASCII text
    SpeltRefs out_;
};

}  // namespace

SpeltRefs spelt_formula_refs(std::string_view body) { return Scan(body).run(); }

void append_spelt_corner(std::string& out, const RefCorner& corner) {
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

}  // namespace vantrel
