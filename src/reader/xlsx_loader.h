// The .xlsx/.xlsm workbook loader: an opened package into one LoadedSheet per worksheet, in workbook order.
// It reads parts and builds records only; installing them into a workbook is the model's business.
#pragma once

#include <string>
#include <vector>

#include "reader/cell_values.h"
#include "reader/package.h"
#include "records/loaded_sheet.h"

namespace vantrel {

// Checks the archive limits, then reads the workbook part, its relationships, the shared strings, the styles
// and every worksheet. Fails (Failure) on the limits, a missing workbook or workbook-relationships part, any
// part that exists but cannot be read (the message names it), and two sheets whose names differ at most in
// case. Absent optional parts and sheets without a worksheet part are skipped. The archive is closed on return.
// The shared strings that cells take are charged to `budget` (the form without one charges its own).
std::vector<LoadedSheet> load_xlsx_package(ZipArchive archive, CellTextBudget& budget);
std::vector<LoadedSheet> load_xlsx_package(ZipArchive archive);

// The workbook part's name, found through the package relationships (_rels/.rels).
std::string locate_workbook_part(ZipArchive& archive);

// Fails with "duplicate sheet name: '{}'" (the later name as spelled) when two sheets share a lower-cased name.
void check_unique_sheet_names(const std::vector<LoadedSheet>& sheets);

}  // namespace vantrel
