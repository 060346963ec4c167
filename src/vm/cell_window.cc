// Windows over one sheet's cells and the rectangle read.
// Reads only; the one failure is the size limit, raised before anything is allocated.
#include "vm/cell_window.h"

#include <algorithm>
#include <vector>

#include "types/failure.h"

namespace vantrel {

// A cell is counted by its value alone: for stored cells (2,5) and (7,1) the result spans rows
// 2..7 and columns 1..5, though neither corner is itself stored.
std::optional<CellRect> used_range(const CellMap& cells) {
    std::optional<CellRect> used;
    for (const auto& [pos, cell] : cells) {
        // Stored cells whose value is Empty are skipped, so they never widen the range.
        if (cell.value.is_empty()) continue;
        if (!used) {
            // The first used cell seeds a one-cell rectangle that later cells only widen.
            used = CellRect{pos.row, pos.col, pos.row, pos.col};
            continue;
        }
        used->first_row = std::min(used->first_row, pos.row);
        used->first_col = std::min(used->first_col, pos.col);
        used->last_row = std::max(used->last_row, pos.row);
        used->last_col = std::max(used->last_col, pos.col);
    }
    return used;
}

std::optional<CellRect> row_major_window(const CellMap* cells, std::uint32_t min_row,
                                         std::optional<std::uint32_t> max_row, std::uint32_t min_col,
                                         std::optional<std::uint32_t> max_col) {
    // A null map is treated like a sheet with no used cell.
    const std::optional<CellRect> used = cells != nullptr ? used_range(*cells) : std::nullopt;
    // With no used cell, only an explicit max_row can give the window a last row.
    if (!used && !max_row) return std::nullopt;
    // When max_row is absent, the check above guarantees that `used` is set.
    const std::uint32_t last_row = max_row ? *max_row : used->last_row;
    // With min_row 10 and the last used row 4, the window would be empty, so there is none.
    if (last_row < min_row) return std::nullopt;
    // With no used cell and no max_col, min_col 3 gives the single column 3.
    const std::uint32_t last_col = max_col ? *max_col : used ? used->last_col : min_col;
    if (last_col < min_col) return std::nullopt;
    return CellRect{min_row, min_col, last_row, last_col};
}

std::optional<CellRect> column_major_window(const CellMap* cells, std::uint32_t min_row,
                                            std::optional<std::uint32_t> max_row, std::uint32_t min_col,
                                            std::optional<std::uint32_t> max_col) {
    const std::optional<CellRect> used = cells != nullptr ? used_range(*cells) : std::nullopt;
    // The roles of the bounds are swapped: here max_col, not max_row, is the bound that must come
    // from somewhere.
    if (!used && !max_col) return std::nullopt;
    const std::uint32_t last_row = max_row ? *max_row : used ? used->last_row : min_row;
    if (last_row < min_row) return std::nullopt;
    const std::uint32_t last_col = max_col ? *max_col : used->last_col;
    if (last_col < min_col) return std::nullopt;
    return CellRect{min_row, min_col, last_row, last_col};
}

std::uint64_t window_cells(const CellRect& rect) {
    if (rect.last_row < rect.first_row || rect.last_col < rect.first_col) return 0;
    // Widening to 64 bits before adding 1 lets rows 0..4294967295 count as 4294967296 without
    // wrapping.
    const std::uint64_t rows = std::uint64_t{rect.last_row} - rect.first_row + 1;
    const std::uint64_t cols = std::uint64_t{rect.last_col} - rect.first_col + 1;
    // cols is at least 1 here, so the division is defined; the test catches a product past 64 bits
    // before it is taken.
    if (rows > std::numeric_limits<std::uint64_t>::max() / cols) return std::numeric_limits<std::uint64_t>::max();
    return rows * cols;
}

void check_window_size(const CellRect& rect) {
    const std::uint64_t count = window_cells(rect);
    if (count > kMaxWindowCells) fail("range too large ({} cells); maximum is 50,000,000", count);
}

std::vector<std::vector<Value>> read_rect(const CellMap* cells, const CellRect& rect) {
    check_window_size(rect);
    // An inverted rectangle yields no rows at all, not rows of width zero.
    if (window_cells(rect) == 0) return {};
    const std::size_t width = std::size_t{rect.last_col} - rect.first_col + 1;
    std::vector<std::vector<Value>> rows(std::size_t{rect.last_row} - rect.first_row + 1,
                                         std::vector<Value>(width));
    // Every position starts as a default Value, so a null map gives a grid that is Empty
    // throughout.
    if (cells == nullptr) return rows;
    for_each_cell_in(*cells, rect, [&](const CellPos& pos, const Cell& cell) {
        // Positions are made relative to the rectangle: with a rect starting at (3,2), the cell at
        // (5,4) lands in rows[2][2].
        rows[pos.row - rect.first_row][pos.col - rect.first_col] = cell.value;
    });
    return rows;
}

}  // namespace vantrel
