// Which formulas of a sheet read a given rectangle of cells: the reverse of the cells each one reads, for a
// pass that recalculates only what some writes affect. Plain data over rectangles; it never reads a cell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "records/cell_rect.h"

namespace vantrel {

// One read of one formula: the rectangle of cells and the formula's number.
struct FormulaReadRect {
    CellRect rect;
    std::uint32_t reader;
};

// The reads, indexed by column: a rectangle a few columns wide is listed under each of them, sorted by
// first row, a short one apart from a tall one so that a lookup steps over no more than a few rows of
// short ones; a wider rectangle is listed once and checked at every lookup.
class ReaderIndex {
public:
    explicit ReaderIndex(std::span<const FormulaReadRect> reads);

    // Calls visit(reader) for every read that shares a cell with rect, a reader possibly more than once.
    template <typename Visit>
    void for_each_reader(const CellRect& rect, Visit&& visit) const {
        const std::uint32_t lowest = rect.first_row > kShortRows ? rect.first_row - kShortRows : 0;
        for (std::size_t c = first_column_at_least(rect.first_col); c < columns_.size() && columns_[c] <= rect.last_col; ++c) {
            const std::size_t tall = column_starts_[2 * c + 1];
            std::size_t k = first_short_from(column_starts_[2 * c], tall, lowest);
            for (; k < tall && spans_[k].first_row <= rect.last_row; ++k) {
                if (spans_[k].last_row >= rect.first_row) visit(spans_[k].reader);
            }
            for (k = tall; k < column_starts_[2 * c + 2]; ++k) {
                if (spans_[k].first_row <= rect.last_row && spans_[k].last_row >= rect.first_row) visit(spans_[k].reader);
            }
        }
        for (const FormulaReadRect& read : wide_) {
            if (read.rect.first_row <= rect.last_row && rect.first_row <= read.rect.last_row &&
                read.rect.first_col <= rect.last_col && rect.first_col <= read.rect.last_col) {
                visit(read.reader);
            }
        }
    }

private:
    static constexpr std::uint32_t kShortRows = 64;     // a short read spans at most this many rows
    static constexpr std::uint32_t kNarrowColumns = 16;  // a read listed by column spans at most this many

    struct Span {
        std::uint32_t first_row;
        std::uint32_t last_row;
        std::uint32_t reader;
    };

    std::vector<std::uint32_t> columns_;     // ascending, each holding at least one read
    std::vector<std::size_t> column_starts_;  // per column, where its short and its tall spans start; then the end
    std::vector<Span> spans_;
    std::vector<FormulaReadRect> wide_;

    std::size_t first_column_at_least(std::uint32_t col) const;
    std::size_t first_short_from(std::size_t begin, std::size_t end, std::uint32_t row) const;
};

}  // namespace vantrel
