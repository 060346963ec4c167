// The one entry for loading a whole workbook file: the reader is picked by the file name's extension.
// It reads and returns sheets only; installing them into a workbook is the model's business.
#pragma once

#include <string>
#include <vector>

#include "records/loaded_sheet.h"

namespace vantrel {

// ".ods" (in any letter case) is read as OpenDocument, ".xlsx" and ".xlsm" as a SpreadsheetML package
// whose shared formulas are then expanded; any other path fails with "unsupported file format: {}" (the
// path as given) without touching the file. Reader failures carry the reader's message. The list of
// sheets, in workbook order, may be empty.
std::vector<LoadedSheet> load_workbook_file(const std::string& path);

}  // namespace vantrel
