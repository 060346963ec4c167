// The rows of a band that a sort fills, in order: the band's rows less those that stay where they are
// (hidden rows, a table's header and totals rows). Plain data with its lookups; knows nothing of cells.
#pragma once

#include <cstdint>
#include <vector>

#include "records/spans.h"

namespace vantrel {

// Invariants: spans_ lie inside first..last, ascending and apart (no two touch); pinned_before_[j] counts
// the rows of spans_[0..j), one entry past the last.
class FreeRows {
public:
    FreeRows() = default;
    // `pinned` in any order, overlapping or reaching outside the band; a span with hi < lo pins nothing.
    FreeRows(std::uint32_t first, std::uint32_t last, std::vector<IndexSpan> pinned);

    bool any_pinned() const { return !spans_.empty(); }
    bool pinned(std::uint32_t row) const;
    // How many free rows of the band lie above `row`.
    std::uint32_t rank(std::uint32_t row) const;
    // The free row with `n` free rows above it; n must be below the number of free rows.
    std::uint32_t nth(std::uint64_t n) const;

    friend bool operator==(const FreeRows&, const FreeRows&) = default;

private:
    std::uint32_t first_ = 0;
    std::vector<IndexSpan> spans_;
    std::vector<std::uint32_t> pinned_before_{0};
};

}  // namespace vantrel
