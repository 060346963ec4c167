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

// The cached values an array formula of several cells shows in the other cells of its ref become the
// formula cell's Array again (row by row, of the ref's columns), and those cells leave the map: the model
// holds an array result in its formula's one cell. A cell of the ref holding a formula of its own stays.
void fold_array_formula_values(LoadedSheet& sheet);

}  // namespace vantrel
