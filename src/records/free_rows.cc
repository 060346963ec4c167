// The free rows of a sorted band: binary searches over the pinned spans, never a walk over the rows.
#include "records/free_rows.h"

#include <algorithm>
#include <cstddef>

namespace vantrel {

// Clips each pinned span to first..last, dropping empty spans and those wholly outside, then sorts
// and joins spans that touch or overlap. For example, first 1, last 10 and pinned {3,4}, {5,6},
// {9,12} give spans_ {3,6}, {9,10} and pinned_before_ {0,4,6}.
FreeRows::FreeRows(std::uint32_t first, std::uint32_t last, std::vector<IndexSpan> pinned) : first_(first) {
    std::vector<IndexSpan> inside;
    for (const IndexSpan& span : pinned) {
        if (span.lo > span.hi || span.hi < first || span.lo > last) continue;
        inside.push_back({std::max(span.lo, first), std::min(span.hi, last)});
    }
    std::sort(inside.begin(), inside.end(), [](const IndexSpan& a, const IndexSpan& b) { return a.lo < b.lo; });
    for (const IndexSpan& span : inside) {
        // The sum is widened so that hi + 1 cannot wrap at the top of the uint32 range.
        if (!spans_.empty() && std::uint64_t{spans_.back().hi} + 1 >= span.lo) {
            spans_.back().hi = std::max(spans_.back().hi, span.hi);
        } else {
            spans_.push_back(span);
        }
    }
    pinned_before_.reserve(spans_.size() + 1);
    // back() is valid on the first pass because pinned_before_ starts as {0}.
    for (const IndexSpan& span : spans_) pinned_before_.push_back(pinned_before_.back() + (span.hi - span.lo + 1));
}

bool FreeRows::pinned(std::uint32_t row) const {
    const auto at = std::partition_point(spans_.begin(), spans_.end(), [&](const IndexSpan& s) { return s.hi < row; });
    return at != spans_.end() && at->lo <= row;
}

std::uint32_t FreeRows::rank(std::uint32_t row) const {
    const auto below = std::partition_point(spans_.begin(), spans_.end(), [&](const IndexSpan& s) { return s.hi < row; });
    // Subtracts the pinned rows of the spans wholly above row. In the example above, row 8 gives 8
    // - 1 - 4 = 3, counting rows 1, 2 and 7.
    return row - first_ - pinned_before_[static_cast<std::size_t>(below - spans_.begin())];
}

std::uint32_t FreeRows::nth(std::uint64_t n) const {
    // Span j lies above the wanted row when fewer than n + 1 free rows precede it.
    std::size_t lo = 0;
    std::size_t hi = spans_.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        // This is the number of free rows before span mid. In the example, n = 2 gives lo = 1, so
        // the result is 1 + 2 + 4 = 7.
        if (std::uint64_t{spans_[mid].lo} - first_ - pinned_before_[mid] <= n) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return static_cast<std::uint32_t>(first_ + n + pinned_before_[lo]);
}

}  // namespace vantrel
