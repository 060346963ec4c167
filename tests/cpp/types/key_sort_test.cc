// sort_by_key against a stable comparison sort, on keys that use every digit, few bits, and runs in order.
#include "types/key_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace vantrel {
namespace {

struct Item {
    std::uint64_t key = 0;
    std::uint32_t seq = 0;  // where the item stood, to see that equal keys keep their order
    friend bool operator==(const Item&, const Item&) = default;
};

std::vector<Item> expected_order(std::vector<Item> items) {
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.key < b.key; });
    return items;
}

TEST(KeySort, MatchesAStableSortWhateverBitsTheKeysUse) {
    std::mt19937_64 random(7);
    const std::vector<std::uint64_t> masks = {~std::uint64_t{0}, 0xFF00000000000000ULL, 0x000003FF000003FFULL, 0x7};
    for (const std::size_t size : {std::size_t{10}, std::size_t{5000}}) {
        for (const std::uint64_t mask : masks) {
            std::vector<Item> items(size);
            for (std::uint32_t i = 0; i < size; ++i) items[i] = {random() & mask, i};
            const std::vector<Item> expected = expected_order(items);
            sort_by_key(items);
            EXPECT_EQ(items, expected) << "size " << size << ", mask " << mask;
        }
    }
}

TEST(KeySort, LeavesKeysInOrderAsTheyAre) {
    std::vector<Item> items(1000);
    for (std::uint32_t i = 0; i < items.size(); ++i) items[i] = {std::uint64_t{i / 3} << 40, i};
    const std::vector<Item> before = items;
    sort_by_key(items);
    EXPECT_EQ(items, before);
    std::reverse(items.begin(), items.end());
    const std::vector<Item> expected = expected_order(items);
    sort_by_key(items);
    EXPECT_EQ(items, expected);
}

}  // namespace
}  // namespace vantrel
