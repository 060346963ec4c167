// Hidden-row questions answered by binary search over spans sorted and merged once per scope.
#include "formula/row_visibility.h"

#include <algorithm>

namespace vantrel {
namespace {

// The innermost scope of this thread; each scope keeps the one it displaced in outer_ and restores
// it when destroyed, so scopes must end in reverse order of creation.
[[gnu::tls_model("initial-exec")]] thread_local RowVisibilityScope* innermost = nullptr;

// Needs spans sorted by lo and disjoint: only the last span starting at or before the row can hold
// it. With [2,4],[7,9], row 8 finds [7,9] and is covered; row 5 finds [2,4] and is not.
bool covered(const std::vector<IndexSpan>& spans, std::uint32_t row) {
    const auto after = std::upper_bound(spans.begin(), spans.end(), row,
                                        [](std::uint32_t r, const IndexSpan& span) { return r < span.lo; });
    return after != spans.begin() && row <= std::prev(after)->hi;
}

// Only the innermost scope is asked, and only when it was made over this very map object.
RowVisibilityScope* scope_over(const CellMap& cells) {
    return innermost != nullptr && &innermost->cells() == &cells ? innermost : nullptr;
}

}  // namespace

RowVisibilityScope::RowVisibilityScope(const CellMap& cells, std::span<const IndexSpan> hidden,
                                       std::vector<IndexSpan> filtered)
    : cells_(cells), outer_(innermost), hidden_spans_(hidden), filtered_(merged_spans(filtered)) {
    innermost = this;
}

RowVisibilityScope::~RowVisibilityScope() { innermost = outer_; }

bool RowVisibilityScope::any_hidden() const {
    // A span with lo above hi holds no row.
    return std::any_of(hidden_spans_.begin(), hidden_spans_.end(), [](const IndexSpan& s) { return s.lo <= s.hi; });
}

RowState RowVisibilityScope::state(std::uint32_t row) {
    // Merged at the first question only; any_hidden reads the raw spans instead.
    if (!merged_) {
        hidden_ = merged_spans(hidden_spans_);
        merged_ = true;
    }
    if (!covered(hidden_, row)) return RowState::Shown;
    return covered(filtered_, row) ? RowState::Filtered : RowState::Hidden;
}

RowState scoped_row_state(const CellMap& cells, std::uint32_t row) {
    RowVisibilityScope* scope = scope_over(cells);
    return scope == nullptr ? RowState::Shown : scope->state(row);
}

bool scoped_rows_hidden(const CellMap& cells) {
    const RowVisibilityScope* scope = scope_over(cells);
    return scope != nullptr && scope->any_hidden();
}

}  // namespace vantrel
