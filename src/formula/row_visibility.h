// Which rows of the sheet under evaluation are hidden, and which of those a filter hides: what SUBTOTAL
// and AGGREGATE leave out. The workbook model knows the rows; it offers them to the formulas it evaluates
// through a scope, since a formula sees only its sheet's cells.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "records/cell.h"
#include "records/spans.h"

namespace vantrel {

enum class RowState : std::uint8_t { Shown, Hidden, Filtered };

// Offers the hidden rows of one map's sheet to the evaluations of this thread while it lives: `hidden`
// the sheet's hidden-row spans as kept (in any order, overlapping or not), `filtered` the row spans where
// a filter is in force, so that a hidden row there is one the filter hides. Both must outlive the scope.
// Scopes nest, the innermost wins.
class RowVisibilityScope {
public:
    RowVisibilityScope(const CellMap& cells, std::span<const IndexSpan> hidden, std::vector<IndexSpan> filtered);
    ~RowVisibilityScope();
    RowVisibilityScope(const RowVisibilityScope&) = delete;
    RowVisibilityScope& operator=(const RowVisibilityScope&) = delete;

    const CellMap& cells() const { return cells_; }
    bool any_hidden() const;
    RowState state(std::uint32_t row);

private:
    const CellMap& cells_;
    RowVisibilityScope* outer_;
    std::span<const IndexSpan> hidden_spans_;
    std::vector<IndexSpan> filtered_;
    // The hidden spans sorted and merged, made at the first question, since most passes ask none.
    std::vector<IndexSpan> hidden_;
    bool merged_ = false;
};

// The row's state in the innermost scope of this thread when that scope is over this very map; Shown
// otherwise (a sheet evaluated with no scope has no hidden rows to know of).
RowState scoped_row_state(const CellMap& cells, std::uint32_t row);

// Whether the innermost scope of this thread over this map knows of any hidden row at all.
bool scoped_rows_hidden(const CellMap& cells);

}  // namespace vantrel
