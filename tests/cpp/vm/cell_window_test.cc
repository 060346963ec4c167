/*
 * Tests the window helpers over a sparse CellMap. used_range finds the bounding rectangle of cells
 * whose value is not Empty. for_each_cell_in must visit exactly the cells that a full scan of the
 * map would keep for a rectangle. window_cells counts the positions of a rectangle, with
 * saturation when the count overflows. Each test builds its own map, so no state is shared between
 * them.
 */
#include <gtest/gtest.h>

#include <map>

#include "vm/cell_window.h"

namespace vantrel {
namespace {

// Rows and columns are bounded separately. Rows come from 5 and 2, columns from 2 and 4, so the
// result is {first_row 2, first_col 2, last_row 5, last_col 4}, even though no cell sits at (2,2).
TEST(CellWindow, UsedRangeSkipsEmptyValuesAndTakesBoundsIndependently) {
    CellMap cells;
    EXPECT_FALSE(used_range(cells));
    // A cell holding an Empty value does not count as used, so the map still has no range.
    cells[{9, 9}] = Cell(Value());
    EXPECT_FALSE(used_range(cells));
    cells[{5, 2}] = Cell(Value(1));
    // Null is a value here, unlike Empty, so this cell widens the range.
    cells[{2, 4}] = Cell(Value(Null{}));
    EXPECT_EQ(used_range(cells), (CellRect{2, 2, 5, 4}));
}

// Both ways of walking a window (probing each position, scanning the map) visit the same cells.
TEST(CellWindow, ProbingAndScanningAgree) {
    CellMap cells;
    for (std::uint32_t r = 0; r < 40; ++r) {
        // Each row gets columns 0, 3, …, 39, which is 14 cells. That makes 560 cells, each with a
        // distinct value r*100+c, so a wrong pairing of position and value shows up.
        for (std::uint32_t c = 0; c < 40; c += 3) cells[{r, c}] = Cell(Value(std::int64_t{r * 100 + c}));
    }
    // A cell at the largest row and column checks that the upper bound of a rectangle is inclusive
    // at the very top of the index range.
    cells[{4294967295u, 4294967295u}] = Cell(Value(1));
    // The rectangles are a small box, the filled grid, the whole key space, and a band reaching
    // the last row but limited to columns 10 to 12.
    for (const CellRect rect : {CellRect{3, 4, 5, 9}, CellRect{0, 0, 39, 39}, CellRect{0, 0, 4294967295u, 4294967295u},
                                CellRect{10, 10, 4294967295u, 12}}) {
        std::map<std::pair<std::uint32_t, std::uint32_t>, Value> seen;
        for_each_cell_in(cells, rect, [&](const CellPos& pos, const Cell& cell) {
            // emplace returning false would mean the same position was visited twice.
            EXPECT_TRUE(seen.emplace(std::pair(pos.row, pos.col), cell.value).second);
        });
        std::size_t expected = 0;
        for (const auto& [pos, cell] : cells) {
            const bool inside = pos.row >= rect.first_row && pos.row <= rect.last_row && pos.col >= rect.first_col &&
                                pos.col <= rect.last_col;
            // The bool adds 0 or 1, so expected counts the cells a plain filter keeps.
            expected += inside;
            if (inside) {
                EXPECT_EQ(seen.at(std::pair(pos.row, pos.col)), cell.value);
            }
        }
        // Together with the per-cell checks above, equal sizes mean no extra position was visited.
        EXPECT_EQ(seen.size(), expected);
    }
}

TEST(CellWindow, WindowCellsSaturates) {
    // Two rows (1 to 2) times three columns (1 to 3) gives 6.
    EXPECT_EQ(window_cells(CellRect{1, 1, 2, 3}), 6u);
    // A first row past the last row gives an empty window, not a wrapped count.
    EXPECT_EQ(window_cells(CellRect{2, 1, 1, 3}), 0u);
    // (2^32-1)^2 = 2^64 - 2^33 + 1 = 18446744065119617025, which still fits in 64 bits.
    EXPECT_EQ(window_cells(CellRect{1, 1, 4294967295u, 4294967295u}), 18446744065119617025u);
    // 2^32 × 2^32 = 2^64 overflows, so the count saturates at 2^64-1.
    EXPECT_EQ(window_cells(CellRect{0, 0, 4294967295u, 4294967295u}), 18446744073709551615u);
}

}  // namespace
}  // namespace vantrel
