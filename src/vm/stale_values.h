// Which formula values a save cannot vouch for, and the formulas of other sheets that read a sheet, which
// no pass evaluates. Reads the state; never changes it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "records/cell.h"
#include "vm/state.h"

namespace vantrel {

// The formulas of the sheets other than `key`'s that read it, by naming it or through a defined name, a
// table or INDIRECT (one reading a text it computes may read any sheet), and the formulas reading those in
// turn, on any sheet but `key`'s: how many, and the first of them in workbook order and row by row, as a
// reference from elsewhere names its cell ("Summary!B1"). Grows with the formulas and what they read.
struct SheetReaders {
    std::size_t count = 0;
    std::string first;
};
SheetReaders other_sheet_readers(const Vm& vm, std::string_view key);

// Whether some formula may hold a value its cells no longer give: a formula of a sheet whose cells changed
// since its last complete pass, or one that may read a sheet whose cells changed since the load (naming
// it, or through a defined name, a table or INDIRECT; when in doubt, it may).
bool formula_values_stale(const Vm& vm);

// The sheet's name as the workbook shows it, and a cell of it as a reference from another sheet names it
// ("Summary!B1", "'My Data'!C3").
const std::string& sheet_display_name(const Vm& vm, const std::string& key);
std::string qualified_cell_text(const Vm& vm, const std::string& key, CellPos pos);

}  // namespace vantrel
