// The stored cells of a sheet's columns in row order, listed once for a whole recalculation pass, so that
// a long range is walked along its column rather than looked up position by position in the map.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "records/cell.h"

namespace vantrel {

struct ColumnCell {
    std::uint32_t row;
    const Value* value;  // the value stored in the map, read as it stands when the range is read
};

// Offers the columns of one map to the range reads of this thread while it lives. The map must keep every
// stored cell where it is until then: values may change in place, but no cell is added or removed (so no
// pointer listed goes stale). A recalculation pass is such a time. Scopes nest, the innermost wins.
class ColumnCellsScope {
public:
    explicit ColumnCellsScope(const CellMap& cells);
    ~ColumnCellsScope();
    ColumnCellsScope(const ColumnCellsScope&) = delete;
    ColumnCellsScope& operator=(const ColumnCellsScope&) = delete;

    std::optional<std::span<const ColumnCell>> column(const CellMap& cells, std::uint32_t col,
                                                      std::uint32_t first_row, std::uint32_t last_row);

private:
    struct Column {
        std::vector<ColumnCell> cells;
        bool sorted = false;
    };
    const CellMap& cells_;
    ColumnCellsScope* outer_;
    std::uint64_t rows_asked_ = 0;
    bool listed_ = false;
    absl::flat_hash_map<std::uint32_t, Column> columns_;
};

// The stored cells of column col from first_row to last_row in row order, when the innermost scope of this
// thread is over this very map; nothing otherwise. The columns are listed (every cell of the map at once)
// only when the rows asked for in the scope reach the map's cell count, so a pass that reads few cells
// through ranges never pays for the listing and one that reads many pays for it at most once.
std::optional<std::span<const ColumnCell>> scoped_column_cells(const CellMap& cells, std::uint32_t col,
                                                               std::uint32_t first_row, std::uint32_t last_row);

}  // namespace vantrel
