// VBA arrays: construction within the element limit, subscript mapping, element access and bounds.
// Failures are thrown as Failure with the interpreter's run-time messages.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "types/value.h"

namespace vantrel {

inline constexpr std::int64_t kMaxVbaArrayElements = 10'000'000;

std::int64_t array_bound_len(const ArrayBound& bound);
// All elements Empty; fails "array must have at least one dimension" or "Out of memory".
VbaArray vba_array_new(std::vector<ArrayBound> bounds);
// Position in the flat element list; fails "Subscript out of range".
std::size_t vba_flat_index(std::span<const ArrayBound> bounds, std::span<const std::int64_t> subscripts);
std::size_t vba_array_offset(const VbaArray& array, std::span<const std::int64_t> subscripts);
const Value& vba_array_get(const VbaArray& array, std::span<const std::int64_t> subscripts);
// Dimension counted from 1; fails "Subscript out of range".
std::int64_t vba_array_lbound(const VbaArray& array, std::size_t dimension);
std::int64_t vba_array_ubound(const VbaArray& array, std::size_t dimension);
VbaArray vba_array_from_values(std::vector<Value> values);

}  // namespace vantrel
