// The autoFilter and filterColumn elements of worksheets and table parts, from the model's filter
// records. One line of text each; nothing here reads a cell or checks an operator word.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "records/autofilter.h"

namespace vantrel {

// One filterColumn element from the column's fields (its stored source text is not used).
std::string write_filter_column_xml(const FilterColumn& column);
// A sheet autofilter's columns: stored source texts reused (with colId patched when a row or column edit
// renumbered the column), the others generated; joined without separators.
std::string write_filter_columns_xml(std::span<const FilterColumn> columns);
// Appends the generated element of every column to `out`; stored texts are never reused.
void write_table_filter_columns(std::span<const FilterColumn> columns, std::string& out);
// An autoFilter element keeping the attributes of the kept start tag, with ref (standing last) set to
// `ref`, holding `filter_columns`, or empty when that text is.
std::string write_autofilter_xml(const std::optional<std::string_view>& kept, std::string_view ref,
                                 std::string_view filter_columns);

// The val text of a top10 element. NaN has no place in the file: it is written as 0, which ranks the
// same (both keep one item); infinities take the INF spellings of an XML double.
std::string top10_val_text(double val);

}  // namespace vantrel
