// sort_by_key: items ordered ascending by their 64-bit `key` member, a least-significant-digit radix sort.
// For the many-item sorts of positions packed into integers (a sheet's cells row by row), where a
// comparison sort costs several times as much.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vantrel {

// Stable. Digits of 11 bits from the lowest; a digit all keys share is skipped, so keys that use few
// bits (rows and columns of one sheet use few of theirs) take two or three passes, and a run already in
// order takes none.
template <typename Item>
void sort_by_key(std::vector<Item>& items) {
    const auto less = [](const Item& a, const Item& b) { return a.key < b.key; };
    if (std::is_sorted(items.begin(), items.end(), less)) return;
    if (items.size() < 256) {
        std::stable_sort(items.begin(), items.end(), less);
        return;
    }
    constexpr unsigned kBits = 11;
    constexpr std::size_t kDigits = (64 + kBits - 1) / kBits;
    constexpr std::uint64_t kMask = (std::uint64_t{1} << kBits) - 1;
    std::vector<std::array<std::size_t, kMask + 1>> counts(kDigits);
    for (const Item& item : items) {
        for (std::size_t digit = 0; digit < kDigits; ++digit) ++counts[digit][(item.key >> (kBits * digit)) & kMask];
    }
    std::vector<Item> spare(items.size());
    for (std::size_t digit = 0; digit < kDigits; ++digit) {
        auto& starts = counts[digit];
        if (std::find(starts.begin(), starts.end(), items.size()) != starts.end()) continue;
        std::size_t start = 0;
        for (std::size_t& count : starts) start += std::exchange(count, start);
        for (const Item& item : items) spare[starts[(item.key >> (kBits * digit)) & kMask]++] = item;
        items.swap(spare);
    }
}

}  // namespace vantrel
