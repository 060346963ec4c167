// Array answers in the cells of their extents: filling, clearing and finding room for an extent, at any
// time and, for the answers whose extent stands as it stood, during a recalculation pass. Never writes a
// cell holding a formula other than through the anchor's own value.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "formula/expr.h"
#include "records/array_extent.h"
#include "records/array_formula.h"
#include "records/cell.h"
#include "records/cell_rect.h"
#include "types/value.h"

namespace vantrel {

struct RecalcPlan;

// The rows and columns an answer takes: an array's, 1 x 1 for any other value.
ExtentSize answer_size(const Value& answer);

// A fixed array formula shows its answer over its ref, as Excel does: cut to the ref, a single row or
// column repeated across it, `short` where the answer runs short. A single value stays one (it stands in
// every cell). Past kMostExtentCells cells the answer is only cut.
Value fitted_to_ref(Value value, ExtentSize ref, const Value& short_filler);

// What a fixed array formula shows where its answer runs short: #N/A, the value of a range past its end,
// or, where the formula is an IS function of such a range, that function's answer for #N/A (FALSE for
// ISNUMBER, TRUE for ISNA), as Excel gives it.
Value short_answer_filler(const FormulaExpr& tree);

// The rectangles of the extents, anchors included: the cells whose values a recalculation pass changes
// besides its formula cells.
std::vector<CellRect> extent_rects(const AnswerExtents& extents);

// The size of each extent by anchor, in row-major order of the anchors: what a recalculation plan's order
// is made for (formula/recalc.h).
std::vector<std::pair<CellPos, ExtentSize>> extent_sizes(const AnswerExtents* extents);

// The plan's array facts about each entry as the marks and extents now stand: which are evaluated in
// array context, the fixed extents, and which fill cells beyond their own.
void read_plan_arrays(RecalcPlan& plan, const ArrayFormulaMarks* array_formulas, const AnswerExtents* extents);

// Whether a dynamic answer of `size` at anchor has room: every cell it would take lies in the grid, holds
// no formula and no value (Empty counts as none) unless it is the anchor's own extent's, and belongs to no
// other extent.
bool extent_has_room(const CellMap& cells, const AnswerExtents& extents, CellPos anchor, ExtentSize size);

// Stores an answer of the array formula at anchor, whose cell holds the formula, as Excel shows it: the
// first element in the anchor's cell, each other element in its cell of the extent. A dynamic answer
// (fixed: none) takes the extent of its size where it has room, else the anchor shows #SPILL! and fills
// nothing; a fixed one (its ref's size) fills that ref, fitted to it already (fitted_to_ref). The cells
// of the former extent that the new one leaves are cleared.
void store_array_answer(CellMap& cells, AnswerExtents& extents, CellPos anchor, Value answer,
                        std::optional<ExtentSize> fixed);

// Clears the extent of the array formula at anchor, if it has one: its own cells are erased (the anchor's
// cell is left as it is) and its record goes.
void clear_array_extent(CellMap& cells, AnswerExtents& extents, CellPos anchor);

// Offers the answers of one map's extents to the range reads of this thread while it lives: a
// recalculation pass, during which each extent's cells hold its answer unless `emptied` says otherwise
// (an answer set aside is written into them, and into its record, only after the pass). A long range
// inside one extent is read from the answer, in order, rather than cell by cell. Scopes nest, the
// innermost wins.
class ExtentAnswersScope {
public:
    ExtentAnswersScope(const CellMap& cells, const AnswerExtents* extents);
    ~ExtentAnswersScope();
    ExtentAnswersScope(const ExtentAnswersScope&) = delete;
    ExtentAnswersScope& operator=(const ExtentAnswersScope&) = delete;

    struct Held {
        const Array* answer;
        CellPos anchor;
    };
    std::optional<Held> held(const CellMap& cells, const CellRect& rect) const;

private:
    struct Entry {
        CellRect rect;
        CellPos anchor;
        const AnswerExtent* extent;
    };
    const CellMap& cells_;
    std::vector<Entry> entries_;
    const ExtentAnswersScope* outer_;
};

// Where rect, of some hundreds of cells at least, lies inside one extent of the innermost scope over this
// map whose cells hold its answer: that answer and its anchor, each cell of rect holding the element at its
// offset from the anchor (Empty: no value); nothing otherwise.
std::optional<ExtentAnswersScope::Held> scoped_extent_answer(const CellMap& cells, const CellRect& rect);

// The array answers of one recalculation pass, during which no cell may come or go. An answer whose extent
// stands as it stood is written into its cells at once; any other is shown provisionally by its first
// element and set aside for finish, after the pass.
class ArrayAnswers {
public:
    ArrayAnswers(CellMap& cells, AnswerExtents& extents) : cells_(cells), extents_(extents) {}

    // `own` is the anchor's stored value.
    void store(CellPos anchor, Value answer, std::optional<ExtentSize> fixed, Value& own);
    // Stores the answers set aside (store_array_answer), once no pointer into the cells is held; whether
    // there were any, so that the readers of the cells they changed are evaluated again.
    bool finish();

private:
    struct SetAside {
        CellPos anchor;
        Value answer;
        std::optional<ExtentSize> fixed;
    };
    void set_aside(CellPos anchor, Value answer, std::optional<ExtentSize> fixed, Value& own);

    CellMap& cells_;
    AnswerExtents& extents_;
    std::vector<SetAside> set_aside_;
};

}  // namespace vantrel
