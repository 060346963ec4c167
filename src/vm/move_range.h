// Moving a rectangle of cells within one sheet, as a cut and paste: cells, merges inside it, cell-level
// style and number-format records, and the sheet's own references to the moved cells follow.
#pragma once

#include <cstdint>
#include <string_view>

#include "records/cell_rect.h"
#include "vm/state.h"

namespace vantrel {

// Moves `source` so that its top-left cell lands on (row, col); the caller keeps both in the grid.
// Everything is checked first: "unknown sheet: {}", a formula range with one corner inside the source,
// a merge with one corner inside it, a moved merge landing on a staying one. On failure nothing changed.
void move_range(Vm& vm, std::string_view key, const CellRect& source, std::uint32_t row, std::uint32_t col);

// Deletes the cells of `area` (corners in order) as Excel's Delete with Shift:=xlUp (up) or xlToLeft:
// the cells below it in its columns (right of it in its rows) move in, as move_range moves them, so that
// references to the deleted cells become #REF!. Fails as move_range does, and for a merge or a table the
// deletion would cut, changing nothing.
void delete_cells_shifting(Vm& vm, std::string_view key, const CellRect& area, bool up);

}  // namespace vantrel
