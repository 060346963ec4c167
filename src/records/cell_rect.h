// CellRect: an inclusive rectangle of cells, and its A1 text.
// Plain data; the model, the writer and the Python layer all print ranges through these functions.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vantrel {

struct CellRect {
    std::uint32_t first_row = 0;
    std::uint32_t first_col = 0;
    std::uint32_t last_row = 0;
    std::uint32_t last_col = 0;
    friend bool operator==(const CellRect&, const CellRect&) = default;
};

inline constexpr std::uint32_t kMaxRows = 1'048'576;
inline constexpr std::uint32_t kMaxCols = 16'384;

// Always "A1:B2", a single cell included ("B2:B2").
std::string format_range_a1(const CellRect& rect);
// Areas joined by one space; a one-cell area as "B2".
std::string format_sqref(std::span<const CellRect> areas);

}  // namespace vantrel
