// Sorting the rows of a rectangle of one sheet by key columns, and the comparison it uses.
// Never fails and never checks protection; callers check the grid and the key column.
#pragma once

#include <compare>
#include <cstdint>
#include <span>
#include <string_view>

#include "records/cell_rect.h"
#include "types/value.h"
#include "vm/state.h"

namespace vantrel {

// The ascending order: numbers (and dates), texts, FALSE, TRUE, error values, and Empty after them all.
// Two numbers compare exactly as Integers, else as floats (a NaN equal to every number); two texts by
// collate_texts (VBA text for other values ranked with them, such as Null); error values are equal among
// themselves. A descending sort reverses the order of values but keeps Empty last.
std::weak_ordering compare_cells_for_sort(const Value& a, const Value& b);

// One key of a sort: a column of the range, and its direction.
struct SortKeyColumn {
    std::uint32_t column = 0;
    bool descending = false;
};

// Sorts the rows of `rect` on the sheet `name` (any case; a missing sheet is left alone) stably by their
// values in the key columns (each inside the range): the first key orders, each next one orders the rows
// the keys before it leave tied. An empty key goes after every other value of its column, either way; the
// rows whose keys are all empty keep their order, last. With `header` the first row stays; so do hidden rows
// and the header and totals rows of the tables the range crosses, the other rows sorting among the
// positions left. Whole cells move with their row, formula text included; positions without a cell stay
// without one, and nothing is visited per empty position.
void sort_range(Vm& vm, std::string_view name, const CellRect& rect, std::span<const SortKeyColumn> keys, bool header);

// The same by one key column; a key column left of the range is its first column, one right of it leaves
// the order as it is.
void sort_range(Vm& vm, std::string_view name, const CellRect& rect, std::uint32_t key_col, bool descending,
                bool header);

}  // namespace vantrel
