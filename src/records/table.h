// Table, TableColumn and TableEdit: a sheet's tables and the edits replayed on a loaded table's part.
// Plain data; creating, editing and filtering tables belong to the model, writing the part to the writer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "records/autofilter.h"
#include "records/cell_rect.h"

namespace vantrel {

// One table column; the optional texts are kept as the file had them and absent for columns made here.
struct TableColumn {
    std::string name;
    std::optional<std::string> id;
    std::optional<std::string> totals_row_function;
    std::optional<std::string> totals_row_label;
    std::optional<std::string> calculated_column_formula;  // kept as text, never evaluated
    friend bool operator==(const TableColumn&, const TableColumn&) = default;
};

// One change to a table since loading. The variant order is part of the interface.
struct TableEdit {
    struct SetDisplayName {
        std::string display_name;
        friend bool operator==(const SetDisplayName&, const SetDisplayName&) = default;
    };
    struct SetRef {
        CellRect ref;
        friend bool operator==(const SetRef&, const SetRef&) = default;
    };
    struct SetAutoFilterRef {
        CellRect ref;
        friend bool operator==(const SetAutoFilterRef&, const SetAutoFilterRef&) = default;
    };
    struct SetStyleName {
        std::optional<std::string> style_name;
        friend bool operator==(const SetStyleName&, const SetStyleName&) = default;
    };
    struct SetTotalsRowShown {
        bool shown = false;
        friend bool operator==(const SetTotalsRowShown&, const SetTotalsRowShown&) = default;
    };
    struct AddColumn {
        std::string name;
        std::optional<std::uint32_t> position;  // its place among the columns, 0 first; absent: after the last
        friend bool operator==(const AddColumn&, const AddColumn&) = default;
    };
    struct RemoveColumn {
        std::string name;
        friend bool operator==(const RemoveColumn&, const RemoveColumn&) = default;
    };
    struct SetFilterColumn {
        std::uint32_t col_id = 0;
        FilterCriteria criteria;
        friend bool operator==(const SetFilterColumn&, const SetFilterColumn&) = default;
    };
    struct ClearFilterColumn {
        std::uint32_t col_id = 0;
        friend bool operator==(const ClearFilterColumn&, const ClearFilterColumn&) = default;
    };

    // The column `old_name` takes the text its header cell was given.
    struct RenameColumn {
        std::string old_name;
        std::string new_name;
        friend bool operator==(const RenameColumn&, const RenameColumn&) = default;
    };

    // The totals rows the table has: none once a row deletion took them, as turning the totals row off does.
    struct SetTotalsRowCount {
        std::uint32_t count = 0;
        friend bool operator==(const SetTotalsRowCount&, const SetTotalsRowCount&) = default;
    };

    std::variant<SetDisplayName, SetRef, SetAutoFilterRef, SetStyleName, SetTotalsRowShown, AddColumn, RemoveColumn,
                 SetFilterColumn, ClearFilterColumn, RenameColumn, SetTotalsRowCount>
        kind;
    friend bool operator==(const TableEdit&, const TableEdit&) = default;
};

// Columns of a table deleted, which the formulas referring to them must learn: deleted[i] tells of
// columns[i], the table's columns before the deletion, left to right. All of them deleted: the table went.
struct TableColumnCut {
    std::string table;  // its display name
    std::vector<std::string> columns;
    std::vector<bool> deleted;
    friend bool operator==(const TableColumnCut&, const TableColumnCut&) = default;
};

// One table of a sheet. Its fields already hold the result of every pending edit.
struct Table {
    std::string name;          // the legacy identifier
    std::string display_name;  // the name of the user interface and structured references
    std::vector<TableColumn> columns;             // left to right
    std::vector<FilterColumn> autofilter_columns;  // criteria of its own autoFilter, in the order first set
    std::string part_path;                        // the source package's table part; empty for a table made here
    std::vector<TableEdit> pending_edits;         // every change since loading, oldest first
    std::optional<std::string> style_name;
    CellRect ref;  // the whole table, header and totals rows included
    std::optional<CellRect> auto_filter_ref;
    std::uint32_t header_row_count = 0;
    std::uint32_t totals_row_count = 0;
    bool totals_row_shown = false;
    friend bool operator==(const Table&, const Table&) = default;
};

}  // namespace vantrel
