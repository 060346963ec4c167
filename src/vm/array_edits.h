// Array extents through the edits of a sheet: a write into an extent, the refusal of a change to part of
// a fixed array formula, and the edits that move cells (rows and columns, a range moved, rows sorted),
// after which every extent stands whole at its formula's place.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "records/band_edit.h"
#include "records/cell_rect.h"
#include "vm/state.h"

namespace vantrel {

// The extents of the sheet, or null when it has none.
const AnswerExtents* sheet_array_extents(const Vm& vm, std::string_view key);

// The value a reader of the cell is given: an array formula's whole answer, where it has one, else the
// value stored.
const Value& whole_cell_value(const Vm& vm, std::string_view key, CellPos pos, const Value& stored);

// Whether the cell holds a dynamic array's formula whose answer fills an extent.
bool holds_dynamic_extent(const Vm& vm, std::string_view key, CellPos pos);

// Fails "cannot change part of an array formula" when `area` of the sheet takes some but not all cells of
// a fixed array formula's extent.
void check_array_write(const Vm& vm, std::string_view key, const CellRect& area);

// Before the cells of `area` are written (clearing: only emptied): refused as check_array_write refuses.
// A dynamic array whose formula's cell the area takes loses its extent (its cells outside the area are
// cleared), as does a fixed one the area takes whole. A value or formula written into a dynamic extent
// stands in its way, as in Excel: the array shows #SPILL! and its other cells are cleared; an emptied cell
// of it is filled again at its next evaluation.
void release_array_cells(Vm& vm, std::string_view key, const CellRect& area, bool clearing = false);

// The checks of the edits that move cells: a fixed array formula's extent moves whole or not at all, as
// Excel refuses to change part of an array ("cannot change part of an array formula").
void check_array_band_edit(const Vm& vm, std::string_view key, BandAxis axis, const BandEdit& edit);
void check_array_move(const Vm& vm, std::string_view key, const CellRect& source, const CellRect& destination);
void check_array_sort(const Vm& vm, std::string_view key, const CellRect& band);

// The dynamic extents of a sheet that meet the areas an edit moving cells touches, set aside for it: their
// cells are cleared while it lives, and fill again from their answers at their formulas' places when
// restore is called (on success and on failure alike), where each still has room; one that has none shows
// #SPILL!, as Excel shows it once the edit is made. The edit moves any other extent whole or not at all.
class DynamicExtentsAside {
public:
    DynamicExtentsAside(Vm& vm, std::string_view key, std::initializer_list<CellRect> touched);
    ~DynamicExtentsAside();  // restores them if restore was not called (an edit that failed)
    DynamicExtentsAside(const DynamicExtentsAside&) = delete;
    DynamicExtentsAside& operator=(const DynamicExtentsAside&) = delete;
    void restore();

private:
    Vm& vm_;
    std::string key_;
    bool aside_ = false;
};

}  // namespace vantrel
