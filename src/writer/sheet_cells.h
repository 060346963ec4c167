// One sheet's cells in row-major order, as both writers walk them, and the refusal of cells outside the grid.
// Views only: the entries point into the model's cell map, which must not change while they are in use.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

#include "records/cell.h"
#include "records/loaded_sheet.h"

namespace vantrel {

inline constexpr std::uint32_t kNoStyle = std::numeric_limits<std::uint32_t>::max();

struct SortedCell {
    std::uint32_t col = 0;
    std::uint32_t style = kNoStyle;  // the cell format index, kNoStyle for none
    const Cell* cell = nullptr;      // null for a position that holds only a style index
};

// Invariants: `rows` ascending and distinct, every row within the grid; `starts` has one more entry than
// `rows`, and cells[starts[i]] .. cells[starts[i + 1] - 1] are row rows[i]'s, by ascending column.
struct SheetRows {
    std::vector<std::uint32_t> rows;
    std::vector<std::uint32_t> starts;
    std::vector<SortedCell> cells;

    std::span<const SortedCell> row_cells(std::size_t i) const {
        return std::span<const SortedCell>(cells).subspan(starts[i], starts[i + 1] - starts[i]);
    }
    std::uint32_t max_col() const;
};

// The cells of one sheet within the grid, plus the positions of `styles` that hold no cell (when given).
// A cell outside the grid (row or column 0, beyond 1,048,576 rows or 16,384 columns) holding a value or a
// formula fails "cannot save sheet '{}': cell (row {}, column {}) lies outside the sheet grid"; an Empty one
// there is left out, as is a style index there. A cell without a formula holding an array or a record fails
// "cannot save sheet '{}': cell (row {}, column {}) holds an array or record, which no cell of the file can hold".
SheetRows sort_sheet_cells(std::string_view sheet, const CellMap& cells, const CellIndexMap* styles);

}  // namespace vantrel
