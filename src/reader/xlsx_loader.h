// The .xlsx/.xlsm workbook loader: an opened package into one LoadedSheet per worksheet, in workbook order.
// It reads parts and builds records only; installing them into a workbook is the model's business.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "reader/cell_values.h"
#include "reader/package.h"
#include "records/loaded_sheet.h"

namespace vantrel {

// Checks the archive limits, then reads the workbook part, its relationships, the shared strings, the styles
// and every worksheet. Fails (Failure) on the limits, a missing workbook or workbook-relationships part, any
// part that exists but cannot be read or is not well-formed XML (the message names it), a sheet list that
// check_sheet_list refuses, and a part named in two roles ("{part} cannot be both {} and {}": two sheets,
// two tables, a sheet or table and one of the workbook's own parts or a name a save writes them under) or a
// relationships part named as a sheet's worksheet or table ("{part} is a relationships part, not {}"). The
// sheet list is checked before any worksheet is read, and no part is read twice. Absent optional parts and
// sheets without a worksheet part are skipped. The archive is closed on return. The shared strings that
// cells take are charged to `budget` (the form without one charges its own).
std::vector<LoadedSheet> load_xlsx_package(ZipArchive archive, CellTextBudget& budget);
std::vector<LoadedSheet> load_xlsx_package(ZipArchive archive);

// The workbook part's name, found through the package relationships (_rels/.rels).
std::string locate_workbook_part(ZipArchive& archive);

// Fails with "invalid sheet name '{}': it is empty or white space only" for a name a workbook cannot hold,
// and with "duplicate sheet name: '{}'" (the later name as spelled) when two share a lower-cased name.
void check_sheet_list(std::span<const std::string_view> names);

}  // namespace vantrel
