// The one entry for loading a whole workbook file: the reader is picked by the file name's extension.
// It reads and returns sheets only; installing them into a workbook is the model's business.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "records/loaded_sheet.h"
#include "reader/source_package.h"

namespace vantrel {

// Fails with "unsupported file format: {}" (the path as given) unless the path ends in ".xlsx", ".xlsm" or
// ".ods" in any letter case: the formats a workbook is read from and written to.
void check_workbook_path(std::string_view path);

// ".ods" (in any letter case) is read as OpenDocument, ".xlsx" and ".xlsm" as a SpreadsheetML package
// whose shared formulas are then expanded; any other path fails with "unsupported file format: {}" (the
// path as given) without touching the file. Reader failures carry the reader's message. The list of
// sheets, in workbook order, may be empty. When `source` is given, a package's stored entries and defined
// names go there, taken from the same open file as the sheets (an .ods file leaves it empty).
std::vector<LoadedSheet> load_workbook_file(const std::string& path,
                                            std::shared_ptr<const SourcePackage>* source = nullptr);

}  // namespace vantrel
