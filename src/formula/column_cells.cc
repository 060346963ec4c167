// Listing a map's cells by column for the length of a scope; the listing holds pointers into the map and
// never copies a value.
#include "formula/column_cells.h"

#include <algorithm>
#include <utility>

namespace vantrel {
namespace {

// The innermost live scope of this thread; each scope keeps the one it replaced, so scopes must
// end in the reverse order of their start.
[[gnu::tls_model("initial-exec")]] thread_local ColumnCellsScope* innermost = nullptr;

}  // namespace

ColumnCellsScope::ColumnCellsScope(const CellMap& cells) : cells_(cells), outer_(innermost) { innermost = this; }

ColumnCellsScope::~ColumnCellsScope() { innermost = outer_; }

std::optional<std::span<const ColumnCell>> ColumnCellsScope::column(const CellMap& cells, std::uint32_t col,
                                                                    std::uint32_t first_row, std::uint32_t last_row) {
    // Another map gets nothing, and the caller looks its cells up in that map.
    if (&cells != &cells_) return std::nullopt;
    if (!listed_) {
        // Rows asked add up over calls until they reach the map's cell count: with 1000 cells and
        // 300-row ranges, the first three calls answer nothing and the fourth lists. The 64-bit
        // sum cannot overflow on full-height ranges.
        rows_asked_ += std::uint64_t{last_row} - first_row + 1;
        if (rows_asked_ < cells_.size()) return std::nullopt;
        HashMap<std::uint32_t, Column> columns;
        // One walk lists every column at once, unsorted; a column is sorted only when it is first
        // read.
        for (const auto& [pos, cell] : cells_) {
            Column& column = columns[pos.col];
            column.cells.push_back(ColumnCell{pos.row, &cell.value});
            // A column holding any formula cell is marked here, and memo refuses it.
            column.has_formula = column.has_formula || cell.has_formula();
        }
        columns_ = std::move(columns);
        listed_ = true;
    }
    const auto found = columns_.find(col);
    // The listing is complete, so a column with no stored cell is an empty span, not a fallback to
    // the map.
    if (found == columns_.end()) return std::span<const ColumnCell>{};
    Column& column = found->second;
    if (!column.sorted) {
        std::sort(column.cells.begin(), column.cells.end(),
                  [](const ColumnCell& a, const ColumnCell& b) { return a.row < b.row; });
        column.sorted = true;
    }
    // The first cell at or after first_row, then the first past last_row: rows 2, 5, 9 asked for 3
    // to 9 give 5 and 9.
    const auto first = std::lower_bound(column.cells.begin(), column.cells.end(), first_row,
                                        [](const ColumnCell& c, std::uint32_t row) { return c.row < row; });
    const auto last = std::upper_bound(first, column.cells.end(), last_row,
                                       [](std::uint32_t row, const ColumnCell& c) { return row < c.row; });
    return std::span<const ColumnCell>(first, last);
}

std::span<std::int8_t> ColumnCellsScope::memo(const CellMap& cells, std::uint32_t col, std::uint32_t first_row,
                                              std::uint32_t last_row, std::string_view key) {
    // Memos exist only once column() has listed the map.
    if (&cells != &cells_ || !listed_) return {};
    const auto column = columns_.find(col);
    if (column != columns_.end() && column->second.has_formula) return {};
    // The same column, rows and key return the bytes already there, with their stored findings.
    const auto [found, added] = memos_.try_emplace(MemoKey{col, first_row, last_row, std::string(key)});
    if (added) {
        const std::uint64_t rows = std::uint64_t{last_row} - first_row + 1;
        // One byte per row; over budget, the entry just made is dropped and the caller gets an
        // empty span.
        if (memo_bytes_ + rows > kMemoBudget) {
            memos_.erase(found);
            return {};
        }
        memo_bytes_ += rows;
        found->second.resize(rows, 0);
    }
    return found->second;
}

std::optional<std::span<const ColumnCell>> scoped_column_cells(const CellMap& cells, std::uint32_t col,
                                                               std::uint32_t first_row, std::uint32_t last_row) {
    // With no scope on this thread, nothing is listed.
    if (innermost == nullptr) return std::nullopt;
    return innermost->column(cells, col, first_row, last_row);
}

std::span<std::int8_t> scoped_column_memo(const CellMap& cells, std::uint32_t col, std::uint32_t first_row,
                                          std::uint32_t last_row, std::string_view key) {
    if (innermost == nullptr) return {};
    return innermost->memo(cells, col, first_row, last_row, key);
}

}  // namespace vantrel
