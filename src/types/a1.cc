// Plain A1 cell and range addresses and column letters.
// Checked arithmetic throughout: a column or row that does not fit 32 bits is refused, never wrapped.
#include "types/a1.h"

#include <limits>

#include "types/unicode.h"

namespace vantrel {
namespace {

constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<A1Cell> parse_a1_cell(std::string_view text) {
    text = trim_white_space(text);
    std::size_t i = 0;
    std::uint64_t col = 0;
    for (; i < text.size() && is_ascii_letter(text[i]); ++i) {
        // Clearing bit 0x20 upper-cases an ASCII letter, so "ab12" gives column 1*26+2 = 28, row
        // 12.
        const char upper = static_cast<char>(text[i] & ~0x20);
        col = col * 26 + static_cast<std::uint64_t>(upper - 'A' + 1);
        // The check after each letter keeps col at most 2^32-1 before the next multiply, so
        // col*26+26 cannot wrap 64 bits.
        if (col > kMax32) return std::nullopt;
    }
    // At least one letter and at least one digit are needed, so "A" and "12" are refused.
    if (i == 0 || i == text.size()) return std::nullopt;
    std::uint64_t row = 0;
    for (; i < text.size(); ++i) {
        if (!is_ascii_digit(text[i])) return std::nullopt;
        row = row * 10 + static_cast<std::uint64_t>(text[i] - '0');
        if (row > kMax32) return std::nullopt;
    }
    return A1Cell{static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(col)};
}

std::optional<A1Range> parse_a1_range(std::string_view text) {
    text = trim_white_space(text);
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        auto cell = parse_a1_cell(text);
        if (!cell) return std::nullopt;
        return A1Range{cell->row, cell->col, cell->row, cell->col};
    }
    auto first = parse_a1_cell(text.substr(0, colon));
    // Text after the first colon must be a whole cell, so "A1:B2:C3" fails on the second colon.
    auto last = parse_a1_cell(text.substr(colon + 1));
    if (!first || !last) return std::nullopt;
    // Corners are kept as written, not put in order.
    return A1Range{first->row, first->col, last->row, last->col};
}

// Bijective base 26: for col 28, (28-1)%26 gives 'B', then col becomes 1 and gives 'A', and the
// reverse loop writes "AB". Column 0 writes nothing. Seven letters cover 32 bits, since 26^7
// exceeds 2^32.
void append_a1_column_letters(std::string& out, std::uint32_t col) {
    char letters[8];
    int n = 0;
    while (col != 0) {
        letters[n++] = static_cast<char>('A' + (col - 1) % 26);
        col = (col - 1) / 26;
    }
    while (n > 0) out += letters[--n];
}

std::string a1_column_letters(std::uint32_t col) {
    std::string out;
    append_a1_column_letters(out, col);
    return out;
}

std::string a1_cell_text(std::uint32_t row, std::uint32_t col) {
    std::string out;
    append_a1_column_letters(out, col);
    out += std::to_string(row);
    return out;
}

}  // namespace vantrel
