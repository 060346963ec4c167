// A stable merge sort that stays correct for any comparison, consistent or not: every step is bounded
// by indices, never by what the comparison answered. Sorts only; knows nothing of cells.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace vantrel {

// Sorts `items` so that equal elements keep their order. `less(a, b)` may be any predicate: when it is
// no strict weak ordering the result is some permutation of the input (nothing lost, nothing read out
// of bounds), which std::stable_sort does not promise. O(n log n) comparisons, one buffer of n items.
template <typename T, typename Less>
void stable_merge_sort(std::vector<T>& items, Less&& less) {
    const std::size_t n = items.size();
    if (n < 2) return;
    std::vector<T> buffer(n);
    bool sorted_in_buffer = false;
    for (std::size_t width = 1; width < n; width *= 2) {
        std::vector<T>& from = sorted_in_buffer ? buffer : items;
        std::vector<T>& to = sorted_in_buffer ? items : buffer;
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            const std::size_t mid = std::min(lo + width, n);
            const std::size_t hi = std::min(mid + width, n);
            std::size_t i = lo;
            std::size_t j = mid;
            std::size_t k = lo;
            while (i < mid && j < hi) {
                // The right run goes first only when strictly less, which keeps equal elements in order.
                if (less(from[j], from[i])) {
                    to[k++] = std::move(from[j++]);
                } else {
                    to[k++] = std::move(from[i++]);
                }
            }
            while (i < mid) to[k++] = std::move(from[i++]);
            while (j < hi) to[k++] = std::move(from[j++]);
        }
        sorted_in_buffer = !sorted_in_buffer;
    }
    if (sorted_in_buffer) items.swap(buffer);
}

}  // namespace vantrel
