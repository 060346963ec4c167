// The basic operations of the workbook state object: sheet keys, adding and activating sheets, and
// reading and writing cells and blocks. A failing operation never leaves a change behind.
#include "vm/state.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "types/failure.h"
#include "types/unicode.h"
#include "vm/array_edits.h"
#include "vm/cell_window.h"
#include "vm/merges.h"
#include "vm/sheet_checks.h"
#include "vm/sheets.h"
#include "vm/table_headers.h"

namespace vantrel {
namespace {

// One shared Empty with static storage lets get_cell return a reference even for a cell that holds
// nothing.
const Value kEmptyValue;

}  // namespace

// Names that differ only in case share a key, so "Data" and "DATA" reach the same sheet.
std::string sheet_key(std::string_view name) { return to_lower(name); }

// The invariants hold from the start: the one key is in sheet_order and in sheets, and it is
// active_sheet.
Vm::Vm() : sheet_order{"sheet1"}, active_sheet("sheet1") { sheets.emplace("sheet1", CellMap()); }
Vm::~Vm() = default;
Vm::Vm(const Vm&) = default;
Vm::Vm(Vm&&) noexcept = default;
Vm& Vm::operator=(const Vm&) = default;
Vm& Vm::operator=(Vm&&) noexcept = default;

// The reference is to the map's own key rather than to the temporary from sheet_key, so it stays
// valid while the sheet exists.
const std::string& Vm::resolve_sheet_key(std::optional<std::string_view> name) const {
    if (!name) return active_sheet;
    const auto found = sheets.find(sheet_key(*name));
    if (found == sheets.end()) fail("Sheet '{}' not found", *name);
    return found->first;
}

void Vm::ensure_sheet(std::string_view name, std::optional<std::size_t> index) {
    const std::string key = sheet_key(name);
    // An existing sheet returns before the name check, so neither its display name nor its place
    // changes.
    if (sheets.contains(key)) return;
    check_sheet_name(name);
    // Everything that can fail happens before the first change, so the three fields stay in step.
    std::vector<std::string> order = sheet_order;
    // The index is clamped: index 7 with 3 sheets inserts at 3, the end.
    const std::size_t at = index ? std::min(*index, order.size()) : order.size();
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(at), key);
    SheetInfo info;
    info.display_name = std::string(name);
    const auto sheet = sheets.emplace(key, CellMap()).first;
    try {
        sheet_infos.insert_or_assign(key, std::move(info));
    } catch (...) {
        // Undoing the emplace leaves sheets as it was, so a failure in sheet_infos changes
        // nothing.
        sheets.erase(sheet);
        throw;
    }
    // The swap cannot throw, so the new order is committed only once both maps hold the key.
    sheet_order.swap(order);
}

void Vm::activate_sheet(std::string_view name) {
    const auto found = sheets.find(sheet_key(name));
    if (found == sheets.end()) fail("Sheet '{}' not found", name);
    active_sheet = found->first;
    // The Range.End index describes the active sheet, so changing which sheet is active
    // invalidates it.
    end_index_stale = true;
}

void Vm::refuse_change_in_cell_function() {
    fail("A Function used in a formula cannot change the workbook");
}

const CellMap* Vm::sheet_cells(std::string_view name) const {
    const auto found = sheets.find(sheet_key(name));
    return found == sheets.end() ? nullptr : &found->second;
}

CellMap* Vm::sheet_cells_mut(std::string_view name) {
    // The check comes first, so a refused access marks nothing stale.
    check_changes_allowed();
    end_index_stale = true;
    const auto found = sheets.find(sheet_key(name));
    if (found == sheets.end()) return nullptr;
    // The stored key is passed on; with no rectangle given, calc_written can no longer list this
    // sheet's writes.
    note_cells_changed(found->first);
    return &found->second;
}

CellMap* Vm::sheet_cells_mut(std::string_view name, const CellRect& written) {
    check_changes_allowed();
    end_index_stale = true;
    const auto found = sheets.find(sheet_key(name));
    if (found == sheets.end()) return nullptr;
    // Unlike the form above, this one keeps calc_written and adds the rectangle to it.
    note_cells_written(found->first, written);
    return &found->second;
}

const CellMap& Vm::active_cells() const {
    const auto found = sheets.find(active_sheet);
    // Only a broken invariant reaches this, since active_sheet always names a sheet.
    if (found == sheets.end()) throw std::logic_error("active sheet must exist");
    return found->second;
}

CellMap& Vm::active_cells_mut() {
    check_changes_allowed();
    const auto found = sheets.find(active_sheet);
    if (found == sheets.end()) throw std::logic_error("active sheet must exist");
    end_index_stale = true;
    note_cells_changed(active_sheet);
    return found->second;
}

