// Carrying tables, autofilters and data validations through a row or column insertion or deletion,
// leaving the edit records and flags the writer needs. Pure functions of the old records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/autofilter.h"
#include "records/band_edit.h"
#include "records/cell.h"
#include "records/data_validation.h"
#include "records/table.h"

namespace vantrel {

// A filter column of a range whose first column moves from old_first to new_first (column edits only):
// none when its column was deleted; a changed colId sets col_id_changed.
std::optional<FilterColumn> shift_filter_column(const FilterColumn& column, std::uint32_t old_first,
                                                std::uint32_t new_first, const BandEdit& edit);

// The header cell of a column that a column insertion made inside a table, and the column's name.
struct InsertedHeader {
    CellPos pos;
    std::string name;
};

// A table after the edit; none when the edit deleted all of it. A column edit keeps the column list as wide
// as the ref: the columns of a deleted band go (a RemoveColumn edit each), and columns inserted inside the
// table join it as "Column1", "Column2", ... (the first names free in it, case aside; an AddColumn edit
// each, with its position), their header cells appended to `headers` when the table has a header row.
// SetRef, SetAutoFilterRef, ClearFilterColumn and SetFilterColumn edits follow. A table whose column
// list already disagreed with its ref keeps its list as it is.
std::optional<Table> shift_one_table(const Table& table, BandAxis axis, const BandEdit& edit,
                                     std::vector<InsertedHeader>* headers = nullptr);
// Appends to the table's pending edits a ClearFilterColumn for each col_id of `before` that its filter
// columns no longer have, then a SetFilterColumn for each of them whose colId was renumbered.
void record_filter_column_moves(const std::vector<FilterColumn>& before, Table& table);
std::vector<Table> shift_tables(const std::vector<Table>& tables, BandAxis axis, const BandEdit& edit,
                                std::vector<InsertedHeader>& headers);

struct ShiftedAutoFilter {
    std::optional<AutoFilter> filter;  // none when the edit deleted its whole range
    bool edited = false;               // the sheet's autofilter element must be written anew
};
ShiftedAutoFilter shift_autofilter(const AutoFilter& filter, BandAxis axis, const BandEdit& edit);

struct ShiftedValidations {
    std::vector<DataValidation> rules;  // the survivors, in order
    bool edited = false;                // a rule moved, shrank or was dropped
};
// A rule whose areas change gets sqref_changed; one left without areas is dropped.
ShiftedValidations shift_data_validations(const std::vector<DataValidation>& rules, BandAxis axis,
                                          const BandEdit& edit);

}  // namespace vantrel
