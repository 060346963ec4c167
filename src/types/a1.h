// Plain A1 cell and range addresses ("B12", "A1:C5") and column letters.
// No grid limits are checked here; callers test row and column 0 and the grid bounds themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

struct A1Cell {
    std::uint32_t row;
    std::uint32_t col;
    friend bool operator==(const A1Cell&, const A1Cell&) = default;
};

struct A1Range {
    std::uint32_t row1, col1, row2, col2;  // corners in the order written, not normalised
    friend bool operator==(const A1Range&, const A1Range&) = default;
};

// Trimmed of White_Space; column letters A-Z in either case then ASCII digits, both fitting 32 bits.
// "$" is not accepted: callers that allow absolute references strip it first.
std::optional<A1Cell> parse_a1_cell(std::string_view text);
// "A1:C5" or a single cell; split at the first ":" and each side trimmed again.
std::optional<A1Range> parse_a1_range(std::string_view text);

// Bijective base 26: 1 is A, 27 is AA, 16384 is XFD; 0 gives "".
std::string a1_column_letters(std::uint32_t col);
void append_a1_column_letters(std::string& out, std::uint32_t col);
// "B12".
std::string a1_cell_text(std::uint32_t row, std::uint32_t col);

}  // namespace vantrel
