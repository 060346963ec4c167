// Row-major ordering of a sheet's cells by a counting sort over rows, then a sort of each row's columns.
// Must never write or reorder the model's cells; an entry is a view into them.
#include "writer/sheet_cells.h"

#include <algorithm>

#include "records/cell_rect.h"
#include "types/failure.h"

namespace vantrel {
namespace {

bool in_grid(const CellPos& pos) {
    return pos.row >= 1 && pos.row <= kMaxRows && pos.col >= 1 && pos.col <= kMaxCols;
}

// A value no cell of a saved file can hold: written, it would be dropped without a word.
bool holds_no_cell_value(const Value& value) {
    return value.is(ValueTag::Array) || value.is(ValueTag::VbaArray) || value.is(ValueTag::Record);
}

void sort_row(std::span<SortedCell> row) {
    const auto by_col = [](const SortedCell& a, const SortedCell& b) { return a.col < b.col; };
    if (row.size() <= 16) {
        for (std::size_t i = 1; i < row.size(); ++i) {
            const SortedCell item = row[i];
            std::size_t j = i;
            for (; j > 0 && row[j - 1].col > item.col; --j) row[j] = row[j - 1];
            row[j] = item;
        }
        return;
    }
    std::sort(row.begin(), row.end(), by_col);
}

}  // namespace

std::uint32_t SheetRows::max_col() const {
    std::uint32_t highest = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (starts[i + 1] > starts[i]) highest = std::max(highest, cells[starts[i + 1] - 1].col);
    }
    return highest;
}

SheetRows sort_sheet_cells(std::string_view sheet, const CellMap& cells, const CellIndexMap* styles) {
    if (styles != nullptr && styles->empty()) styles = nullptr;
    // Pass 1: how many entries each row gets. Row numbers are at most kMaxRows, so a plain array counts them.
    std::uint32_t max_row = 0;
    std::size_t total = 0;
    for (const auto& [pos, cell] : cells) {
        if (!in_grid(pos)) {
            if (cell.value.is_empty() && !cell.has_formula()) continue;
            fail("cannot save sheet '{}': cell (row {}, column {}) lies outside the sheet grid", sheet, pos.row,
                 pos.col);
        }
        if (!cell.has_formula() && holds_no_cell_value(cell.value)) {
            fail("cannot save sheet '{}': cell (row {}, column {}) holds an array or record, which no cell of the "
                 "file can hold",
                 sheet, pos.row, pos.col);
        }
        max_row = std::max(max_row, pos.row);
        ++total;
    }
    const auto style_only = [&](const CellPos& pos) { return in_grid(pos) && !cells.contains(pos); };
    if (styles != nullptr) {
        for (const auto& [pos, style] : *styles) {
            if (!style_only(pos)) continue;
            max_row = std::max(max_row, pos.row);
            ++total;
        }
    }
    SheetRows out;
    if (total == 0) {
        out.starts.push_back(0);
        return out;
    }
    std::vector<std::uint32_t> next(static_cast<std::size_t>(max_row) + 2, 0);
    for (const auto& [pos, cell] : cells) {
        if (in_grid(pos)) ++next[pos.row + 1];
    }
    if (styles != nullptr) {
        for (const auto& [pos, style] : *styles) {
            if (style_only(pos)) ++next[pos.row + 1];
        }
    }
    for (std::uint32_t row = 1; row <= max_row; ++row) {
        if (next[row + 1] == 0) continue;
        out.rows.push_back(row);
    }
    // Prefix sums: next[row] becomes the first slot of the row.
    for (std::size_t row = 1; row < next.size(); ++row) next[row] += next[row - 1];
    out.starts.reserve(out.rows.size() + 1);
    for (const std::uint32_t row : out.rows) out.starts.push_back(next[row]);
    out.starts.push_back(static_cast<std::uint32_t>(total));
    // Pass 2: place every entry in its row's slots.
    out.cells.resize(total);
    const auto place = [&](const CellPos& pos, const Cell& cell) {
        std::uint32_t style = kNoStyle;
        if (styles != nullptr) {
            const auto found = styles->find(pos);
            if (found != styles->end()) style = found->second;
        }
        out.cells[next[pos.row]++] = SortedCell{pos.col, style, &cell};
    };
    for (const auto& [pos, cell] : cells) {
        if (in_grid(pos)) place(pos, cell);
    }
    if (styles != nullptr) {
        for (const auto& [pos, style] : *styles) {
            if (style_only(pos)) out.cells[next[pos.row]++] = SortedCell{pos.col, style, nullptr};
        }
    }
    for (std::size_t i = 0; i < out.rows.size(); ++i) {
        sort_row(std::span<SortedCell>(out.cells).subspan(out.starts[i], out.starts[i + 1] - out.starts[i]));
    }
    return out;
}

}  // namespace vantrel
