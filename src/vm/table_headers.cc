// Renaming table columns from their header cells. Only names and formula texts change; the values
// formulas cached stay, since a rename leaves every reference reading the same cells.
#include "vm/table_headers.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "formula/convert.h"
#include "formula/number_format.h"
#include "formula/structured_refs.h"
#include "types/failure.h"
#include "types/unicode.h"
#include "vm/array_edits.h"
#include "vm/kept_edits.h"
#include "vm/table_references.h"

namespace vantrel {
namespace {

// The name column `index` of `table` takes for the header text `wanted`.
std::string header_name(const Table& table, std::size_t index, std::string wanted) {
    std::set<std::string> taken;
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        if (i != index) taken.insert(to_lower(table.columns[i].name));
    }
    if (wanted.empty()) wanted = fmt::format("Column{}", index + 1);
    if (!taken.contains(to_lower(wanted))) return wanted;
    for (std::uint64_t n = 2;; ++n) {
        std::string name = fmt::format("{}{}", wanted, n);
        if (!taken.contains(to_lower(name))) return name;
    }
}

// Renames column `index` of `table` on the sheet `key`: structured references of every formula follow,
// and those without a table name ("[@old]") in the table's own cells and calculated columns.
void rename_column(Vm& vm, std::string_view key, Table& table, std::size_t index, const std::string& name) {
    const std::string old_name = table.columns[index].name;
    const std::vector<KeptEdit> references{KeptColumnRename{table.display_name, old_name, name}};
    const auto inside = [&](std::string_view text) {
        return rename_column_references(text, table.display_name, old_name, name, ColumnReferences::Both);
    };
    rewrite_column_formulas(table, inside);
    StagedTableReferences formulas = stage_table_references(vm, references, {}, &table, true);
    StagedKeptEdits kept = stage_kept_edits(vm, references);
    table.pending_edits.push_back(TableEdit{TableEdit::RenameColumn{old_name, name}});
    table.columns[index].name = name;
    formulas.commit(vm);
    kept.commit();
    const auto sheet = vm.sheets.find(key);
    if (sheet == vm.sheets.end()) return;
    CellMap* cells = &sheet->second;
    const CellRect& ref = table.ref;
    const std::uint64_t area = (std::uint64_t{ref.last_row} - ref.first_row + 1) * (std::uint64_t{ref.last_col} - ref.first_col + 1);
    const auto rewrite = [&](Cell& cell) {
        if (!cell.has_formula()) return;
        if (auto text = inside(cell.formula())) cell.adopt_formula(std::make_unique<std::string>(std::move(*text)));
    };
    if (area <= cells->size()) {
        for (std::uint64_t row = ref.first_row; row <= ref.last_row; ++row) {
            for (std::uint64_t col = ref.first_col; col <= ref.last_col; ++col) {
                const auto found = cells->find(CellPos{static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(col)});
                if (found != cells->end()) rewrite(found->second);
            }
        }
        return;
    }
    for (auto& [pos, cell] : *cells) {
        if (pos.row >= ref.first_row && pos.row <= ref.last_row && pos.col >= ref.first_col && pos.col <= ref.last_col) {
            rewrite(cell);
        }
    }
}

// The text a header cell shows, which becomes its column's name as the spreadsheet application makes it:
// a number as its number format lays it out (a date held without one in the short date format, with a
// time of day as a save formats it), anything else as its text. A format the engine cannot lay out gives
// the number's own text.
std::string shown_header_text(const Vm& vm, std::string_view key, CellPos pos, const Cell& cell) {
    const Value& value = cell.value;
    if (!value.is(ValueTag::Integer) && !value.is(ValueTag::Float) && !value.is(ValueTag::Date)) {
        return formula_value_to_text(value.is(ValueTag::Array) && !value.array().empty() ? value.array().front() : value);
    }
    std::string_view pattern;
    const auto formats = vm.number_formats.find(key);
    const auto code = formats != vm.number_formats.end() ? formats->second.find(pos) : CellTextMap::const_iterator{};
    if (formats != vm.number_formats.end() && code != formats->second.end() && code->second != "General") {
        pattern = code->second;
    } else if (value.is(ValueTag::Date)) {
        pattern = "m/d/yyyy";
    } else if (const auto marks = vm.date_time_cells.find(key); marks != vm.date_time_cells.end()) {
        const auto look = held_date_time(&marks->second, pos, cell);
        if (!look) return formula_value_to_text(value);
        pattern = look_format_code(*look);
    } else {
        return formula_value_to_text(value);
    }
    FormatNumber number;
    if (value.is(ValueTag::Integer)) number = FormatNumber{static_cast<double>(value.integer()), value.integer()};
    else if (value.is(ValueTag::Date)) number = FormatNumber{static_cast<double>(value.date()), value.date()};
    else number.value = value.number();
    try {
        if (auto text = format_number_pattern(number, pattern, "table header")) return std::move(*text);
    } catch (const Failure&) {
    }
    return formula_value_to_text(value);
}

// The text a header cell gives its column's name; an empty cell gives none.
std::string header_text(const Vm& vm, std::string_view key, const CellMap& cells, const CellPos& pos) {
    const auto cell = cells.find(pos);
    if (cell == cells.end()) return std::string();
    return shown_header_text(vm, key, pos, cell->second);
}

// A formula written into a header cell becomes its value, as the spreadsheet application keeps a header
// constant: its answer (an array's first element) is what the cell shows, and the formula and any extent
// it filled go. A header that is part of a fixed array formula of several cells is left as it is.
bool drop_header_formula(Vm& vm, std::string_view key, CellPos pos) {
    const CellRect own{pos.row, pos.col, pos.row, pos.col};
    try {
        check_array_write(vm, key, own);
    } catch (const Failure&) {
        return false;
    }
    Value shown = whole_cell_value(vm, key, pos, vm.sheets.find(key)->second.find(pos)->second.value);
    if (shown.is(ValueTag::Array)) shown = shown.array().empty() ? Value() : Value(shown.array().front());
    release_array_cells(vm, key, own);
    if (const auto marks = vm.array_formulas.find(key); marks != vm.array_formulas.end() && marks->second.erase(pos) != 0) {
        vm.recalc_plan.reset();
    }
    vm.sheets.find(key)->second.insert_or_assign(pos, Cell(std::move(shown)));
    return true;
}

// One write may swap names ("Qty", "Item" over "Item", "Qty"): a column whose name another header of
// the write takes, and whose own header changes, passes through a free name first, so that neither
// is taken as a duplicate of a name about to go.
void free_wanted_names(Vm& vm, std::string_view key, Table& table, const CellMap& cells, std::uint32_t first,
                       std::uint32_t last) {
    std::vector<std::string> texts;
    std::set<std::string> wanted;
    for (std::uint32_t col = first; col <= last; ++col) {
        texts.push_back(header_text(vm, key, cells, CellPos{table.ref.first_row, col}));
        if (texts.back() != table.columns[col - table.ref.first_col].name) wanted.insert(to_lower(texts.back()));
    }
    for (std::uint32_t col = first; col <= last; ++col) {
        const std::size_t index = col - table.ref.first_col;
        const std::string& text = texts[col - first];
        const std::string lowered = to_lower(table.columns[index].name);
        if (text == table.columns[index].name || to_lower(text) == lowered || !wanted.contains(lowered)) continue;
        rename_column(vm, key, table, index, header_name(table, index, ""));
    }
}

}  // namespace

