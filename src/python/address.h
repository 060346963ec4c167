// Address arguments of the Python methods: one A1 range argument to a CellRect, the shape test of a grid
// written to a range, and the grid test of the methods that refuse ranges beyond the sheet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "records/cell_rect.h"

namespace vantrel {

// "A1:C5", "$B$2" or "b2": '$' removed, white space around either side ignored, no comma, every number
// at least 1, corners in order, and inside the sheet grid (check_range_in_grid).
CellRect parse_range_address(std::string_view text);
// Areas separated by runs of Unicode white space, each parsed as above but for the grid, which the caller
// tests; the first area that fails ends the call with its message. No piece at all gives the empty list (the caller reports that case).
std::vector<CellRect> parse_sqref_areas(std::string_view text);
// Fails "range exceeds sheet bounds (max row {}, max col {}), got row {}, col {}" when the rectangle's
// last row or column lies beyond the sheet grid.
void check_range_in_grid(const CellRect& rect);
// Fail "{name} must be between 1 and 1_048_576" (and 16_384 for a column) for a number off the grid.
void check_grid_row(std::uint64_t row, std::string_view name);
void check_grid_col(std::uint64_t col, std::string_view name);
// Rows of equal length first, then the size of the grid against the rectangle's.
void check_range_shape(std::uint32_t expected_rows, std::uint32_t expected_cols,
                       std::span<const std::size_t> row_lengths);

}  // namespace vantrel
