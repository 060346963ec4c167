// Flat columns of numbers for a pass, each laid out from the map the second time it is asked for.
#include "formula/column_numbers.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "formula/dispatch.h"

namespace vantrel {
namespace {

// The innermost live scope of this thread; scopes must end in the reverse order of their start.
[[gnu::tls_model("initial-exec")]] thread_local ColumnNumbersScope* innermost = nullptr;

// A column spread this much wider than the cells it stores is left to the cell-by-cell walk.
constexpr std::uint64_t kMostSpreadPerCell = 4;

}  // namespace

ColumnNumbersScope::ColumnNumbersScope(const CellMap& cells) : cells_(cells), outer_(innermost) { innermost = this; }

ColumnNumbersScope::~ColumnNumbersScope() { innermost = outer_; }

const ColumnNumbersScope::Column* ColumnNumbersScope::column(const CellMap& cells, std::uint32_t col) {
    if (&cells != &cells_) return nullptr;
    Entry& entry = columns_[col];
    // asked stops at 2, so lay_out runs once per column: the first ask gives null, the second lays
    // it out, and later asks return that same result, null included.
    if (entry.asked < 2 && ++entry.asked == 2) entry.column = lay_out(col);
    return entry.column.get();
}

std::unique_ptr<ColumnNumbersScope::Column> ColumnNumbersScope::lay_out(std::uint32_t col) {
    // Two walks over the map, its extent and then its values: no listing of other columns, no sort.
    if (cells_walked_ + 2 * std::uint64_t{cells_.size()} > kWalkBudget) return nullptr;
    cells_walked_ += 2 * std::uint64_t{cells_.size()};
    std::uint32_t first_row = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t last_row = 0;
    std::uint64_t stored = 0;
    for (const auto& [pos, cell] : cells_) {
        if (pos.col != col) continue;
        // A formula anywhere in the column rules it out, since its values may change during the
        // pass.
        if (cell.has_formula()) return nullptr;
        first_row = std::min(first_row, pos.row);
        last_row = std::max(last_row, pos.row);
        ++stored;
    }
    if (stored == 0) return nullptr;
    const std::uint64_t rows = std::uint64_t{last_row} - first_row + 1;
    // At most four rows per stored cell plus 1024: 10 cells allow a spread of 1064 rows. The row
    // budget caps every column together.
    if (rows > kMostSpreadPerCell * stored + 1024 || rows_laid_out_ + rows > kRowBudget) return nullptr;
    rows_laid_out_ += rows;
    auto column = std::make_unique<Column>();
    column->first_row = first_row;
    column->numbers.assign(rows, 0.0);
    // One more entry than rows makes these prefix sums: counted[k] is the numbers in rows before
    // first_row + k.
    column->counted.assign(rows + 1, 0);
    column->stopping.assign(rows + 1, 0);
    std::vector<std::uint8_t> counts(rows, 0);
    std::vector<std::uint8_t> stops(rows, 0);
    for (const auto& [pos, cell] : cells_) {
        if (pos.col != col) continue;
        const std::size_t k = pos.row - first_row;
        const Value& value = cell.value;
        switch (value.tag()) {
            case ValueTag::Integer: column->numbers[k] = static_cast<double>(value.integer()); break;
            case ValueTag::Float: column->numbers[k] = value.number(); break;
            case ValueTag::Date: column->numbers[k] = static_cast<double>(value.date()); break;
            // An error stays 0 and uncounted but marks the row as stopping; text, booleans and
            // blanks stay 0 and uncounted.
            case ValueTag::Error: stops[k] = 1; continue;
            default: continue;
        }
        counts[k] = 1;
        // A NaN counts as a number but is stored as 0 and marks the row as stopping.
        if (std::isnan(column->numbers[k])) {
            column->numbers[k] = 0.0;
            stops[k] = 1;
        }
    }
    for (std::size_t k = 0; k < rows; ++k) {
        column->counted[k + 1] = column->counted[k] + counts[k];
        column->stopping[k + 1] = column->stopping[k] + stops[k];
    }
    return column;
}

std::optional<RangeNumbers> scoped_range_numbers(const FormulaExpr& expr, const CellMap& cells) {
    const auto* range = expr.as<ExprRange>();
    if (range == nullptr || range->sheet || innermost == nullptr) return std::nullopt;
    const CellRect rect = range_rect(*range);
    // Only a range on a single column is served.
    if (rect.first_col != rect.last_col) return std::nullopt;
    const ColumnNumbersScope::Column* column = innermost->column(cells, rect.first_col);
    if (column == nullptr) return std::nullopt;
    // The rows of the range that the column spans; the others hold nothing.
    const std::uint64_t end_row = std::uint64_t{column->first_row} + column->numbers.size();
    const std::uint64_t first = std::max<std::uint64_t>(rect.first_row, column->first_row);
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{rect.last_row} + 1, end_row);
    // No overlap means no stored cell: no numbers, a count of 0 and no stop.
    if (first >= end) return RangeNumbers{};
    const std::size_t lo = first - column->first_row;
    const std::size_t hi = end - column->first_row;
    // Differences of the prefix sums give the count in rows [lo, hi) and whether any error or NaN
    // lies there.
    return RangeNumbers{std::span<const double>(column->numbers).subspan(lo, hi - lo),
                        column->counted[hi] - column->counted[lo], column->stopping[hi] != column->stopping[lo]};
}

}  // namespace vantrel
