// Filter columns of autoFilter elements (a worksheet's, or a table part's), read into the model's records.
// Never fails: a column whose criteria this system cannot hold (dynamic, colour, icon) gives no record.
#pragma once

#include <optional>
#include <string_view>

#include "records/autofilter.h"

namespace vantrel {

// One filterColumn element's text to its record, which keeps that whole text as its source_xml.
// Nothing without a start tag, without a valid colId or without criteria of a kind the record holds.
std::optional<FilterColumn> parse_filter_column_xml(std::string_view element);

// The worksheet root's first SpreadsheetML child of that local name; elements of that name nested deeper
// (in an extension, say) are not it. The rows of a large sheet are never scanned for it.
std::optional<std::string_view> find_worksheet_child(std::string_view worksheet, std::string_view local_name);

// The worksheet's autoFilter: its ref (two corners) and its usable filter columns in document order.
std::optional<AutoFilter> read_sheet_autofilter(std::string_view worksheet);

}  // namespace vantrel
