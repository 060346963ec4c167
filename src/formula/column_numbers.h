// The numbers of a sheet's columns laid out flat for a recalculation pass, so that the sliding SUM, AVERAGE
// and COUNT windows of a column of formulas add plain doubles instead of converting cell after cell.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "formula/expr.h"
#include "records/cell.h"
#include "records/cell_rect.h"
#include "types/hash_map.h"

namespace vantrel {

// What a one-column range holds, read from a column's flat numbers: its numbers in row order with 0 in
// place of every other cell, how many numbers (Integer, Float, Date) it holds, and whether it holds an error
// value or a NaN, which SUM and AVERAGE answer with.
struct RangeNumbers {
    std::span<const double> numbers;
    std::uint64_t count = 0;
    bool stops = false;
};

// Offers flat columns to the functions of this thread while it lives, over one map whose cells stay where
// they are; only a column holding no formula and crossing none of the rectangles `changing` (which must
// outlive the scope) is laid out, whose values no formula of the pass changes. A column is laid out the
// second time it is asked for. Scopes nest, the innermost wins.
class ColumnNumbersScope {
public:
    explicit ColumnNumbersScope(const CellMap& cells, std::span<const CellRect> changing = {});
    ~ColumnNumbersScope();
    ColumnNumbersScope(const ColumnNumbersScope&) = delete;
    ColumnNumbersScope& operator=(const ColumnNumbersScope&) = delete;

    struct Column {
        std::uint32_t first_row = 0;
        std::vector<double> numbers;          // row first_row + k at k
        std::vector<std::uint32_t> counted;   // numbers before row first_row + k at k, one more entry at the end
        std::vector<std::uint32_t> stopping;  // errors and NaNs the same way
    };
    const Column* column(const CellMap& cells, std::uint32_t col);

private:
    struct Entry {
        int asked = 0;  // the column is laid out (or found unusable) on the second ask
        std::unique_ptr<Column> column;
    };
    std::unique_ptr<Column> lay_out(std::uint32_t col);
    static constexpr std::uint64_t kRowBudget = std::uint64_t{16} << 20;  // rows of every column together
    // Cells walked to lay columns out: each column walks the map twice, so a sheet of many columns laid
    // out stops paying for it here and is read cell by cell.
    static constexpr std::uint64_t kWalkBudget = std::uint64_t{64} << 20;

    const CellMap& cells_;
    std::span<const CellRect> changing_;
    ColumnNumbersScope* outer_;
    HashMap<std::uint32_t, Entry> columns_;
    std::uint64_t rows_laid_out_ = 0;
    std::uint64_t cells_walked_ = 0;
};

// The numbers of the range, when expr is a range written on one column (no sheet prefix) and the innermost
// scope of this thread is over this very map and has the column laid out; nothing otherwise.
std::optional<RangeNumbers> scoped_range_numbers(const FormulaExpr& expr, const CellMap& cells);

}  // namespace vantrel
