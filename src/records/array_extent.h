// The extents of a sheet's array answers: the cells right of and below an array formula's own cell (its
// anchor) that show the elements of its answer, as Excel shows them. The elements are stored in those
// cells as their values; this record keeps which cells they are and the whole answer.
#pragma once

#include <cstdint>

#include "records/array_formula.h"
#include "records/cell.h"
#include "records/cell_rect.h"
#include "types/hash_map.h"
#include "types/value.h"

namespace vantrel {

// Rows and columns of an answer or an extent, counted from its anchor.
struct ExtentSize {
    std::uint32_t rows = 1;
    std::uint32_t cols = 1;
    friend bool operator==(const ExtentSize&, const ExtentSize&) = default;
};

// The most cells an extent of a file's fixed array formula takes, as a formula's ranges are capped: a file
// may name the whole grid.
inline constexpr std::uint64_t kMostExtentCells = 1'000'000;

// The extent of a fixed array formula: its ref, cut to its first rows where it holds more than
// kMostExtentCells cells. 1 x 1 for a formula that is not fixed.
ExtentSize fixed_extent_size(const ArrayFormulaMark& mark);

// One array formula's extent, kept under its anchor. Invariants: rows x cols > 1 and the rectangle lies
// in the grid; the anchor holds the formula and the answer's first element; every other cell of the
// rectangle is the extent's own: a cell without formula holding its element, or absent (emptied since,
// or never given a value by the file) until the formula's next evaluation fills it.
struct AnswerExtent {
    std::uint32_t rows = 1;
    std::uint32_t cols = 1;
    bool fixed = false;  // a fixed array formula's ref: changed only as a whole
    // The whole answer where it is an array of more than one element (a fixed formula's single value
    // repeated over its ref is no array); Empty otherwise.
    Value answer;
    // Some cell of the extent was emptied since the answer filled it: the cells may not hold its elements.
    bool emptied = false;

    CellRect rect(CellPos anchor) const {
        return CellRect{anchor.row, anchor.col, anchor.row + rows - 1, anchor.col + cols - 1};
    }
    bool covers(CellPos anchor, CellPos pos) const {
        return pos.row >= anchor.row && pos.row - anchor.row < rows && pos.col >= anchor.col && pos.col - anchor.col < cols;
    }
    // Whether the extent's own elements stand at pos: inside, not the anchor.
    bool owns(CellPos anchor, CellPos pos) const { return pos != anchor && covers(anchor, pos); }
};

using AnswerExtents = HashMap<CellPos, AnswerExtent>;

}  // namespace vantrel
