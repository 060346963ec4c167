// A table's header cells and its column names are one: a write that reaches a header cell renames the
// column, with every structured reference to it. Callers pass an existing sheet's key.
#pragma once

#include <string_view>

#include "records/cell_rect.h"
#include "vm/state.h"

namespace vantrel {

// Brings the column names of the sheet's tables whose header row meets `area` in step with their header
// cells, as a spreadsheet application does after a write there: a header left empty takes "Column" and
// its place in the table ("Column2"), one that another column's name has (case aside) takes the first
// free "name2", "name3", ...; a number or a truth value becomes the text the cell shows (a date
// "1/1/2024"). The name chosen is written back into the header cell as text, keeping its style. A header
// holding a formula takes its value, as a header holds a constant.
void sync_table_headers(Vm& vm, std::string_view key, const CellRect& area);

// sync_table_headers over every table, after a run of writes that were not followed one by one (a
// macro's); not only the sheets in vm.calc_stale, which a read during the run may have calculated out.
void sync_all_table_headers(Vm& vm);

// The header cells of a loaded workbook's tables made to agree with its columns' names: a header holding
// text other than its column's name renames the column (empty and duplicate texts as above); an empty
// header, or one holding a number or truth value that does not read as the name, takes the name as text.
void sync_loaded_table_headers(Vm& vm);

}  // namespace vantrel
