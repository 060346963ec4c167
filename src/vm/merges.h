// Merged ranges of a sheet: adding one that overlaps no other, removing one by its exact rectangle.
// Only a new merge touches cell values; callers check the sheet and the grid first.
#pragma once

#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "records/cell.h"
#include "records/cell_rect.h"
#include "vm/state.h"

namespace vantrel {

// True when the two rectangles share a cell; touching along an edge is no overlap.
bool rects_overlap(const CellRect& a, const CellRect& b);

// Appends `rect` to the merges of the sheet `key` and empties every cell it covers but its upper-left one
// (value and formula), as Excel keeps only that cell's value. Fails "a merge must span at least 2 cells"
// for one cell, then "merge {} would overlap an existing merge {}" naming the first merge in list order
// that shares a cell with it, "merge {} would overlap table '{}' ({}): cells of a table cannot be merged"
// naming the first table of the sheet it meets, then as check_array_write refuses a cell of an array formula; a failure
// changes nothing.
void merge_cells(Vm& vm, std::string_view key, const CellRect& rect);

// Fails "merge {} would overlap table '{}' ({}): cells of a table cannot be merged" when `merge` shares a
// cell with the table named `table` over `ref`: a table's cells are never merged, by any route.
void check_merge_outside_table(const CellRect& merge, std::string_view table, const CellRect& ref);

// Before a write into `area` of the sheet `key`: fails "{cell} is covered by the merged range {}: only its
// upper-left cell {} takes a value" for the first cell of a merge other than its upper-left one that
// `written(pos)` says gets a value (emptying a covered cell is no write worth refusing). Cells that a
// loaded file held under a merge stay as they are until written.
void check_merge_write(const Vm& vm, std::string_view key, const CellRect& area,
                       const std::function<bool(CellPos)>& written);
// The same over a list of merges.
void check_merge_write(std::span<const CellRect> merges, const CellRect& area,
                       const std::function<bool(CellPos)>& written);

// The merges of the sheet `key` lying wholly inside `area`: a value written over the whole area goes into
// each one's upper-left cell alone, as Excel fills a merged cell, and leaves the cells they cover as they are.
std::vector<CellRect> merges_inside(const Vm& vm, std::string_view key, const CellRect& area);
// Whether one of the merges covers `pos`: holds it, and not as its upper-left cell.
bool covered_by(std::span<const CellRect> merges, CellPos pos);

// Removes every merge of the sheet equal to `rect`; fails "no merge found at {} on sheet '{}'" (the
// key as given) when none is.
void unmerge_cells(Vm& vm, std::string_view key, const CellRect& rect);

}  // namespace vantrel