namespace {

// Loaded: the file's header cells meet its table parts, which Excel's files keep in step; a text header
// still wins, while an empty or other header takes the part's name, which a number format may be showing.
void sync_headers(Vm& vm, std::string_view key, const CellRect& area, bool loaded) {
    if (vm.tables.empty()) return;  // every write into a sheet passes here
    const auto found = vm.tables.find(key);
    if (found == vm.tables.end()) return;
    // Read in place: the writes that call here have noted their change, and a load changes nothing a
    // formula's cached value depends on.
    const auto sheet = vm.sheets.find(key);
    if (sheet == vm.sheets.end()) return;
    CellMap* cells = &sheet->second;
    for (Table& table : found->second) {
        const CellRect& ref = table.ref;
        if (table.header_row_count == 0 || ref.first_row < area.first_row || ref.first_row > area.last_row) continue;
        // A loaded list that disagrees with the ref's width cannot be matched cell by cell.
        if (table.columns.size() != std::uint64_t{ref.last_col} - ref.first_col + 1) continue;
        const std::uint32_t first = std::max(area.first_col, ref.first_col);
        const std::uint32_t last = std::min(area.last_col, ref.last_col);
        for (std::uint64_t col = first; col <= last && !loaded; ++col) {
            const CellPos pos{ref.first_row, static_cast<std::uint32_t>(col)};
            const auto cell = cells->find(pos);
            if (cell != cells->end() && cell->second.has_formula()) drop_header_formula(vm, key, pos);
        }
        if (!loaded && first < last) free_wanted_names(vm, key, table, *cells, first, last);
        for (std::uint64_t col = first; col <= last; ++col) {
            const CellPos pos{ref.first_row, static_cast<std::uint32_t>(col)};
            const std::size_t index = col - ref.first_col;
            auto cell = cells->find(pos);
            if (cell != cells->end() && cell->second.has_formula()) continue;
            const bool text = cell != cells->end() && cell->second.value.is(ValueTag::Str);
            const std::string shown = cell == cells->end() ? std::string()
                                      : loaded             ? formula_value_to_text(cell->second.value)
                                                           : header_text(vm, key, *cells, pos);
            if ((text || loaded) && shown == table.columns[index].name) continue;
            const bool keep_name = loaded && (!text || shown.empty());
            const std::string name = keep_name ? table.columns[index].name : header_name(table, index, shown);
            if (name != table.columns[index].name) rename_column(vm, key, table, index, name);
            if (cell == cells->end()) cell = cells->insert_or_assign(pos, Cell(Value())).first;
            cell->second.value = Value(name);
        }
    }
}

}  // namespace

void sync_table_headers(Vm& vm, std::string_view key, const CellRect& area) { sync_headers(vm, key, area, false); }

void sync_loaded_table_headers(Vm& vm) {
    for (const std::string& key : vm.sheet_order) sync_headers(vm, key, CellRect{1, 1, kMaxRows, kMaxCols}, true);
}

void sync_all_table_headers(Vm& vm) {
    if (vm.tables.empty()) return;
    for (const std::string& key : vm.sheet_order) sync_table_headers(vm, key, CellRect{1, 1, kMaxRows, kMaxCols});
}

}  // namespace vantrel
