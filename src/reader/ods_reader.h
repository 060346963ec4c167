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

// The sheets of one document may materialise at most this many cells through their repeat counts, together.
inline constexpr std::uint64_t kMaxOdsCells = 50'000'000;

// Checks the archive limits and reads "content.xml" (its absence fails with "content.xml: ...", a text that
// is not well-formed XML with "content.xml: malformed XML at ..."). Sheet names go through
// check_sheet_list. The archive is closed on return.
std::vector<LoadedSheet> load_ods_package(ZipArchive archive);

// The sheets of a content.xml text, names lower-cased. Repeated rows and cells hold their value in every
// repeated position within the grid; more than kMaxOdsCells materialised cells in all sheets together fail
// with "workbook expands to more than 50000000 cells: {}" (the sheet at which the count went over);
// text stored in all repeated positions together is bounded as CellTextBudget says.
std::vector<LoadedSheet> parse_ods_content_xml(std::string_view xml);

}  // namespace vantrel
