// Argument routines of the dynamic-array families: the cell cap on every array they build, and
// one-level flattening of array values. Each checks a count before it allocates for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "formula/dispatch.h"
#include "types/value.h"

namespace vantrel {

// Throws the failure of range expansion ("Range too large ({} cells); maximum is 1,000,000") when an
// array of count values would pass the 1,000,000-cell cap.
void check_array_cells(std::uint64_t count);

// a × b without overflow: the true product, or UINT64_MAX when it does not fit (so the cap refuses it).
std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b);

// The rows and columns of a value paired element by element with others: an Array its own, any other
// value one by one.
struct ArrayExtent {
    std::size_t rows = 1;
    std::size_t cols = 1;
};
ArrayExtent array_extent(const Value& value);

// The extent of two values paired as Excel pairs them: the larger count of rows and of columns.
ArrayExtent paired_extent(ArrayExtent a, ArrayExtent b);

// The element of a value at (row, col) of a paired extent: a single value stands beside every element,
// a one-row or one-column array is repeated along the other direction, and past its own rows or
// columns an array gives #N/A.
const Value& paired_element(const Value& value, std::size_t row, std::size_t col);

// Each Array value replaced by its elements in order, one level deep (an Array among them, or a
// VbaArray, stays one element); the total is checked against the cap before anything is moved.
std::vector<Value> flatten_array_args(std::vector<Value> values);

// expand_arg_values of the argument, then flatten_array_args: arrays that a range's cells hold are opened
// as well as an array value given directly.
std::vector<Value> flattened_arg_values(const FunctionCall& call, std::size_t i);

}  // namespace vantrel
