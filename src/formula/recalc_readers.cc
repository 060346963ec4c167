// The reverse index of what formulas read (formula/recalc_readers.h).
#include "formula/recalc_readers.h"

#include <algorithm>
#include <tuple>

namespace vantrel {

// Narrow reads become one entry per column, sorted, then flattened into spans_; column c's short
// spans run from column_starts_[2c] to [2c+1], its tall ones to [2c+2].
ReaderIndex::ReaderIndex(std::span<const FormulaReadRect> reads) {
    struct Listed {
        std::uint32_t col;
        bool tall;
        Span span;
    };
    std::vector<Listed> listed;
    for (const FormulaReadRect& read : reads) {
        const CellRect& rect = read.rect;
        if (rect.last_col - rect.first_col >= kNarrowColumns) {
            wide_.push_back(read);
            continue;
        }
        const bool tall = rect.last_row - rect.first_row >= kShortRows;
        // Walks the columns inclusively and breaks before incrementing, so a last_col at the
        // type's maximum never wraps.
        for (std::uint32_t col = rect.first_col;; ++col) {
            listed.push_back({col, tall, Span{rect.first_row, rect.last_row, read.reader}});
            if (col == rect.last_col) break;
        }
    }
    // Within a column, short spans sort before tall ones, each group by first_row, as
    // first_short_from's binary search requires.
    std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
        return std::tie(a.col, a.tall, a.span.first_row) < std::tie(b.col, b.tall, b.span.first_row);
    });
    spans_.reserve(listed.size());
    for (std::size_t k = 0; k < listed.size(); ++k) {
        if (k == 0 || listed[k].col != listed[k - 1].col) {
            columns_.push_back(listed[k].col);
            column_starts_.push_back(k);
            column_starts_.push_back(k);  // no tall span yet
        }
        // Each short entry moves the tall start past itself; short, short, tall in one column
        // gives starts 0 and 2.
        if (!listed[k].tall) column_starts_.back() = k + 1;
        spans_.push_back(listed[k].span);
    }
    // Closing end, so entry 2c+2 exists for the last column too.
    column_starts_.push_back(spans_.size());
}

std::size_t ReaderIndex::first_column_at_least(std::uint32_t col) const {
    return static_cast<std::size_t>(std::lower_bound(columns_.begin(), columns_.end(), col) - columns_.begin());
}

std::size_t ReaderIndex::first_short_from(std::size_t begin, std::size_t end, std::uint32_t row) const {
    const auto first = spans_.begin() + static_cast<std::ptrdiff_t>(begin);
    const auto last = spans_.begin() + static_cast<std::ptrdiff_t>(end);
    const auto found = std::lower_bound(first, last, row, [](const Span& span, std::uint32_t r) { return span.first_row < r; });
    // Returns an index into all of spans_, not relative to begin.
    return static_cast<std::size_t>(found - spans_.begin());
}

}  // namespace vantrel
