// VBA arrays: construction within the element limit, subscript mapping, element access and bounds.
// Lengths are computed in 64 bits with overflow checks, so extreme bounds fail instead of wrapping.
#include "types/vba_array.h"

#include "types/failure.h"

namespace vantrel {

// Gives the number of subscripts a bound admits: an inverted bound gives 0, and a span too wide
// for int64 gives INT64_MAX. For example, lower -2 and upper 3 give 6.
std::int64_t array_bound_len(const ArrayBound& bound) {
    if (bound.upper < bound.lower) return 0;
    std::int64_t span = 0;
    // A span of exactly INT64_MAX also returns INT64_MAX, so the +1 below cannot overflow.
    if (__builtin_sub_overflow(bound.upper, bound.lower, &span) || span == INT64_MAX) return INT64_MAX;
    return span + 1;
}

VbaArray vba_array_new(std::vector<ArrayBound> bounds) {
    if (bounds.empty()) fail("array must have at least one dimension");
    std::int64_t count = 1;
    for (const ArrayBound& bound : bounds) {
        const std::int64_t len = array_bound_len(bound);
        // Each dimension's length multiplies into the element count. A length of INT64_MAX, a
        // multiplication overflow, or a count above kMaxVbaArrayElements all fail "Out of memory".
        // Bounds (1..3),(0..4) give 15 elements, and a zero-length dimension gives 0.
        if (len == INT64_MAX || __builtin_mul_overflow(count, len, &count) || count > kMaxVbaArrayElements) {
            fail("Out of memory");
        }
    }
    VbaArray array;
    array.bounds = std::move(bounds);
    array.elements.resize(static_cast<std::size_t>(count));
    return array;
}

std::size_t vba_flat_index(std::span<const ArrayBound> bounds, std::span<const std::int64_t> subscripts) {
    if (bounds.size() != subscripts.size()) fail("Subscript out of range");
    std::uint64_t position = 0;
    // Row-major order, so the last dimension varies fastest. For bounds (1..3),(0..4) and
    // subscripts (2,3), position goes 0*3+1 = 1, then 1*5+3 = 8.
    for (std::size_t d = 0; d < bounds.size(); ++d) {
        const ArrayBound& bound = bounds[d];
        const std::int64_t s = subscripts[d];
        if (s < bound.lower || s > bound.upper) fail("Subscript out of range");
        // The caller's bounds describe an array that exists, so the product stays within its size.
        position = position * static_cast<std::uint64_t>(array_bound_len(bound)) +
                   (static_cast<std::uint64_t>(s) - static_cast<std::uint64_t>(bound.lower));
    }
    return static_cast<std::size_t>(position);
}

std::size_t vba_array_offset(const VbaArray& array, std::span<const std::int64_t> subscripts) {
    return vba_flat_index(array.bounds, subscripts);
}

const Value& vba_array_get(const VbaArray& array, std::span<const std::int64_t> subscripts) {
    const std::size_t position = vba_array_offset(array, subscripts);
    // The bounds and the element list are separate fields, so the position is checked against the
    // stored elements again.
    if (position >= array.elements.size()) fail("Subscript out of range");
    return array.elements[position];
}

std::int64_t vba_array_lbound(const VbaArray& array, std::size_t dimension) {
    // A dimension of 0, or one beyond the dimension count, fails.
    if (dimension == 0 || dimension > array.bounds.size()) fail("Subscript out of range");
    return array.bounds[dimension - 1].lower;
}

std::int64_t vba_array_ubound(const VbaArray& array, std::size_t dimension) {
    if (dimension == 0 || dimension > array.bounds.size()) fail("Subscript out of range");
    return array.bounds[dimension - 1].upper;
}

VbaArray vba_array_from_values(std::vector<Value> values) {
    VbaArray array;
    // An empty vector gives bounds 0..-1, so array_bound_len reports length 0 and no subscript is
    // in range.
    array.bounds.push_back(ArrayBound{0, static_cast<std::int64_t>(values.size()) - 1});
    array.elements = std::move(values);
    return array;
}

}  // namespace vantrel
