// A sheet's standalone autofilter: installing and removing it, setting and clearing filter columns, and
// hiding the data rows that fail them. Callers pass an existing sheet's key and a rectangle inside the grid.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "records/autofilter.h"
#include "records/cell_rect.h"
#include "vm/state.h"

namespace vantrel {

// Replaces the sheet's autofilter by one over `ref` with no columns and marks it edited. Rows stay as they are.
void add_autofilter(Vm& vm, std::string_view key, const CellRect& ref);
// Removes the sheet's autofilter and shows every data row of its ref; nothing at all without one.
void remove_autofilter(Vm& vm, std::string_view key);
// Fails "sheet '{}' has no autofilter", then "col_offset {} out of range (autofilter ref spans {}
// column(s))"; otherwise sets the column's criteria (a new column is appended) and filters the rows again.
void set_filter_column(Vm& vm, std::string_view key, std::uint32_t col_offset, FilterCriteria criteria);
// Replaces the criteria of the first column with that col_id (its source element goes, its buttons stay)
// or appends a new column with both buttons as a new filter has them. Shared with table filters.
void upsert_filter_column(std::vector<FilterColumn>& columns, std::uint32_t col_id, FilterCriteria criteria);
// Fails "sheet '{}' has no autofilter"; otherwise drops every column with that col_id and filters again.
void clear_filter_column(Vm& vm, std::string_view key, std::uint32_t col_offset);
// Fails "sheet '{}' has no autofilter"; otherwise drops every column and shows every data row.
void clear_filter_columns(Vm& vm, std::string_view key);
// Filters the data rows of the sheet's autofilter again; nothing without one.
void reapply_autofilter(Vm& vm, std::string_view key);
// Hides each data row of `range` (rows after its first) that fails a column and shows every other one,
// reading the cells of the sheet `key`. Tables filter their own ranges through this too.
void apply_filter_columns(Vm& vm, std::string_view key, const CellRect& range, std::span<const FilterColumn> columns);

// Sets the hidden state of the rows first_row, first_row + 1, ... to hide[i], with the result that
// set_row_hidden called row by row in that order leaves, in time linear in the rows and the spans.
void set_rows_hidden(Vm& vm, std::string_view key, std::uint32_t first_row, const std::vector<bool>& hide);

}  // namespace vantrel
