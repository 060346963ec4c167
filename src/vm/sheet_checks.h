// Small list utilities of the recalculation and of column-wise reads (the sheet guards that go with
// them are members of Vm, declared in state.h). Pure functions: they never touch the workbook.
#pragma once

#include <cstddef>
#include <vector>

#include "types/value.h"

namespace vantrel {

// The positions i, start <= i < end, whose flag is false, ascending. Requires start <= end <= size.
std::vector<std::size_t> unflagged_indices(const std::vector<bool>& flags, std::size_t start, std::size_t end);
// A copy of element j of every row, in row order. Every row has more than j elements.
std::vector<Value> transpose_pick_column(const std::vector<std::vector<Value>>& rows, std::size_t j);

}  // namespace vantrel
