// The table operations of the workbook model. Each edit works on a copy of the table and checks every
// argument first, then commits with steps that cannot throw, so a failure leaves tables and cells as they
// were. Table names are unique in the workbook ignoring case, as spreadsheet applications require.
#include "vm/tables.h"

#include <algorithm>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "types/a1.h"
#include "types/failure.h"
#include "types/unicode.h"
#include "vm/array_edits.h"
#include "vm/autofilters.h"
#include "vm/cell_window.h"
#include "vm/feature_shifts.h"
#include "vm/kept_edits.h"
#include "vm/merges.h"
#include "vm/move_range.h"
#include "vm/table_references.h"

namespace vantrel {
namespace {

// One column removal's effect on the cells: column `col` of rows first_row..last_row goes, and the
// cells right of it up to `edge` move one column left.
struct ColumnRemoval {
    std::uint32_t col = 0;
    std::uint32_t first_row = 0;
    std::uint32_t last_row = 0;
    std::uint32_t edge = 0;
};

std::vector<Table>& sheet_tables(Vm& vm, std::string_view key) {
    const auto found = vm.tables.find(key);
    if (found == vm.tables.end()) fail("Sheet '{}' has no tables", key);
    return found->second;
}

// The position of the first table answering to `name` by display name or name, byte for byte.
std::size_t table_position(const std::vector<Table>& tables, std::string_view name, std::string_view key) {
    const auto found = std::find_if(tables.begin(), tables.end(),
                                    [&](const Table& t) { return t.display_name == name || t.name == name; });
    if (found == tables.end()) fail("Table '{}' not found on sheet '{}'", name, key);
    return static_cast<std::size_t>(found - tables.begin());
}

// Every table name and display name of the workbook, lower-cased, but those of `except`.
std::set<std::string> taken_table_names(const Vm& vm, const Table* except = nullptr) {
    std::set<std::string> taken;
    for (const auto& [key, tables] : vm.tables) {
        for (const Table& table : tables) {
            if (&table == except) continue;
            taken.insert(to_lower(table.name));
            taken.insert(to_lower(table.display_name));
        }
    }
    return taken;
}

void check_name_free(const std::set<std::string>& taken, std::string_view name) {
    if (taken.contains(to_lower(name))) fail("Table '{}' already exists", name);
}

bool overlaps(const CellRect& a, const CellRect& b) {
    return !(a.last_col < b.first_col || a.last_row < b.first_row || b.last_row < a.first_row ||
             b.last_col < a.first_col);
}

void check_no_overlap(const std::vector<Table>& tables, const CellRect& ref, const Table* except) {
    for (const Table& table : tables) {
        if (&table != except && overlaps(ref, table.ref)) {
            fail("table range overlaps an existing table on this sheet");
        }
    }
}

// The autoFilter of a table spans its header and data rows: the ref less its totals rows.
CellRect filter_range_of(const Table& table) {
    CellRect range = table.ref;
    const std::uint64_t rows = std::uint64_t{range.last_row} - range.first_row + 1;
    if (table.totals_row_count < rows) range.last_row -= table.totals_row_count;
    return range;
}

// Sets the ref and, when the table filters, its autoFilter range with it, recording both.
void move_ref(Table& table, const CellRect& ref) {
    table.ref = ref;
    table.pending_edits.push_back(TableEdit{TableEdit::SetRef{ref}});
    if (!table.auto_filter_ref) return;
    table.auto_filter_ref = filter_range_of(table);
    table.pending_edits.push_back(TableEdit{TableEdit::SetAutoFilterRef{*table.auto_filter_ref}});
}

// Drops the criteria of the removed sheet column and renumbers those right of it, recording both.
void remove_filter_column(Table& table, std::uint32_t sheet_col) {
    if (!table.auto_filter_ref) return;
    const std::vector<FilterColumn> before = table.autofilter_columns;
    const std::uint32_t first = table.auto_filter_ref->first_col;
    const BandEdit edit{BandEdit::Kind::Delete, sheet_col, 1};
    table.autofilter_columns.clear();
    for (const FilterColumn& column : before) {
        if (auto moved = shift_filter_column(column, first, first, edit)) table.autofilter_columns.push_back(*moved);
    }
    record_filter_column_moves(before, table);
}

// Ignoring case, as column names of one table must differ.
void check_column_names_distinct(std::set<std::string>& seen, std::string_view name, std::string_view table) {
    if (seen.insert(to_lower(name)).second) return;
    if (table.empty()) fail("table header row has duplicate column name '{}'", name);
    fail("Column '{}' already exists on table '{}'", name, table);
}

// Positions of the cells of `rect` in the map, probing cell by cell or walking the map, whichever is less.
std::vector<CellPos> cells_in(const CellMap& cells, const CellRect& rect) {
    std::vector<CellPos> found;
    const std::uint64_t area = (std::uint64_t{rect.last_row} - rect.first_row + 1) *
                               (std::uint64_t{rect.last_col} - rect.first_col + 1);
    if (area <= cells.size()) {
        for (std::uint64_t row = rect.first_row; row <= rect.last_row; ++row) {
            for (std::uint64_t col = rect.first_col; col <= rect.last_col; ++col) {
                const CellPos pos{static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(col)};
                if (cells.contains(pos)) found.push_back(pos);
            }
        }
        return found;
    }
    for (const auto& [pos, cell] : cells) {
        if (pos.row >= rect.first_row && pos.row <= rect.last_row && pos.col >= rect.first_col &&
            pos.col <= rect.last_col) {
            found.push_back(pos);
        }
    }
    return found;
}

void remove_cells_column(CellMap& cells, const ColumnRemoval& removal) {
    const std::vector<CellPos> positions =
        cells_in(cells, CellRect{removal.first_row, removal.col, removal.last_row, removal.edge});
    std::vector<std::pair<CellPos, Cell>> moving;
    moving.reserve(positions.size());
    cells.reserve(cells.size() + positions.size());
    for (const CellPos& pos : positions) {
        const auto entry = cells.find(pos);
        if (pos.col != removal.col) moving.emplace_back(CellPos{pos.row, pos.col - 1}, std::move(entry->second));
        cells.erase(entry);
    }
    for (auto& [pos, cell] : moving) cells.insert_or_assign(pos, std::move(cell));
}

// The totals rows of a table whose ref's last row changes: where they stand and how far they go, and
// whether the cells they land on outside their own place hold nothing.
struct TotalsMove {
    CellRect source;
    std::int64_t rows = 0;
    bool landing_empty = true;
    CellRect destination() const {
        return {static_cast<std::uint32_t>(source.first_row + rows), source.first_col,
                static_cast<std::uint32_t>(source.last_row + rows), source.last_col};
    }
};

std::optional<TotalsMove> totals_move(const Vm& vm, std::string_view key, const Table& table, const CellRect& ref) {
    const std::uint64_t height = std::uint64_t{table.ref.last_row} - table.ref.first_row + 1;
    if (table.totals_row_count == 0 || table.totals_row_count >= height || ref.last_row == table.ref.last_row) {
        return std::nullopt;
    }
    TotalsMove move;
    move.source = CellRect{table.ref.last_row - table.totals_row_count + 1, table.ref.first_col, table.ref.last_row,
                           table.ref.last_col};
    move.rows = std::int64_t{ref.last_row} - table.ref.last_row;
    if (const CellMap* cells = vm.sheet_cells(key)) {
        for_each_cell_in(*cells, move.destination(), [&](const CellPos& pos, const Cell& cell) {
            const bool own = pos.row >= move.source.first_row && pos.row <= move.source.last_row;
            if (!own && (!cell.value.is_empty() || cell.has_formula())) move.landing_empty = false;
        });
    }
    return move;
}

// Appends `table` to the sheet's list, creating the list without leaving an empty one on failure.
void append_table(Vm& vm, std::string_view key, Table table) {
    const auto slot = vm.tables.find(key);
    if (slot != vm.tables.end()) {
        slot->second.push_back(std::move(table));
        return;
    }
    PerSheet<std::vector<Table>> fresh;
    fresh.emplace(std::string(key), std::vector<Table>{}).first->second.push_back(std::move(table));
    vm.tables.merge(fresh);
}

Table& filtered_table(Vm& vm, std::string_view key, std::string_view name, std::size_t& position) {
    std::vector<Table>& tables = sheet_tables(vm, key);
    position = table_position(tables, name, key);
    Table& table = tables[position];
    if (!table.auto_filter_ref) fail("Table '{}' has no autoFilter", name);
    return table;
}

}  // namespace

void create_table(Vm& vm, std::string_view key, const CellRect& ref, std::optional<std::string> name,
                  std::optional<std::string> display_name, std::optional<std::string> style_name) {
    if (!name && !display_name) fail("create_table requires name or display_name");
    if (!name) name = display_name;
    if (!display_name) display_name = name;
    const std::set<std::string> taken = taken_table_names(vm);
    check_name_free(taken, *name);
    check_name_free(taken, *display_name);
    if (const auto found = vm.tables.find(key); found != vm.tables.end()) check_no_overlap(found->second, ref, nullptr);
    if (ref.first_row == ref.last_row) {
        fail("table range {} holds no row of data: a table needs its header row and at least one row of data",
             format_range_a1(ref));
    }
    if (const auto merges = vm.merges.find(key); merges != vm.merges.end()) {
        for (const CellRect& merge : merges->second) check_merge_outside_table(merge, *display_name, ref);
    }

    const CellMap* cells = vm.sheet_cells(key);
    Table table;
    std::set<std::string> seen;
    for (std::uint64_t col = ref.first_col; col <= ref.last_col; ++col) {
        const CellPos pos{ref.first_row, static_cast<std::uint32_t>(col)};
        const auto cell = cells ? cells->find(pos) : CellMap::const_iterator{};
        if (!cells || cell == cells->end() || cell->second.value.is_empty()) {
            fail("table header row must have no blank cells");
        }
        TableColumn column;
        column.name = display_value(cell->second.value);
        check_column_names_distinct(seen, column.name, "");
        table.columns.push_back(std::move(column));
    }
    table.name = std::move(*name);
    table.display_name = std::move(*display_name);
    table.style_name = std::move(style_name);
    table.ref = ref;
    table.auto_filter_ref = ref;
    table.header_row_count = 1;
    append_table(vm, key, std::move(table));
}

// Failures, in order, each before any change: "Sheet '{}' has no tables"; "Table '{}' not found on sheet
// '{}'"; "Column '{}' not found on table '{}'" and "Column '{}' appears twice in remove_columns" for the
// removals, "Cannot remove every column of table '{}'"; "Table '{}' already exists" for a display name
// another table has; "ref {} spans {} column(s) but table '{}' has {}"; "Cannot resize table '{}' to {}: its
// header row must stay in row {} and the new range must overlap {}", "Cannot resize table '{}' to {}: its
// columns must stay {} to {} (add_columns and remove_columns change them)"; "Column '{}' already exists on
// table '{}'" for an added name; "table range overlaps an existing table on this sheet" for the new ref;
// "Cannot add column '{}': its header cell {} is not empty".
void edit_table(Vm& vm, std::string_view key, std::string_view name, TableChanges changes) {
    std::vector<Table>& tables = sheet_tables(vm, key);
    Table& original = tables[table_position(tables, name, key)];
    const auto column_at = [&](const Table& table, std::string_view column) {
        return std::find_if(table.columns.begin(), table.columns.end(),
                            [&](const TableColumn& c) { return c.name == column; });
    };
    for (std::size_t i = 0; i < changes.remove_columns.size(); ++i) {
        const std::string& column = changes.remove_columns[i];
        if (column_at(original, column) == original.columns.end()) {
            fail("Column '{}' not found on table '{}'", column, name);
        }
        if (std::find(changes.remove_columns.begin(), changes.remove_columns.begin() + static_cast<std::ptrdiff_t>(i),
                      column) != changes.remove_columns.begin() + static_cast<std::ptrdiff_t>(i)) {
            fail("Column '{}' appears twice in remove_columns", column);
        }
    }
    // A loaded table's column list may disagree with its ref's width, so both bound it.
    const std::uint64_t ref_width = std::uint64_t{original.ref.last_col} - original.ref.first_col + 1;
    if (!changes.remove_columns.empty() &&
        changes.remove_columns.size() >= std::min<std::uint64_t>(original.columns.size(), ref_width)) {
        fail("Cannot remove every column of table '{}'", name);
    }
    if (changes.display_name) check_name_free(taken_table_names(vm, &original), *changes.display_name);
    if (changes.ref) {
        const std::uint64_t width = std::uint64_t{changes.ref->last_col} - changes.ref->first_col + 1;
        if (width != original.columns.size()) {
            fail("ref {} spans {} column(s) but table '{}' has {}", format_range_a1(*changes.ref), width, name,
                 original.columns.size());
        }
        // As a resize in the spreadsheet application: the header row stays where it is and the new range
        // overlaps the old, so that the table keeps its header cells and its data. The columns stay too: a
        // range moved sideways would give columns named by cells that no longer head them.
        const bool header_kept = original.header_row_count == 0 || changes.ref->first_row == original.ref.first_row;
        if (!header_kept || !overlaps(*changes.ref, original.ref)) {
            fail("Cannot resize table '{}' to {}: its header row must stay in row {} and the new range must overlap "
                 "{}",
                 name, format_range_a1(*changes.ref), original.ref.first_row, format_range_a1(original.ref));
        }
        if (changes.ref->first_col != original.ref.first_col) {
            fail("Cannot resize table '{}' to {}: its columns must stay {} to {} (add_columns and remove_columns "
                 "change them)",
                 name, format_range_a1(*changes.ref), a1_column_letters(original.ref.first_col),
                 a1_column_letters(original.ref.last_col));
        }
        const std::uint64_t rows = std::uint64_t{changes.ref->last_row} - changes.ref->first_row + 1;
        if (rows <= std::uint64_t{original.header_row_count} + original.totals_row_count) {
            fail("Cannot resize table '{}' to {}: it would hold no row of data, and a table needs at least one", name,
                 format_range_a1(*changes.ref));
        }
    }
    // The totals row stays the table's last row: it moves with the ref's last row, onto cells that must be
    // empty, and the rows it leaves or passes are data rows.
    const std::optional<TotalsMove> totals = changes.ref ? totals_move(vm, key, original, *changes.ref) : std::nullopt;
    if (totals && !totals->landing_empty) {
        fail("Cannot resize table '{}' to {}: its totals row would move onto {}, which holds data", name,
             format_range_a1(*changes.ref), format_range_a1(totals->destination()));
    }

    std::optional<TableColumnCut> cut;
    if (!changes.remove_columns.empty()) {
        cut = table_column_cut(original, [&](std::size_t i) {
            return std::find(changes.remove_columns.begin(), changes.remove_columns.end(), original.columns[i].name) !=
                   changes.remove_columns.end();
        });
    }
    Table table = original;
    std::vector<ColumnRemoval> removals;
    if (changes.display_name) {
        table.display_name = *changes.display_name;
        table.pending_edits.push_back(TableEdit{TableEdit::SetDisplayName{std::move(*changes.display_name)}});
    }
    if (changes.ref) move_ref(table, *changes.ref);
    if (changes.style_name) {
        table.style_name = changes.style_name;
        table.pending_edits.push_back(TableEdit{TableEdit::SetStyleName{std::move(changes.style_name)}});
    }
    if (changes.totals_row_shown) {
        table.totals_row_shown = *changes.totals_row_shown;
        table.pending_edits.push_back(TableEdit{TableEdit::SetTotalsRowShown{*changes.totals_row_shown}});
    }
    for (std::string& column : changes.remove_columns) {
        const auto at = column_at(table, column);
        const CellRect before = table.ref;
        const auto sheet_col = static_cast<std::uint32_t>(before.first_col + (at - table.columns.begin()));
        removals.push_back({sheet_col, before.first_row, before.last_row, before.last_col});
        table.columns.erase(at);
        table.pending_edits.push_back(TableEdit{TableEdit::RemoveColumn{std::move(column)}});
        CellRect ref = before;
        ref.last_col -= 1;
        move_ref(table, ref);
        remove_filter_column(table, sheet_col);
    }
    std::set<std::string> seen;
    for (const TableColumn& column : table.columns) seen.insert(to_lower(column.name));
    CellMap* cells = vm.sheet_cells_mut(key);
    std::vector<std::pair<CellPos, std::string>> headers;
    for (std::string& column : changes.add_columns) {
        check_column_names_distinct(seen, column, name);
        if (table.ref.last_col >= kMaxCols) fail("table range cannot grow past column {}", kMaxCols);
        table.columns.push_back(TableColumn{column, {}, {}, {}, {}});
        CellRect ref = table.ref;
        ref.last_col += 1;
        if (table.header_row_count > 0) headers.emplace_back(CellPos{ref.first_row, ref.last_col}, column);
        table.pending_edits.push_back(TableEdit{TableEdit::AddColumn{std::move(column), std::nullopt}});
        move_ref(table, ref);
    }
    if (table.ref != original.ref) {
        check_no_overlap(tables, table.ref, &original);
        // A merge the table grows over would lie inside it; one a loaded file already had there stays.
        if (const auto merges = vm.merges.find(key); merges != vm.merges.end()) {
            for (const CellRect& merge : merges->second) {
                if (!rects_overlap(merge, original.ref)) check_merge_outside_table(merge, table.display_name, table.ref);
            }
        }
    }
    // An added column's header cell must hold its name, as a spreadsheet application requires of every
    // header; a cell already holding something else is not overwritten. A removal empties its table's
    // last column.
    for (const auto& [header, column] : headers) {
        const CellPos at = header;  // a lambda may not capture a structured binding before clang 16
        check_array_write(vm, key, CellRect{at.row, at.col, at.row, at.col});
        const bool vacated = std::any_of(removals.begin(), removals.end(), [&](const ColumnRemoval& r) {
            return r.edge == at.col && r.first_row <= at.row && at.row <= r.last_row;
        });
        const auto cell = cells && !vacated ? cells->find(header) : CellMap::iterator{};
        if (cells && !vacated && cell != cells->end() && !cell->second.value.is_empty() &&
            display_value(cell->second.value) != column) {
            fail("Cannot add column '{}': its header cell {} is not empty", column,
                 a1_cell_text(header.row, header.col));
        }
    }
    if (cells != nullptr) cells->reserve(cells->size() + headers.size());
    // Moved as a cut and paste moves it, so that the formulas naming its cells follow; the first change, and
    // one that changes nothing when it fails.
    if (totals) {
        try {
            move_range(vm, key, totals->source, totals->destination().first_row, totals->source.first_col);
        } catch (const Failure& failure) {
            fail("Cannot resize table '{}' to {}: {}", name, format_range_a1(table.ref), failure.message);
        }
    }
    // Formulas follow, as in Excel: structured references take the new name, and those to a removed column
    // read #REF!; cell references follow the cells each removal shifts left, as deleting them does.
    std::vector<KeptEdit> references;
    if (table.display_name != original.display_name) references.push_back(KeptTableRename{original.display_name, table.display_name});
    if (cut) {
        cut->table = table.display_name;
        references.push_back(KeptTableCut{std::move(*cut)});
    }
    for (const ColumnRemoval& removal : removals) {
        references.push_back(KeptCellsShiftedLeft{{}, std::string(key), CellRect{removal.first_row, removal.col, removal.last_row, removal.edge}});
    }
    rewrite_column_formulas(table, [&](std::string_view text) { return table_references_after(text, references, key); });
    StagedTableReferences formulas = stage_table_references(vm, references, {}, &original, true);
    StagedKeptEdits kept = stage_kept_edits(vm, references);

    formulas.commit(vm);
    kept.commit();
    original = std::move(table);
    if (cells != nullptr) {
        for (const ColumnRemoval& removal : removals) remove_cells_column(*cells, removal);
        for (auto& [pos, text] : headers) {
            // A header in a dynamic array's extent stands in its way, as any value written there does.
            release_array_cells(vm, key, CellRect{pos.row, pos.col, pos.row, pos.col});
            (*cells)[pos] = Cell(Value(std::move(text)));
        }
    }
    vm.evaluate_ref_errors(formulas.ref_errors());
}

void set_table_filter_column(Vm& vm, std::string_view key, std::string_view name, std::uint32_t col_offset,
                             FilterCriteria criteria) {
    std::size_t position = 0;
    Table& table = filtered_table(vm, key, name, position);
    const std::uint64_t span = std::uint64_t{table.auto_filter_ref->last_col} - table.auto_filter_ref->first_col;
    if (col_offset > span) {
        fail("col_offset {} out of range (table autoFilter spans {} column(s))", col_offset, span + 1);
    }
    TableEdit edit{TableEdit::SetFilterColumn{col_offset, criteria}};
    table.pending_edits.reserve(table.pending_edits.size() + 1);
    upsert_filter_column(table.autofilter_columns, col_offset, std::move(criteria));
    table.pending_edits.push_back(std::move(edit));
    reapply_table_autofilter(vm, key, position);
}

void clear_table_filter_column(Vm& vm, std::string_view key, std::string_view name, std::uint32_t col_offset) {
    std::size_t position = 0;
    Table& table = filtered_table(vm, key, name, position);
    table.pending_edits.push_back(TableEdit{TableEdit::ClearFilterColumn{col_offset}});
    std::erase_if(table.autofilter_columns, [&](const FilterColumn& c) { return c.col_id == col_offset; });
    reapply_table_autofilter(vm, key, position);
}

void reapply_table_autofilter(Vm& vm, std::string_view key, std::size_t position) {
    const auto found = vm.tables.find(key);
    if (found == vm.tables.end() || position >= found->second.size()) return;
    const Table& table = found->second[position];
    if (!table.auto_filter_ref) return;
    const CellRect range = *table.auto_filter_ref;
    const std::vector<FilterColumn> columns = table.autofilter_columns;
    apply_filter_columns(vm, key, range, columns);
}

std::vector<Table> copied_tables(const Vm& vm, const std::vector<Table>& tables) {
    std::set<std::string> taken = taken_table_names(vm);
    std::vector<Table> out;
    out.reserve(tables.size());
    for (const Table& source : tables) {
        Table copy = source;
        for (std::uint64_t n = 2;; ++n) {
            std::string name = fmt::format("{}_{}", source.name, n);
            std::string display_name = fmt::format("{}_{}", source.display_name, n);
            if (taken.contains(to_lower(name)) || taken.contains(to_lower(display_name))) continue;
            taken.insert(to_lower(name));
            taken.insert(to_lower(display_name));
            copy.name = std::move(name);
            copy.display_name = std::move(display_name);
            break;
        }
        // The copy gets a part of its own when saved; the source part and its edits stay the original's.
        copy.part_path.clear();
        copy.pending_edits.clear();
        out.push_back(std::move(copy));
    }
    return out;
}

}  // namespace vantrel
