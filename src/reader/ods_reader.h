// The OpenDocument spreadsheet reader: sheet names, cell values and merged ranges of content.xml.
// Nothing else of the package is read: no formulas, styles, sizes or settings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "reader/package.h"
#include "records/loaded_sheet.h"

namespace vantrel {

// A sheet may materialise at most this many cells through its repeat counts.
inline constexpr std::uint64_t kMaxOdsSheetCells = 50'000'000;

// Checks the archive limits and reads "content.xml" (its absence fails with "content.xml: ..."). Sheets with
// equal lower-cased names fail with "duplicate sheet name: '{}'". The archive is closed on return.
std::vector<LoadedSheet> load_ods_package(ZipArchive archive);

// The sheets of a content.xml text, names lower-cased. Repeated rows and cells hold their value in every
// repeated position within the grid; more than kMaxOdsSheetCells materialised cells in one sheet fail with
// "sheet expands to more than 50000000 cells: {}" (the sheet name); text stored in all repeated positions
// together is bounded as CellTextBudget says.
std::vector<LoadedSheet> parse_ods_content_xml(std::string_view xml);

}  // namespace vantrel
