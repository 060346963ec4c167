// Shared formulas of a loaded sheet: each dependent cell gets the master's formula moved to its place.
// Must never touch a cell outside a group's dependents nor replace a formula a cell already has.
#pragma once

#include "reader/cell_values.h"
#include "records/loaded_sheet.h"

namespace vantrel {

// For every group with a master: each dependent gets the master's formula with its relative references
// moved by the dependent's offset from the master ("$" parts stay), keeping its cached value (or Empty).
// A master the formula parser cannot read has its references moved by their spelling; a reference a move
// carries off the grid reads "#REF!", as Excel gives it. Each formula given is charged to `budget` first.
void expand_shared_formulas(LoadedSheet& sheet, CellTextBudget& budget);

// Each array formula's extent gets its answer as the file cached it: the values of its cells row by row
// (Empty where a cell holds none), which stay in their cells. An extent whose anchor holds no formula,
// whose cells hold another formula or belong to an earlier extent, or beyond a budget of some times the
// sheet's cells, is no extent.
void gather_array_answers(LoadedSheet& sheet);

}  // namespace vantrel
