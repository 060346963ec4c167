// Windows over one sheet's cells: the used range, the windows of the row and column reads, their size
// limit, and a walk over the stored cells inside a rectangle. Reads only; never changes a CellMap.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "records/cell.h"
#include "records/cell_rect.h"

namespace vantrel {

// Reads that build one value per position refuse windows larger than this.
inline constexpr std::uint64_t kMaxWindowCells = 50'000'000;

// The smallest rectangle holding every stored cell whose value is not Empty (a used cell); none when
// there is no used cell. Rows and columns are taken independently.
std::optional<CellRect> used_range(const CellMap& cells);

// The window of a row-by-row read: rows min_row..max_row (else the last used row), columns
// min_col..max_col (else the last used column, else min_col alone). None when it is empty: no used
// cell and no max_row, or a last bound below its first. `cells` may be null (a missing sheet).
std::optional<CellRect> row_major_window(const CellMap* cells, std::uint32_t min_row,
                                         std::optional<std::uint32_t> max_row, std::uint32_t min_col,
                                         std::optional<std::uint32_t> max_col);
// The same for a column-by-column read, whose open bounds fill the other way: no used cell and no
// max_col gives none, and a missing max_row falls back to min_row alone.
std::optional<CellRect> column_major_window(const CellMap* cells, std::uint32_t min_row,
                                            std::optional<std::uint32_t> max_row, std::uint32_t min_col,
                                            std::optional<std::uint32_t> max_col);

// Rows times columns, saturating at the largest 64-bit number (only a rectangle from row and column 0
// to the last ones reaches it).
std::uint64_t window_cells(const CellRect& rect);
// Fails "range too large ({} cells); maximum is 50,000,000" above kMaxWindowCells positions.
void check_window_size(const CellRect& rect);

// Calls fn(pos, cell) for every stored cell (or entry of another map by cell) inside `rect`, in no
// particular order: by probing each position when the window is smaller than the map, else by one pass
// over the map.
template <typename Map, typename Fn>
void for_each_cell_in(const Map& cells, const CellRect& rect, Fn&& fn) {
    if (cells.empty() || rect.last_row < rect.first_row || rect.last_col < rect.first_col) return;
    if (window_cells(rect) < cells.size()) {
        for (std::uint64_t row = rect.first_row; row <= rect.last_row; ++row) {
            for (std::uint64_t col = rect.first_col; col <= rect.last_col; ++col) {
                const CellPos pos{static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(col)};
                const auto found = cells.find(pos);
                if (found != cells.end()) fn(pos, found->second);
            }
        }
        return;
    }
    for (const auto& [pos, cell] : cells) {
        if (pos.row >= rect.first_row && pos.row <= rect.last_row && pos.col >= rect.first_col &&
            pos.col <= rect.last_col) {
            fn(pos, cell);
        }
    }
}

// What a cell shows of the value it holds: a formula's array answer, kept whole in its one cell, shows
// its first element, as the top-left cell of Excel's array does; any other value is itself.
inline const Value& shown_value(const Value& value) {
    return value.is(ValueTag::Array) && !value.array().empty() ? value.array().front() : value;
}

// The values of `rect` row by row, Empty where nothing is stored; `cells` may be null. Checks the size
// first.
std::vector<std::vector<Value>> read_rect(const CellMap* cells, const CellRect& rect);

}  // namespace vantrel
