// A sheet's tables: creating and editing them, filtering their rows through their own autoFilter, and
// naming the copies a sheet copy makes. Callers pass an existing sheet's key; every check runs first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/autofilter.h"
#include "records/cell_rect.h"
#include "records/table.h"
#include "vm/state.h"

namespace vantrel {

// Fails "create_table requires name or display_name", "Table '{}' already exists" (a name some table of
// the workbook has, ignoring case), "table range overlaps an existing table on this sheet", "table header
// row must have no blank cells" and "table header row has duplicate column name '{}'"; otherwise appends
// a table over `ref` named by its header row, with its autoFilter over the same range. No cell changes.
void create_table(Vm& vm, std::string_view key, const CellRect& ref, std::optional<std::string> name,
                  std::optional<std::string> display_name, std::optional<std::string> style_name);

// What one edit_table call changes; absent fields and empty lists change nothing.
struct TableChanges {
    std::optional<std::string> display_name;
    std::optional<CellRect> ref;
    std::optional<std::string> style_name;
    std::optional<bool> totals_row_shown;
    std::vector<std::string> add_columns;
    std::vector<std::string> remove_columns;
};

// Edits the table `name` (the first of the sheet whose display name or name equals it, case counting),
// recording each change in its pending edits. A removed column's cells, header to last table row, are
// dropped and the cells to their right up to the table's edge move one column left; its filter criteria
// go and later ones are renumbered. The autoFilter follows the ref. See tables.cc for the failures.
void edit_table(Vm& vm, std::string_view key, std::string_view name, TableChanges changes);

// Fails when the sheet has no tables, the table is not found, it has no autoFilter or col_offset is past
// its width; otherwise sets that filter column's criteria and filters the table's rows again.
void set_table_filter_column(Vm& vm, std::string_view key, std::string_view name, std::uint32_t col_offset,
                             FilterCriteria criteria);
// As above without the width test; drops every criteria at col_offset and filters the rows again.
void clear_table_filter_column(Vm& vm, std::string_view key, std::string_view name, std::uint32_t col_offset);
// Hides the data rows of the table's autoFilter range that fail its criteria and shows the others;
// nothing for a position past the list or a table without an autoFilter.
void reapply_table_autofilter(Vm& vm, std::string_view key, std::size_t position);

// The tables of a sheet copy: each under fresh names (its names followed by "_2", "_3", ..., the first
// free in the workbook), as a table made here, since the source part belongs to the original.
std::vector<Table> copied_tables(const Vm& vm, const std::vector<Table>& tables);

}  // namespace vantrel