CellMap& Vm::active_cells_mut(const CellRect& written) {
    check_changes_allowed();
    const auto found = sheets.find(active_sheet);
    if (found == sheets.end()) throw std::logic_error("active sheet must exist");
    end_index_stale = true;
    note_cells_written(active_sheet, written);
    return found->second;
}

void Vm::note_cells_written(std::string_view key, const CellRect& written) {
    // Repeated writes to the sheet noted last skip the set look-ups.
    if (key != calc_stale_last) note_new_stale_sheet(key);
    // Rectangles are listed only for the sheet the recalc plan was built for, and only while the
    // list is still complete.
    if (!calc_written_known || key != recalc_plan_sheet) return;
    // Past a few thousand rectangles a whole pass costs less than finding each one's readers.
    constexpr std::size_t kMostWritten = 4096;
    // Writing the same rectangle twice in a row, such as one cell over and over, adds one entry.
    if (!calc_written.empty() && calc_written.back() == written) return;
    // Once 4096 are listed, the list is dropped: the next pass evaluates every formula of the
    // sheet.
    if (calc_written.size() == kMostWritten) {
        calc_written_known = false;
        return;
    }
    calc_written.push_back(written);
}

void Vm::note_new_stale_sheet(std::string_view key) {
    calc_stale_last = key;
    // contains() on the transparent set avoids building a string when the key is already there.
    if (!calc_stale.contains(key)) calc_stale.emplace(key);
    // Every key in calc_stale also goes into stale_sheets and changed_sheets, which keeps the
    // invariant the header states.
    note_values_stale(key);
}

void Vm::note_values_stale(std::string_view key) {
    if (!stale_sheets.contains(key)) stale_sheets.emplace(key);
    if (!changed_sheets.contains(key)) changed_sheets.emplace(key);
}

void Vm::forget_cells_changed(std::string_view key) {
    if (const auto found = calc_stale.find(key); found != calc_stale.end()) calc_stale.erase(found);
    // Clearing calc_stale_last makes the next write to this sheet go through note_new_stale_sheet,
    // which adds it back to calc_stale.
    if (calc_stale_last == key) calc_stale_last.clear();
}

const Value& Vm::get_cell(std::uint32_t row, std::uint32_t col) const {
    const CellMap& cells = active_cells();
    const auto found = cells.find(CellPos{row, col});
    return found == cells.end() ? kEmptyValue : found->second.value;
}

void Vm::write_value_block(std::string_view name, std::uint32_t row, std::uint32_t col, ValueRows rows) {
    // An empty block writes nothing and marks no sheet stale.
    if (rows.empty()) return;
    std::size_t widest = 0;
    for (const auto& values : rows) widest = std::max(widest, values.size());
    if (widest != 0) {
        // Rows of lengths 2 and 3 placed at (5,1) give the bounding block rows 5–6, columns 1–3.
        const CellRect block{row, col, static_cast<std::uint32_t>(row + rows.size() - 1),
                             static_cast<std::uint32_t>(col + widest - 1)};
        check_merge_write(*this, sheet_key(name), block, [&](CellPos pos) {
            const auto& values = rows[pos.row - row];
            const std::size_t j = pos.col - col;
            // A position past the end of a short row counts as receiving no value.
            return j < values.size() && !values[j].is_empty();
        });
    }
    if (!array_extents.empty()) {
        // A ragged block is as many areas as it has rows: only a rectangle takes a fixed array whole.
        const std::size_t width = rows.front().size();
        const bool rectangle = std::all_of(rows.begin(), rows.end(), [&](const auto& r) { return r.size() == width; });
        const std::string key = sheet_key(name);
        // Tells release_array_cells whether every given value is Empty.
        const bool clearing = std::all_of(rows.begin(), rows.end(), [](const auto& r) {
            return std::all_of(r.begin(), r.end(), [](const Value& value) { return value.is_empty(); });
        });
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // A zero-length row covers no cells, so there is nothing to release for it.
            if (rows[i].empty()) continue;
            const std::size_t height = rectangle ? rows.size() : 1;
            release_array_cells(*this, key, CellRect{static_cast<std::uint32_t>(row + i), col,
                                                     static_cast<std::uint32_t>(row + i + height - 1),
                                                     static_cast<std::uint32_t>(col + rows[i].size() - 1)},
                                clearing);
            if (rectangle) break;
        }
    }
    // Cells are written only after the merge and array steps, so a failure in those leaves the
    // cells untouched.
    CellMap* cells = sheet_cells_mut(name);
    if (cells == nullptr) return;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Unsigned arithmetic wraps by definition; callers keep the block inside the grid.
        const auto target_row = static_cast<std::uint32_t>(row + i);
        for (std::size_t j = 0; j < rows[i].size(); ++j) {
            const auto target_col = static_cast<std::uint32_t>(col + j);
            // The values are moved out of the by-value rows; each new Cell replaces the whole
            // cell, dropping any formula it held.
            cells->insert_or_assign(CellPos{target_row, target_col}, Cell(std::move(rows[i][j])));
        }
    }
    if (tables.empty()) return;  // append_row passes here once a row
    const std::string key = sheet_key(name);
    if (tables.find(key) == tables.end()) return;
    std::size_t width = 0;
    for (const auto& r : rows) width = std::max(width, r.size());
    // Rows that are all empty give width 0 and no header sync; otherwise the sync covers the same
    // bounding block as the merge check.
    if (width == 0) return;
    sync_table_headers(*this, key, CellRect{row, col, static_cast<std::uint32_t>(row + rows.size() - 1),
                                             static_cast<std::uint32_t>(col + width - 1)});
}

