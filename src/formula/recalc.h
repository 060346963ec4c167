// Recalculation of one sheet's formula cells in dependency order, as pure functions over its CellMap.
// Cycles are no error: their cells come last, in collection order. Nothing is parsed twice in a pass.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "formula/expr.h"
#include "records/cell.h"
#include "records/cell_rect.h"

namespace vantrel {

// One formula cell of a pass and its parsed tree.
struct RecalcEntry {
    CellPos pos;
    FormulaExpr tree;
};

// The formula cells of the map in its own iteration order, parsed; cells whose text does not parse
// or holds a sheet-qualified reference are left out (and so keep their values).
std::vector<RecalcEntry> collect_recalc_formulas(const CellMap& cells);

// The cells a formula reads, as normalised rectangles (a cell as a one-cell rectangle), whatever the
// function around them and whatever their sheet prefix; a cell may appear in several rectangles.
std::vector<CellRect> collect_formula_dependencies(const FormulaExpr& tree);

// Entry indexes in evaluation order: each entry after the other entries whose cells it reads (a
// formula reading its own cell is not held back by it), and the entries on or behind a reference
// cycle last, in ascending order. Large ranges cost no step per cell.
std::vector<std::size_t> recalc_order(std::span<const RecalcEntry> entries);

// Evaluates the entries in recalc_order against the cells as they stand, storing each value at once.
// The first failure is thrown; the values stored before it stay.
void recalculate_entries(std::span<const RecalcEntry> entries, CellMap& cells);

}  // namespace vantrel
