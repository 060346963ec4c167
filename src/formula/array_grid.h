// An argument of the dynamic-array functions as rows and columns: a reference keeps the shape of its
// rectangle, any other value (an array is a flat list) is one column. Nothing here keeps state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "formula/dispatch.h"
#include "types/value.h"

namespace vantrel {

struct ArrayGrid {
    std::vector<Value> values;  // row by row
    std::uint64_t rows = 0;
    std::uint64_t cols = 1;

    Value& at(std::uint64_t row, std::uint64_t col) { return values[row * cols + col]; }
    const Value& at(std::uint64_t row, std::uint64_t col) const { return values[row * cols + col]; }
};

// Argument i: a reference (written, or given by OFFSET and the like) its cells in its rows and columns,
// under the expansion cap; any other expression its values (expand_arg_values) as one column.
ArrayGrid grid_arg(const FunctionCall& call, std::size_t i);

// Fails as range expansion does over the cap when the values, counting every element of the arrays they
// hold (and of arrays within those), pass 1,000,000: a formula whose range holds its own array result
// would otherwise nest its last result in the next one, doubling at every recalculation.
void check_nested_cells(const std::vector<Value>& values);

// grid_arg for a caller that already holds the argument's reference_arg, so that it is not evaluated twice.
ArrayGrid reference_grid(const std::optional<ArgReference>& reference, const FormulaExpr& expr, const CellMap& cells);

}  // namespace vantrel
