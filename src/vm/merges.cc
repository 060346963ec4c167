// Adding and removing merged ranges, and the check of writes under one; the list keeps insertion order
// and is never sorted. A failing call leaves the merge list and the cells exactly as they were.
#include "vm/merges.h"

#include <algorithm>
#include <string>
#include <vector>

#include "types/a1.h"
#include "types/failure.h"
#include "vm/array_edits.h"
#include "vm/cell_window.h"

namespace vantrel {

// Bounds are inclusive, so the two rectangles are apart only when one ends before the other starts
// on some axis. A1:B2 and B2:C3 share B2 and overlap; A1:B2 and C1:D2 do not, as B lies before C.
bool rects_overlap(const CellRect& a, const CellRect& b) {
    return !(a.last_col < b.first_col || a.last_row < b.first_row || b.last_row < a.first_row ||
             b.last_col < a.first_col);
}

// Every check that can fail runs before the merge list or the cells change.
void merge_cells(Vm& vm, std::string_view key, const CellRect& rect) {
    if (rect.first_row == rect.last_row && rect.first_col == rect.last_col) {
        fail("a merge must span at least 2 cells");
    }
    const auto found = vm.merges.find(key);
    if (found != vm.merges.end()) {
        for (const CellRect& existing : found->second) {
            if (rects_overlap(rect, existing)) {
                fail("merge {} would overlap an existing merge {}", format_range_a1(rect), format_range_a1(existing));
            }
        }
    }
    if (const auto tables = vm.tables.find(key); tables != vm.tables.end()) {
        for (const Table& table : tables->second) check_merge_outside_table(rect, table.display_name, table.ref);
    }
    // The covered cells holding something; found before any change, as is an array formula in the way.
    CellMap* cells = vm.sheet_cells_mut(key);
    std::vector<CellPos> cleared;
    if (cells != nullptr) {
        for_each_cell_in(*cells, rect, [&](const CellPos& pos, const Cell& cell) {
            const bool upper_left = pos.row == rect.first_row && pos.col == rect.first_col;
            // The upper-left cell keeps its content. Every other covered cell holding a value or a
            // formula is cleared, while a cell that is present but empty is left alone.
            if (!upper_left && (!cell.value.is_empty() || cell.has_formula())) cleared.push_back(pos);
        });
    }
    // Each cell to clear is released from array formulas on its own, before the merge is recorded.
    for (const CellPos& pos : cleared) release_array_cells(vm, key, CellRect{pos.row, pos.col, pos.row, pos.col}, true);
    if (found != vm.merges.end()) {
        found->second.push_back(rect);
    } else {
        vm.merges.emplace(std::string(key), std::vector<CellRect>{rect});
    }
    // Cleared cells become a default Cell; they are not erased from the map.
    for (const CellPos& pos : cleared) cells->insert_or_assign(pos, Cell());
}

// The spreadsheet application offers no merge in a table: a merged header would no longer hold its
// column's name, nor a merged data cell one row's value.
void check_merge_outside_table(const CellRect& merge, std::string_view table, const CellRect& ref) {
    // Sharing a single cell with the table's range, its header included, is enough to fail.
    if (rects_overlap(merge, ref)) {
        fail("merge {} would overlap table '{}' ({}): cells of a table cannot be merged", format_range_a1(merge), table,
             format_range_a1(ref));
    }
}

void check_merge_write(const Vm& vm, std::string_view key, const CellRect& area,
                       const std::function<bool(CellPos)>& written) {
    const auto found = vm.merges.find(key);
    if (found != vm.merges.end()) check_merge_write(found->second, area, written);
}

void check_merge_write(std::span<const CellRect> merges, const CellRect& area,
                       const std::function<bool(CellPos)>& written) {
    for (const CellRect& merge : merges) {
        if (!rects_overlap(merge, area)) continue;
        // The intersection of the two rectangles: merge B2:D4 and area C1:C10 give C2:C4, the only
        // cells walked.
        const CellRect both{std::max(merge.first_row, area.first_row), std::max(merge.first_col, area.first_col),
                            std::min(merge.last_row, area.last_row), std::min(merge.last_col, area.last_col)};
        // 64-bit counters, so that a rectangle ending at the largest 32-bit row or column cannot
        // make the loop wrap around and never end.
        for (std::uint64_t row = both.first_row; row <= both.last_row; ++row) {
            for (std::uint64_t col = both.first_col; col <= both.last_col; ++col) {
                const CellPos pos{static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(col)};
                // The upper-left cell may always be written. The first other covered cell that
                // `written` accepts fails the whole call.
                if ((pos.row == merge.first_row && pos.col == merge.first_col) || !written(pos)) continue;
                fail("{} is covered by the merged range {}: only its upper-left cell {} takes a value",
                     a1_cell_text(pos.row, pos.col), format_range_a1(merge), a1_cell_text(merge.first_row, merge.first_col));
            }
        }
    }
}

// Only merges lying wholly inside the area are returned, in list order; one that only partly
// overlaps it is left out.
std::vector<CellRect> merges_inside(const Vm& vm, std::string_view key, const CellRect& area) {
    std::vector<CellRect> inside;
    const auto found = vm.merges.find(key);
    if (found == vm.merges.end()) return inside;
    for (const CellRect& merge : found->second) {
        if (merge.first_row >= area.first_row && merge.last_row <= area.last_row && merge.first_col >= area.first_col &&
            merge.last_col <= area.last_col) {
            inside.push_back(merge);
        }
    }
    return inside;
}

// The upper-left cell of a merge does not count as covered.
bool covered_by(std::span<const CellRect> merges, CellPos pos) {
    return std::ranges::any_of(merges, [&](const CellRect& merge) {
        return pos.row >= merge.first_row && pos.row <= merge.last_row && pos.col >= merge.first_col &&
               pos.col <= merge.last_col && !(pos.row == merge.first_row && pos.col == merge.first_col);
    });
}

// Only a merge equal to `rect` is removed, and std::erase takes out every equal entry. A rectangle
// that merely overlaps a merge or lies inside one fails, and a sheet whose last merge is removed
// keeps an empty list.
void unmerge_cells(Vm& vm, std::string_view key, const CellRect& rect) {
    const auto found = vm.merges.find(key);
    const std::size_t removed = found == vm.merges.end() ? 0 : std::erase(found->second, rect);
    if (removed == 0) fail("no merge found at {} on sheet '{}'", format_range_a1(rect), key);
}

}  // namespace vantrel
