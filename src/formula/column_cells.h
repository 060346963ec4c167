// The stored cells of a sheet's columns in row order, listed once for a whole recalculation pass, so that
// a long range is walked along its column rather than looked up position by position in the map.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/cell.h"
#include "records/cell_rect.h"
#include "types/hash_map.h"

namespace vantrel {

struct ColumnCell {
    std::uint32_t row;
    const Value* value;  // the value stored in the map, read as it stands when the range is read
};

// Offers the columns of one map to the range reads of this thread while it lives. The map must keep every
// stored cell where it is until then: values may change in place, but no cell is added or removed (so no
// pointer listed goes stale). A recalculation pass is such a time. Besides formula cells, the cells inside
// `changing` (which must outlive the scope) may change their values. Scopes nest, the innermost wins.
class ColumnCellsScope {
public:
    explicit ColumnCellsScope(const CellMap& cells, std::span<const CellRect> changing = {});
    ~ColumnCellsScope();
    ColumnCellsScope(const ColumnCellsScope&) = delete;
    ColumnCellsScope& operator=(const ColumnCellsScope&) = delete;

    std::optional<std::span<const ColumnCell>> column(const CellMap& cells, std::uint32_t col,
                                                      std::uint32_t first_row, std::uint32_t last_row);
    std::span<std::int8_t> memo(const CellMap& cells, std::uint32_t col, std::uint32_t first_row,
                                std::uint32_t last_row, std::string_view key);

private:
    struct Column {
        std::vector<ColumnCell> cells;
        bool sorted = false;
        bool has_formula = false;  // or a cell whose value may change with the formulas
    };
    using MemoKey = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::string>;
    static constexpr std::uint64_t kMemoBudget = std::uint64_t{64} << 20;  // bytes of every memo together

    const CellMap& cells_;
    std::span<const CellRect> changing_;
    ColumnCellsScope* outer_;
    std::uint64_t rows_asked_ = 0;
    bool listed_ = false;
    HashMap<std::uint32_t, Column> columns_;
    HashMap<MemoKey, std::vector<std::int8_t>> memos_;
    std::uint64_t memo_bytes_ = 0;
};

// The stored cells of column col from first_row to last_row in row order, when the innermost scope of this
// thread is over this very map; nothing otherwise. The columns are listed (every cell of the map at once)
// only when the rows asked for in the scope reach the map's cell count, so a pass that reads few cells
// through ranges never pays for the listing and one that reads many pays for it at most once.
std::optional<std::span<const ColumnCell>> scoped_column_cells(const CellMap& cells, std::uint32_t col,
                                                               std::uint32_t first_row, std::uint32_t last_row);

// A byte for each row from first_row to last_row of column col, kept under the caller's key for the rest of
// the innermost scope (0 until the caller stores a finding there), so that many formulas testing the same
// cells the same way test each cell once. Offered only where this scope lists the column and the column
// holds no formula, so that none of its values changes while the scope lives, and while every memo
// together stays within a budget; empty otherwise.
std::span<std::int8_t> scoped_column_memo(const CellMap& cells, std::uint32_t col, std::uint32_t first_row,
                                          std::uint32_t last_row, std::string_view key);

}  // namespace vantrel
