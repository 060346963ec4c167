// Joining runs of rows or columns into the fewest runs that cover the same numbers.
#include "records/spans.h"

#include <algorithm>

namespace vantrel {

std::vector<IndexSpan> merged_spans(std::span<const IndexSpan> spans) {
    std::vector<IndexSpan> sorted;
    for (const IndexSpan& span : spans) {
        if (span.lo <= span.hi) sorted.push_back(span);
    }
    std::sort(sorted.begin(), sorted.end(), [](const IndexSpan& a, const IndexSpan& b) { return a.lo < b.lo; });
    std::vector<IndexSpan> out;
    for (const IndexSpan& span : sorted) {
        if (!out.empty() && std::uint64_t{span.lo} <= std::uint64_t{out.back().hi} + 1) {
            out.back().hi = std::max(out.back().hi, span.hi);
        } else {
            out.push_back(span);
        }
    }
    return out;
}

}  // namespace vantrel
