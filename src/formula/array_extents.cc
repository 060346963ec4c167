// Array answers in their extents' cells. The cells are the map's own: an extent adds, overwrites and
// erases only cells without formulas, and during a pass only overwrites values in place.
#include "formula/array_extents.h"

#include <algorithm>
#include <utility>

#include "formula/recalc.h"

namespace vantrel {
namespace {

// Bounds are inclusive, so rectangles that share even one cell overlap, and rectangles that only
// lie side by side do not.
bool overlap(const CellRect& a, const CellRect& b) {
    return a.first_row <= b.last_row && b.first_row <= a.last_row && a.first_col <= b.last_col && b.first_col <= a.last_col;
}

// The element an answer of that size shows at (i, j) of its extent: a single value everywhere.
const Value& element_at(const Value& answer, std::uint32_t i, std::uint32_t j) {
    static const Value not_available(ErrorKind::NA);
    if (!answer.is(ValueTag::Array)) return answer;
    const Array& items = answer.array();
    // Unlike paired_element, nothing repeats here. A 2 × 2 answer read at (2, 0) gives #N/A.
    return i < items.rows() && j < items.cols ? items.at(i, j) : not_available;
}

// This is the value the anchor's own cell shows; an empty array shows #CALC!.
Value first_element(Value answer) {
    if (!answer.is(ValueTag::Array)) return answer;
    return answer.array().empty() ? Value(ErrorKind::Calc) : answer.array().front();
}

// Positions are visited row by row with the anchor at (0, 0), so callers that must leave the
// formula cell alone test pos == anchor.
template <typename Fn>
void for_each_position(CellPos anchor, ExtentSize size, Fn&& fn) {
    for (std::uint32_t i = 0; i < size.rows; ++i) {
        for (std::uint32_t j = 0; j < size.cols; ++j) fn(i, j, CellPos{anchor.row + i, anchor.col + j});
    }
}

// The product is taken in 64 bits so that a huge size cannot wrap to 0 or 1. A 1 × 1 size spans
// nothing, and neither does a size with a zero side.
bool spans_cells(ExtentSize size) { return std::uint64_t{size.rows} * size.cols > 1; }

bool same_shape_arrays(const Value& a, const Value& b, ExtentSize size) {
    return a.is(ValueTag::Array) && b.is(ValueTag::Array) && a.array().cols == size.cols && b.array().cols == size.cols &&
           a.array().rows() == size.rows && b.array().rows() == size.rows;
}

// a == b, with the numbers, what long answers mostly hold, compared without the variant's general visit.
bool same_element(const Value& a, const Value& b) {
    // Different tags count as a change even when the numbers are equal, so Integer 1 against Float
    // 1.0 is rewritten.
    if (a.tag() != b.tag()) return false;
    if (a.is(ValueTag::Float)) return a.number() == b.number();
    if (a.is(ValueTag::Integer)) return a.integer() == b.integer();
    return a == b;
}

}  // namespace

// An empty array gets the default size, the same as a single value.
ExtentSize answer_size(const Value& answer) {
    if (!answer.is(ValueTag::Array) || answer.array().empty()) return {};
    const Array& items = answer.array();
    return {static_cast<std::uint32_t>(items.rows()), items.cols};
}

Value short_answer_filler(const FormulaExpr& tree) {
    static constexpr std::pair<std::string_view, bool> kAnswers[] = {
        {"ISBLANK", false}, {"ISERR", false}, {"ISERROR", true},  {"ISLOGICAL", false},
        {"ISNA", true},     {"ISNONTEXT", true}, {"ISNUMBER", false}, {"ISTEXT", false},
    };
    const auto* call = tree.as<ExprCall>();
    // Only a one-argument call whose name matches a table entry exactly gets that entry's answer;
    // any other formula gets #N/A.
    if (call == nullptr || call->args.size() != 1) return Value(ErrorKind::NA);
    for (const auto& [name, answer] : kAnswers) {
        if (call->name == name) return Value(answer);
    }
    return Value(ErrorKind::NA);
}

Value fitted_to_ref(Value value, ExtentSize ref, const Value& short_filler) {
    if (!value.is(ValueTag::Array)) return value;
    const Array& items = value.array();
    const std::size_t rows = items.rows();
    const std::size_t cols = items.cols;
    // Example: a 1 × 3 answer on a 2 × 3 ref within kMostExtentCells has rows == 1, so rr stays 0
    // and the row is repeated. A 2 × 2 answer on a 3 × 3 ref gets the filler in its third row and
    // third column.
    if (rows == ref.rows && cols == ref.cols) return value;
    // A one-cell ref shows the first element alone.
    if (ref.rows == 1 && ref.cols == 1) return Value(items.front());
    const bool pad = std::uint64_t{ref.rows} * ref.cols <= kMostExtentCells;
    const std::size_t out_rows = pad ? ref.rows : std::min<std::size_t>(rows, ref.rows);
    const std::size_t out_cols = pad ? ref.cols : std::min<std::size_t>(cols, ref.cols);
    std::vector<Value> out;
    out.reserve(out_rows * out_cols);
    for (std::size_t r = 0; r < out_rows; ++r) {
        for (std::size_t c = 0; c < out_cols; ++c) {
            const std::size_t rr = rows == 1 ? 0 : r;
            const std::size_t cc = cols == 1 ? 0 : c;
            out.push_back(rr < rows && cc < cols ? items.at(rr, cc) : short_filler);
        }
    }
    // A one-element result is returned as the element itself, the way a single value is stored.
    if (out.size() == 1) return std::move(out.front());
    return Value(Array(std::move(out), static_cast<std::uint32_t>(out_cols)));
}

std::vector<CellRect> extent_rects(const AnswerExtents& extents) {
    std::vector<CellRect> rects;
    rects.reserve(extents.size());
    // Each rectangle starts at its anchor, so the anchor's formula cell is inside it.
    for (const auto& [anchor, extent] : extents) rects.push_back(extent.rect(anchor));
    return rects;
}

std::vector<std::pair<CellPos, ExtentSize>> extent_sizes(const AnswerExtents* extents) {
    std::vector<std::pair<CellPos, ExtentSize>> out;
    if (extents == nullptr) return out;
    out.reserve(extents->size());
    for (const auto& [anchor, extent] : *extents) out.emplace_back(anchor, ExtentSize{extent.rows, extent.cols});
    // Ordering by CellPos's comparison makes the result independent of the map's iteration order.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

void read_plan_arrays(RecalcPlan& plan, const ArrayFormulaMarks* array_formulas, const AnswerExtents* extents) {
    // fixed_extents and fills stay empty while no entry needs them. Once one does, they are sized
    // to every entry, with zeros for the others, so an empty vector means all zeros.
    plan.array_context.clear();
    plan.fixed_extents.clear();
    plan.fills.clear();
    plan.array_context.reserve(plan.entries.size());
    for (std::size_t i = 0; i < plan.entries.size(); ++i) {
        const ArrayFormulaMark* mark = nullptr;
        if (array_formulas != nullptr) {
            if (const auto found = array_formulas->find(plan.entries[i]); found != array_formulas->end()) mark = &found->second;
        }
        plan.array_context.push_back(mark != nullptr);
        // A mark that is not fixed only sets array context here; whether it fills cells is decided
        // from the extents below.
        if (mark == nullptr || !mark->fixed()) continue;
        const ExtentSize fixed = fixed_extent_size(*mark);
        plan.fixed_extents.resize(plan.entries.size(), ExtentSize{0, 0});
        plan.fixed_extents[i] = fixed;
        if (spans_cells(fixed)) {
            plan.fills.resize(plan.entries.size(), 0);
            plan.fills[i] = 1;
        }
    }
    if (extents == nullptr || array_formulas == nullptr) return;
    for (const auto& [anchor, extent] : *extents) {
        // The entries are searched by binary search, so they must be sorted. An extent fills cells
        // only while its anchor is both a plan entry and still marked as an array formula.
        const auto at = std::lower_bound(plan.entries.begin(), plan.entries.end(), anchor);
        if (at == plan.entries.end() || *at != anchor || !array_formulas->contains(anchor)) continue;
        plan.fills.resize(plan.entries.size(), 0);
        plan.fills[static_cast<std::size_t>(at - plan.entries.begin())] = 1;
    }
}

bool extent_has_room(const CellMap& cells, const AnswerExtents& extents, CellPos anchor, ExtentSize size) {
    // The sums are taken in 64 bits so that a large anchor plus size cannot wrap back into the
    // grid.
    if (std::uint64_t{anchor.row} + size.rows - 1 > kMaxRows || std::uint64_t{anchor.col} + size.cols - 1 > kMaxCols) {
        return false;
    }
    const CellRect rect{anchor.row, anchor.col, anchor.row + size.rows - 1, anchor.col + size.cols - 1};
    const AnswerExtent* own = nullptr;
    // The anchor's own extent is remembered rather than refused, because its former cells may lie
    // under the new size. Any other extent that meets the rectangle blocks it, whatever its cells
    // hold.
    for (const auto& [other, extent] : extents) {
        if (other == anchor) {
            own = &extent;
        } else if (overlap(rect, extent.rect(other))) {
            return false;
        }
    }
    bool room = true;
    for_each_position(anchor, size, [&](std::uint32_t, std::uint32_t, CellPos pos) {
        // The anchor's cell holds the formula, and the cells the anchor's extent owns hold its
        // former elements; both will be overwritten, so neither blocks.
        if (!room || pos == anchor || (own != nullptr && own->owns(anchor, pos))) return;
        const auto found = cells.find(pos);
        // A cell that exists with no formula and an Empty value counts as room.
        room = found == cells.end() || (!found->second.has_formula() && found->second.value.is_empty());
    });
    return room;
}

void clear_array_extent(CellMap& cells, AnswerExtents& extents, CellPos anchor) {
    const auto found = extents.find(anchor);
    if (found == extents.end()) return;
    const AnswerExtent& extent = found->second;
    for_each_position(anchor, ExtentSize{extent.rows, extent.cols}, [&](std::uint32_t, std::uint32_t, CellPos pos) {
        if (!extent.owns(anchor, pos)) return;
        // A cell holding a formula is kept even inside the extent; only its plain values go.
        if (const auto cell = cells.find(pos); cell != cells.end() && !cell->second.has_formula()) cells.erase(cell);
    });
    extents.erase(found);
}

void store_array_answer(CellMap& cells, AnswerExtents& extents, CellPos anchor, Value answer,
                        std::optional<ExtentSize> fixed) {
    // An element a blank cell gave shows 0 where the array fills cells, as a reference to the cell reads it.
    if (answer.is(ValueTag::Array)) {
        for (Value& element : static_cast<std::vector<Value>&>(*std::get<Box<Array>>(answer))) {
            // Blanks become 0 before anything is stored, so both the cells and the kept answer
            // hold 0.
            if (element.is_empty()) element = Value(std::int64_t{0});
        }
    }
    // Once the anchor no longer holds a formula, its extent is cleared and the answer dropped.
    if (const auto cell = cells.find(anchor); cell == cells.end() || !cell->second.has_formula()) {
        clear_array_extent(cells, extents, anchor);
        return;
    }
    const ExtentSize size = fixed ? *fixed : answer_size(answer);
    bool spans = spans_cells(size);
    // Only a dynamic answer is checked for room. A fixed one fills its ref whatever the cells
    // hold, though never over a formula cell.
    if (spans && !fixed && !extent_has_room(cells, extents, anchor, size)) {
        answer = Value(ErrorKind::Spill);
        spans = false;
    }
    // The cells the former extent leaves; those it keeps are overwritten below, but for the elements
    // that stay as they were where it kept every cell as it filled it.
    Value former;
    bool same_cells = false;
    if (const auto before = extents.find(anchor); before != extents.end()) {
        const AnswerExtent& extent = before->second;
        for_each_position(anchor, ExtentSize{extent.rows, extent.cols}, [&](std::uint32_t i, std::uint32_t j, CellPos pos) {
            // Cells inside the new extent are skipped because they are overwritten below. When the
            // new answer spans nothing, every cell the former extent owned is cleared.
            if (spans && i < size.rows && j < size.cols) return;
            if (!extent.owns(anchor, pos)) return;
            if (const auto cell = cells.find(pos); cell != cells.end() && !cell->second.has_formula()) cells.erase(cell);
        });
        // A single value repeated over a fixed extent is not compared: the formula's cell may show the new one.
        same_cells = spans && !extent.emptied && ExtentSize{extent.rows, extent.cols} == size && extent.answer.is(ValueTag::Array);
        if (same_cells) former = std::move(before->second.answer);
        extents.erase(before);
    }
    if (spans) {
        for_each_position(anchor, size, [&](std::uint32_t i, std::uint32_t j, CellPos pos) {
            if (pos == anchor) return;
            const Value& element = element_at(answer, i, j);
            // With the same cells, only the changed elements are written: a 1000 × 1 answer with
            // one new element writes one cell.
            if (same_cells && element_at(former, i, j) == element) return;
            // try_emplace adds a missing cell, which then takes the element. A cell already there
            // keeps its formula, if it has one.
            const auto [cell, added] = cells.try_emplace(pos);
            if (added || !cell->second.has_formula()) cell->second.value = element;
        });
    }
    // first_element is taken before the answer is moved into the record.
    Value first = first_element(answer);
    if (spans) {
        AnswerExtent extent;
        extent.rows = size.rows;
        extent.cols = size.cols;
        extent.fixed = fixed.has_value();
        // Only an array answer is kept. A single value over a fixed extent leaves the record's
        // answer Empty, which is why later comparisons and held() pass it over.
        if (answer.is(ValueTag::Array)) extent.answer = std::move(answer);
        extents.insert_or_assign(anchor, std::move(extent));
    }
    // Looked up again: the cells added may have moved every cell of the map.
    cells.find(anchor)->second.value = std::move(first);
}

void ArrayAnswers::set_aside(CellPos anchor, Value answer, std::optional<ExtentSize> fixed, Value& own) {
    // The anchor shows the first element at once; its cells change only in finish.
    own = first_element(answer);
    set_aside_.push_back(SetAside{anchor, std::move(answer), fixed});
}

void ArrayAnswers::store(CellPos anchor, Value answer, std::optional<ExtentSize> fixed, Value& own) {
    const ExtentSize size = fixed ? *fixed : answer_size(answer);
    const auto found = extents_.find(anchor);
    if (found == extents_.end()) {
        // Without an extent, a one-cell answer is simply the anchor's value. Any other answer is
        // set aside, since it may need cells added.
        if (!spans_cells(size)) {
            own = std::move(answer);
        } else if (!fixed && !extent_has_room(cells_, extents_, anchor, size)) {
            own = Value(ErrorKind::Spill);  // as it was blocked before: nothing of the sheet changes
        } else {
            set_aside(anchor, std::move(answer), fixed, own);
        }
        return;
    }
    AnswerExtent& extent = found->second;
    // When the size changes or the answer no longer spans, it is set aside, and the record stays
    // as it was until finish.
    if (!spans_cells(size) || ExtentSize{extent.rows, extent.cols} != size) {
        set_aside(anchor, std::move(answer), fixed, own);
        return;
    }
    // The cells hold the former answer's elements: only those that changed are written. A single value
    // stands in every cell, as the formula's own cell shows it.
    const Value& former = extent.answer.is(ValueTag::Array) ? extent.answer : own;
    bool in_place = true;
    const auto write = [&](CellPos pos, const Value& element) {
        if (!in_place || pos == anchor) return;
        const auto cell = cells_.find(pos);
        if (cell == cells_.end()) {
            in_place = false;  // a cell to add: not while the pass holds pointers into the map
            return;
        }
        if (!cell->second.has_formula()) cell->second.value = element;
    };
    // This path needs both answers to be arrays of exactly this size. An emptied extent is not
    // trusted to hold its former answer, so the loop below writes every cell.
    if (!extent.emptied && same_shape_arrays(former, answer, size)) {
        // Element by element along both answers, the usual case of a long array recalculated.
        const Array& before = former.array();
        const Array& after = answer.array();
        for (std::size_t k = 0; k < after.size() && in_place; ++k) {
            if (!same_element(before[k], after[k])) {
                // k counts row by row, so with 3 columns, k = 7 is row 2, column 1 from the
                // anchor.
                write(CellPos{anchor.row + static_cast<std::uint32_t>(k / size.cols),
                              anchor.col + static_cast<std::uint32_t>(k % size.cols)}, after[k]);
            }
        }
    } else {
        for_each_position(anchor, size, [&](std::uint32_t i, std::uint32_t j, CellPos pos) {
            const Value& element = element_at(answer, i, j);
            if (extent.emptied || !(element_at(former, i, j) == element)) write(pos, element);
        });
    }
    if (!in_place) {
        extent.emptied = true;  // some cells hold the new elements already, some neither
        // The record keeps emptied set until finish stores the answer and replaces the record.
        set_aside(anchor, std::move(answer), fixed, own);
        return;
    }
    // The cells now hold the new answer, so later passes may compare against it and held() may
    // read it again.
    extent.emptied = false;
    own = first_element(answer);
    // A single value leaves the record Empty, and the next store compares against the anchor's own
    // value instead.
    extent.answer = answer.is(ValueTag::Array) ? std::move(answer) : Value();
}

namespace {

// One innermost scope per thread. The initial-exec model makes each range read's access to this
// pointer cheap.
[[gnu::tls_model("initial-exec")]] thread_local const ExtentAnswersScope* innermost_answers = nullptr;

// Below this many cells a range is read cell by cell: looking for its extent would cost more.
constexpr std::uint64_t kLeastHeldCells = 256;

}  // namespace

ExtentAnswersScope::ExtentAnswersScope(const CellMap& cells, const AnswerExtents* extents)
    : cells_(cells), outer_(innermost_answers) {
    if (extents != nullptr) {
        for (const auto& [anchor, extent] : *extents) {
            // Pointers into the extents map are kept, so the map must not gain or lose records
            // while the scope lives.
            if (extent.answer.is(ValueTag::Array)) entries_.push_back({extent.rect(anchor), anchor, &extent});
        }
    }
    innermost_answers = this;
}

ExtentAnswersScope::~ExtentAnswersScope() { innermost_answers = outer_; }

std::optional<ExtentAnswersScope::Held> ExtentAnswersScope::held(const CellMap& cells, const CellRect& rect) const {
    // Reads of any other map get nothing; maps are told apart by address.
    if (&cells != &cells_) return std::nullopt;
    // The first extent that wholly contains rect answers; a rect that crosses an extent's edge is
    // read cell by cell.
    for (const Entry& entry : entries_) {
        const CellRect& r = entry.rect;
        if (rect.first_row < r.first_row || rect.last_row > r.last_row || rect.first_col < r.first_col ||
            rect.last_col > r.last_col) {
            continue;
        }
        // The answer is read as it stands: replaced in place along with the cells during the pass.
        if (entry.extent->emptied || !entry.extent->answer.is(ValueTag::Array)) return std::nullopt;
        return Held{&entry.extent->answer.array(), entry.anchor};
    }
    return std::nullopt;
}

std::optional<ExtentAnswersScope::Held> scoped_extent_answer(const CellMap& cells, const CellRect& rect) {
    if (innermost_answers == nullptr) return std::nullopt;
    const std::uint64_t size = (std::uint64_t{rect.last_row} - rect.first_row + 1) * (std::uint64_t{rect.last_col} - rect.first_col + 1);
    // Example: a 16 × 16 rect of 256 cells is looked up, while a 255-cell rect is read cell by
    // cell.
    if (size < kLeastHeldCells) return std::nullopt;
    return innermost_answers->held(cells, rect);
}

bool ArrayAnswers::finish() {
    // Answers are stored in the order they were set aside; store_array_answer may add cells, which
    // is why it waits until the pass is over.
    for (SetAside& item : set_aside_) store_array_answer(cells_, extents_, item.anchor, std::move(item.answer), item.fixed);
    const bool any = !set_aside_.empty();
    set_aside_.clear();
    return any;
}

}  // namespace vantrel
