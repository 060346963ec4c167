// Merged ranges of a sheet: adding one that overlaps no other, removing one by its exact rectangle.
// Never touches cell values; callers check the sheet and the grid first.
#pragma once

#include <string_view>

#include "records/cell_rect.h"
#include "vm/state.h"

namespace vantrel {

// True when the two rectangles share a cell; touching along an edge is no overlap.
bool rects_overlap(const CellRect& a, const CellRect& b);

// Appends `rect` to the merges of the sheet `key`. Fails "a merge must span at least 2 cells" for one
// cell, then "merge {} would overlap an existing merge {}" naming the first merge in list order that
// shares a cell with it.
void merge_cells(Vm& vm, std::string_view key, const CellRect& rect);

// Removes every merge of the sheet equal to `rect`; fails "no merge found at {} on sheet '{}'" (the
// key as given) when none is.
void unmerge_cells(Vm& vm, std::string_view key, const CellRect& rect);

}  // namespace vantrel
