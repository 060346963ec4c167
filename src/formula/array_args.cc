// The cell cap and flattening shared by the dynamic-array families.
// Counts are checked in 64 bits with saturation, always before memory is reserved for them.
#include "formula/array_args.h"

#include <algorithm>
#include <utility>

#include "types/failure.h"

namespace vantrel {

// The cap check takes a 64-bit count so that callers can pass a saturated sum or product, and an
// overflow then fails instead of wrapping to a small number.
void check_array_cells(std::uint64_t count) {
    if (count > kMaxExpandedCells) fail("Range too large ({} cells); maximum is 1,000,000", count);
}

// Saturating keeps an overflowing product above the cap, so check_array_cells refuses it. For
// example, 2^32 × 2^32 would wrap to 0 but returns UINT64_MAX here.
std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product)) return UINT64_MAX;
    return product;
}

ArrayExtent array_extent(const Value& value) {
    if (!value.is(ValueTag::Array)) return {};
    const Array& items = value.array();
    return {items.rows(), items.cols};
}

ArrayExtent paired_extent(ArrayExtent a, ArrayExtent b) {
    return {std::max(a.rows, b.rows), std::max(a.cols, b.cols)};
}

const Value& paired_element(const Value& value, std::size_t row, std::size_t col) {
    // The #N/A is static so that the returned reference stays valid after the call returns.
    static const Value not_available(ErrorKind::NA);
    if (!value.is(ValueTag::Array)) return value;
    const Array& items = value.array();
    // A one-row array gives row 0 for every row of the paired extent. Paired with a 4 × 3 extent,
    // a 1 × 3 array repeats its row four times, while a 2 × 3 array gives #N/A at rows 2 and 3.
    const std::size_t r = items.rows() == 1 ? 0 : row;
    const std::size_t c = items.cols == 1 ? 0 : col;
    if (r >= items.rows() || c >= items.cols) return not_available;
    return items.at(r, c);
}

std::vector<Value> flatten_array_args(std::vector<Value> values) {
    std::uint64_t total = 0;
    bool any_array = false;
    for (const Value& value : values) {
        const std::uint64_t size = value.is(ValueTag::Array) ? value.array().size() : 1;
        any_array = any_array || value.is(ValueTag::Array);
        // The sum saturates like saturating_product, so the cap check below still sees an
        // overflowing total.
        if (__builtin_add_overflow(total, size, &total)) total = UINT64_MAX;
    }
    check_array_cells(total);
    // With no array there is nothing to open, and the input is returned as it came, without a
    // second allocation.
    if (!any_array) return values;
    std::vector<Value> flat;
    flat.reserve(total);
    for (Value& value : values) {
        if (!value.is(ValueTag::Array)) {
            flat.push_back(std::move(value));
            continue;
        }
        // The elements are moved out of this by-value parameter's own array, so nothing is copied.
        Array& items = *std::get<Box<Array>>(value);
        for (Value& item : items) flat.push_back(std::move(item));
    }
    return flat;
}

std::vector<Value> flattened_arg_values(const FunctionCall& call, std::size_t i) {
    return flatten_array_args(expand_arg_values(call.args[i], call.cells));
}

}  // namespace vantrel