void Vm::note_date_times(std::string_view name, const CellRect& block, std::span<const CellDateTime> given) {
    // The name is looked up as given, not through sheet_key, so callers pass a key.
    const auto sheet = sheets.find(name);
    if (sheet == sheets.end()) return;
    auto marks = date_time_cells.find(name);
    if (marks != date_time_cells.end()) {
        DateTimeMarks& map = marks->second;
        // Whichever is fewer: the block's cells, or the marks.
        const std::uint64_t area =
            (std::uint64_t{block.last_row} - block.first_row + 1) * (std::uint64_t{block.last_col} - block.first_col + 1);
        if (area <= map.size()) {
            for (std::uint32_t row = block.first_row; row <= block.last_row; ++row) {
                for (std::uint32_t col = block.first_col; col <= block.last_col; ++col) map.erase(CellPos{row, col});
            }
        } else {
            for (auto it = map.begin(); it != map.end();) {
                const CellPos pos = it->first;
                const bool inside = pos.row >= block.first_row && pos.row <= block.last_row &&
                                    pos.col >= block.first_col && pos.col <= block.last_col;
                if (inside) {
                    // The iterator is advanced before the erased node goes away.
                    map.erase(it++);
                } else {
                    ++it;
                }
            }
        }
    }
    if (given.empty()) return;
    // The mark map is created only when there is something to add, keyed by the stored sheet key.
    if (marks == date_time_cells.end()) marks = date_time_cells.try_emplace(sheet->first).first;
    for (const CellDateTime& cell : given) marks->second.insert_or_assign(cell.pos, cell.mark);
}

std::uint64_t Vm::next_append_row(std::string_view name) const {
    const CellMap* cells = sheet_cells(name);
    std::uint64_t highest = 0;
    if (cells != nullptr) {
        for (const auto& [pos, cell] : *cells) {
            // Stored Empty values, which write_value_block can leave behind, do not raise the row.
            if (!cell.value.is_empty()) highest = std::max<std::uint64_t>(highest, pos.row);
        }
    }
    // The 64-bit result lets row 2^32−1 give 2^32 without wrapping.
    return highest + 1;
}

ValueRows Vm::row_major_values(std::string_view name, std::uint32_t min_row, std::optional<std::uint32_t> max_row,
                               std::uint32_t min_col, std::optional<std::uint32_t> max_col) const {
    const CellMap* cells = sheet_cells(name);
    const std::optional<CellRect> window = row_major_window(cells, min_row, max_row, min_col, max_col);
    return window ? read_rect(cells, *window) : ValueRows{};
}

ValueRows Vm::column_major_values(std::string_view name, std::uint32_t min_row, std::optional<std::uint32_t> max_row,
                                  std::uint32_t min_col, std::optional<std::uint32_t> max_col) const {
    const CellMap* cells = sheet_cells(name);
    const std::optional<CellRect> window = column_major_window(cells, min_row, max_row, min_col, max_col);
    if (!window) return {};
    // The window is read row by row, then each column is picked out to transpose it.
    const ValueRows rows = read_rect(cells, *window);
    ValueRows columns;
    const std::size_t width = std::size_t{window->last_col} - window->first_col + 1;
    columns.reserve(width);
    for (std::size_t j = 0; j < width; ++j) columns.push_back(transpose_pick_column(rows, j));
    return columns;
}

ValueRows Vm::get_range(std::string_view name, const CellRect& rect) const {
    return read_rect(sheet_cells(name), rect);
}

std::vector<std::string> Vm::sorted_sheet_keys() const {
    std::vector<std::string> keys;
    keys.reserve(sheets.size());
    // This relies on PerSheet being an ordered std::map.
    for (const auto& [key, cells] : sheets) keys.push_back(key);  // the map is already in byte order
    return keys;
}

SheetState Vm::sheet_state(std::string_view name) const {
    const std::string key = sheet_key(name);
    // Existence is checked first, so a missing sheet fails instead of answering Visible.
    if (!sheets.contains(key)) fail("Sheet '{}' not found", name);
    const auto found = sheet_states.find(key);
    return found == sheet_states.end() ? SheetState::Visible : found->second;
}

}  // namespace vantrel
