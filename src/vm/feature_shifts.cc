// Shifting tables, autofilters and data validations by the band rule, recording what changed for the
// writer. Builds new records only; never edits the state object or reads cells.
#include "vm/feature_shifts.h"

#include <algorithm>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "types/unicode.h"
#include "vm/band_shift.h"

namespace vantrel {
namespace {

std::vector<FilterColumn> shift_filter_columns(const std::vector<FilterColumn>& columns, std::uint32_t old_first,
                                               std::uint32_t new_first, const BandEdit& edit) {
    std::vector<FilterColumn> out;
    out.reserve(columns.size());
    for (const FilterColumn& column : columns) {
        if (auto moved = shift_filter_column(column, old_first, new_first, edit)) out.push_back(std::move(*moved));
    }
    return out;
}

bool has_col_id(const std::vector<FilterColumn>& columns, std::uint32_t col_id) {
    return std::any_of(columns.begin(), columns.end(), [&](const FilterColumn& c) { return c.col_id == col_id; });
}

// "Column{n}" for the smallest n whose name the table does not have yet, ignoring case; taken from then on.
std::string free_column_name(std::set<std::string>& taken) {
    for (std::uint64_t n = 1;; ++n) {
        std::string name = fmt::format("Column{}", n);
        if (taken.insert(to_lower(name)).second) return name;
    }
}

// Rebuilds the column list of `out` (whose ref is already shifted) from the table's, column by column of
// the new ref: a column that lands there stays, a place none lands on gets a new column; a column that
// lands nowhere is removed. Spreadsheet applications keep the two in step; a list of another width
// than the ref would be saved in a part they must repair.
void shift_table_columns(const Table& table, Table& out, const BandEdit& edit, std::vector<InsertedHeader>* headers) {
    const CellRect& old_ref = table.ref;
    if (table.columns.size() != std::uint64_t{old_ref.last_col} - old_ref.first_col + 1) return;
    const auto image = [&](std::size_t i) {
        return shift_number(old_ref.first_col + static_cast<std::uint32_t>(i), edit);
    };
    std::set<std::string> taken;
    for (const TableColumn& column : table.columns) taken.insert(to_lower(column.name));
    std::vector<TableColumn> columns;
    std::vector<TableEdit> edits;
    std::size_t next = 0;
    const auto remove_next = [&] {
        edits.push_back(TableEdit{TableEdit::RemoveColumn{table.columns[next].name}});
        ++next;
    };
    for (std::uint64_t col = out.ref.first_col; col <= out.ref.last_col; ++col) {
        while (next < table.columns.size() && !image(next)) remove_next();
        if (next < table.columns.size() && *image(next) == col) {
            columns.push_back(table.columns[next++]);
            continue;
        }
        std::string name = free_column_name(taken);
        edits.push_back(TableEdit{TableEdit::AddColumn{name, static_cast<std::uint32_t>(columns.size())}});
        if (headers != nullptr && out.header_row_count > 0) {
            headers->push_back(InsertedHeader{CellPos{out.ref.first_row, static_cast<std::uint32_t>(col)}, name});
        }
        columns.push_back(TableColumn{std::move(name), {}, {}, {}, {}});
    }
    while (next < table.columns.size()) remove_next();
    out.columns = std::move(columns);
    out.pending_edits.insert(out.pending_edits.end(), std::make_move_iterator(edits.begin()),
                             std::make_move_iterator(edits.end()));
}

}  // namespace

std::optional<FilterColumn> shift_filter_column(const FilterColumn& column, std::uint32_t old_first,
                                                std::uint32_t new_first, const BandEdit& edit) {
    const std::uint64_t absolute = std::uint64_t{old_first} + column.col_id;
    // A colId pointing past the last column number (possible only in a hand-made file) has nothing to follow.
    if (absolute > std::numeric_limits<std::uint32_t>::max()) return column;
    const auto moved = shift_number(static_cast<std::uint32_t>(absolute), edit);
    if (!moved) return std::nullopt;
    FilterColumn out = column;
    const std::uint32_t col_id = *moved - new_first;
    if (col_id != column.col_id) {
        out.col_id = col_id;
        out.col_id_changed = true;
    }
    return out;
}

std::optional<Table> shift_one_table(const Table& table, BandAxis axis, const BandEdit& edit,
                                     std::vector<InsertedHeader>* headers) {
    const auto ref = shift_rect(table.ref, axis, edit);
    if (!ref) return std::nullopt;
    Table out = table;
    out.ref = *ref;
    if (axis == BandAxis::Columns) shift_table_columns(table, out, edit, headers);
    out.auto_filter_ref.reset();
    out.autofilter_columns.clear();
    if (table.auto_filter_ref) {
        if (const auto filter_ref = shift_rect(*table.auto_filter_ref, axis, edit)) {
            out.auto_filter_ref = *filter_ref;
            out.autofilter_columns =
                axis == BandAxis::Columns
                    ? shift_filter_columns(table.autofilter_columns, table.auto_filter_ref->first_col,
                                           filter_ref->first_col, edit)
                    : table.autofilter_columns;
        }
    }
    out.pending_edits.push_back(TableEdit{TableEdit::SetRef{out.ref}});
    if (out.auto_filter_ref) out.pending_edits.push_back(TableEdit{TableEdit::SetAutoFilterRef{*out.auto_filter_ref}});
    // Deleting the totals row turns it off, as the spreadsheet application does: every row left above it
    // stays a data row, rather than the last of them becoming the totals row.
    if (axis == BandAxis::Rows && edit.kind == BandEdit::Kind::Delete && table.totals_row_count > 0 &&
        !shift_number(table.ref.last_row, edit)) {
        out.totals_row_count = 0;
        out.pending_edits.push_back(TableEdit{TableEdit::SetTotalsRowCount{0}});
    }
    record_filter_column_moves(table.autofilter_columns, out);
    return out;
}

void record_filter_column_moves(const std::vector<FilterColumn>& before, Table& table) {
    std::vector<std::uint32_t> cleared;
    for (const FilterColumn& old : before) {
        if (has_col_id(table.autofilter_columns, old.col_id)) continue;
        if (std::find(cleared.begin(), cleared.end(), old.col_id) != cleared.end()) continue;
        cleared.push_back(old.col_id);
        table.pending_edits.push_back(TableEdit{TableEdit::ClearFilterColumn{old.col_id}});
    }
    for (const FilterColumn& column : table.autofilter_columns) {
        if (column.col_id_changed) {
            table.pending_edits.push_back(TableEdit{TableEdit::SetFilterColumn{column.col_id, column.criteria}});
        }
    }
}

std::vector<Table> shift_tables(const std::vector<Table>& tables, BandAxis axis, const BandEdit& edit,
                                std::vector<InsertedHeader>& headers) {
    std::vector<Table> out;
    out.reserve(tables.size());
    for (const Table& table : tables) {
        if (auto shifted = shift_one_table(table, axis, edit, &headers)) out.push_back(std::move(*shifted));
    }
    return out;
}

ShiftedAutoFilter shift_autofilter(const AutoFilter& filter, BandAxis axis, const BandEdit& edit) {
    const auto ref = shift_rect(filter.ref, axis, edit);
    if (!ref) return {std::nullopt, true};
    AutoFilter out;
    out.ref = *ref;
    out.columns = axis == BandAxis::Columns ? shift_filter_columns(filter.columns, filter.ref.first_col, ref->first_col, edit)
                                            : filter.columns;
    const bool dropped = out.columns.size() != filter.columns.size();
    const bool renumbered =
        std::any_of(out.columns.begin(), out.columns.end(), [](const FilterColumn& c) { return c.col_id_changed; });
    const bool edited = dropped || renumbered || out.ref != filter.ref;
    return {std::move(out), edited};
}

ShiftedValidations shift_data_validations(const std::vector<DataValidation>& rules, BandAxis axis,
                                          const BandEdit& edit) {
    ShiftedValidations out;
    out.rules.reserve(rules.size());
    for (const DataValidation& rule : rules) {
        std::vector<CellRect> areas = shift_rects(rule.sqref, axis, edit);
        if (areas.empty()) {
            out.edited = true;
            continue;
        }
        if (areas == rule.sqref) {
            out.rules.push_back(rule);
            continue;
        }
        DataValidation moved = rule;
        moved.sqref = std::move(areas);
        moved.sqref_changed = true;
        out.rules.push_back(std::move(moved));
        out.edited = true;
    }
    return out;
}

}  // namespace vantrel
