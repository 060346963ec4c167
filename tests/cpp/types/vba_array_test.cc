/*
 * Checks VbaArray creation, element offsets and bounds queries, and its failures. These are the
 * cap on element count, the need for at least one dimension, and subscripts that miss a bound or
 * the dimension count.
 */
#include <gtest/gtest.h>

#include "failure_of.h"

#include <limits>

#include "types/failure.h"
#include "types/vba_array.h"

namespace vantrel {
namespace {

TEST(VbaArray, NewAndIndex) {
    // Bounds are inclusive, so 0..2 and 1..3 give 3 × 3 = 9 elements; subscripts 1 and 2 each lie
    // 1 past their lower bound, and 1 × 3 + 1 = 4.
    VbaArray array = vba_array_new({{0, 2}, {1, 3}});
    EXPECT_EQ(array.elements.size(), 9u);
    const std::int64_t subs[] = {1, 2};
    EXPECT_EQ(vba_array_offset(array, subs), 4u);
    VbaArray negative = vba_array_new({{-2, 2}});
    const std::int64_t first[] = {-2};
    EXPECT_EQ(negative.elements.size(), 5u);
    EXPECT_EQ(vba_array_offset(negative, first), 0u);
}

TEST(VbaArray, ElementLimit) {
    // 10,000,000 elements is the cap; one more, or 10,000 × 1,001 = 10,010,000, fails as out of
    // memory.
    EXPECT_EQ(vba_array_new({{0, 9'999'999}}).elements.size(), 10'000'000u);
    EXPECT_EQ(failure_of([] { vba_array_new({{0, 10'000'000}}); }), "Out of memory");
    EXPECT_EQ(failure_of([] { vba_array_new({{0, 9'999}, {0, 1'000}}); }), "Out of memory");
    // The running product is checked, so a later empty dimension does not rescue it.
    EXPECT_EQ(failure_of([] { vba_array_new({{0, 10'000'000}, {1, 0}}); }), "Out of memory");
    constexpr auto lo = std::numeric_limits<std::int64_t>::min();
    constexpr auto hi = std::numeric_limits<std::int64_t>::max();
    // The full int64 span holds more elements than an int64 can count, and it must give the same
    // failure instead of wrapping.
    EXPECT_EQ(failure_of([&] { vba_array_new({{lo, hi}}); }), "Out of memory");
    EXPECT_EQ(failure_of([] { vba_array_new({}); }), "array must have at least one dimension");
}

TEST(VbaArray, EmptyDimensionAndSubscripts) {
    // A lower bound above the upper makes an empty dimension with no elements, so any subscript on
    // it is out of range.
    VbaArray empty = vba_array_new({{5, 3}});
    EXPECT_TRUE(empty.elements.empty());
    const std::int64_t five[] = {5};
    EXPECT_EQ(failure_of([&] { vba_array_get(empty, five); }), "Subscript out of range");
    VbaArray one = vba_array_new({{0, 3}});
    const std::int64_t two_subs[] = {0, 0};
    EXPECT_EQ(failure_of([&] { vba_array_get(one, two_subs); }), "Subscript out of range");
    VbaArray two = vba_array_new({{0, 1}, {0, 1}});
    const std::int64_t one_sub[] = {0};
    EXPECT_EQ(failure_of([&] { vba_array_get(two, one_sub); }), "Subscript out of range");
}

TEST(VbaArray, Bounds) {
    VbaArray array = vba_array_new({{3, 7}});
    EXPECT_EQ(vba_array_lbound(array, 1), 3);
    EXPECT_EQ(vba_array_ubound(array, 1), 7);
    // Dimensions are numbered from 1, so 0 and 2 both miss a one-dimensional array.
    EXPECT_EQ(failure_of([&] { vba_array_lbound(array, 0); }), "Subscript out of range");
    EXPECT_EQ(failure_of([&] { vba_array_ubound(array, 2); }), "Subscript out of range");
    // An array built from no values still has one dimension, 0..-1, and no elements.
    VbaArray none = vba_array_from_values({});
    EXPECT_EQ(none.bounds, (std::vector<ArrayBound>{{0, -1}}));
    EXPECT_TRUE(none.elements.empty());
}

}  // namespace
}  // namespace vantrel
