// The OpenDocument spreadsheet writer: cell values only, one table per sheet in key order.
// Builds the archive's bytes in memory; writing them anywhere is the caller's step.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "vm/state.h"

namespace vantrel {

inline constexpr std::string_view kOdsMimeType = "application/vnd.oasis.opendocument.spreadsheet";

// The manifest entry's text (398 bytes).
extern const std::string_view kOdsManifestXml;

// content.xml. Each table covers A1 to the largest row and column of its stored cells; runs of equal cells
// in a row and of equal rows are written once, repeated. Fails like sort_sheet_cells on a cell outside the
// grid or one holding an array or record.
std::string write_ods_content_xml(const Vm& vm);

// One table row of the values in turn from the first column, an Empty value as an empty cell, as the stream
// writer adds them to the table of a content.xml that write_ods_content_xml made. `date_times`: the
// columns (ascending) whose numbers are a date and time, a time or a duration.
void append_ods_row(std::string& out, std::span<const Value> values, std::span<const ColumnDateTime> date_times);

// The archive: "mimetype" stored and first, then the manifest and the content.
std::string build_ods_package(const Vm& vm);

}  // namespace vantrel
