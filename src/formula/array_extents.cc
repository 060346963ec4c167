// Array answers in their extents' cells. The cells are the map's own: an extent adds, overwrites and
// erases only cells without formulas, and during a pass only overwrites values in place.
#include "formula/array_extents.h"

#include <algorithm>
#include <utility>

namespace vantrel {
namespace {

bool overlap(const CellRect& a, const CellRect& b) {
    return a.first_row <= b.last_row && b.first_row <= a.last_row && a.first_col <= b.last_col && b.first_col <= a.last_col;
}

// The element an answer of that size shows at (i, j) of its extent: a single value everywhere.
const Value& element_at(const Value& answer, std::uint32_t i, std::uint32_t j) {
    static const Value not_available(ErrorKind::NA);
    if (!answer.is(ValueTag::Array)) return answer;
    const Array& items = answer.array();
    return i < items.rows() && j < items.cols ? items.at(i, j) : not_available;
}

Value first_element(Value answer) {
    if (!answer.is(ValueTag::Array)) return answer;
    return answer.array().empty() ? Value(ErrorKind::Calc) : answer.array().front();
}

template <typename Fn>
void for_each_position(CellPos anchor, ExtentSize size, Fn&& fn) {
    for (std::uint32_t i = 0; i < size.rows; ++i) {
        for (std::uint32_t j = 0; j < size.cols; ++j) fn(i, j, CellPos{anchor.row + i, anchor.col + j});
    }
}

bool spans_cells(ExtentSize size) { return std::uint64_t{size.rows} * size.cols > 1; }

}  // namespace

ExtentSize answer_size(const Value& answer) {
    if (!answer.is(ValueTag::Array) || answer.array().empty()) return {};
    const Array& items = answer.array();
    return {static_cast<std::uint32_t>(items.rows()), items.cols};
}

Value fitted_to_ref(Value value, ExtentSize ref) {
    if (!value.is(ValueTag::Array)) return value;
    const Array& items = value.array();
    const std::size_t rows = items.rows();
    const std::size_t cols = items.cols;
    if (rows == ref.rows && cols == ref.cols) return value;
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
            out.push_back(rr < rows && cc < cols ? items.at(rr, cc) : Value(ErrorKind::NA));
        }
    }
    if (out.size() == 1) return std::move(out.front());
    return Value(Array(std::move(out), static_cast<std::uint32_t>(out_cols)));
}

std::vector<CellRect> extent_rects(const ArrayExtents& extents) {
    std::vector<CellRect> rects;
    rects.reserve(extents.size());
    for (const auto& [anchor, extent] : extents) rects.push_back(extent.rect(anchor));
    return rects;
}

bool extent_has_room(const CellMap& cells, const ArrayExtents& extents, CellPos anchor, ExtentSize size) {
    if (std::uint64_t{anchor.row} + size.rows - 1 > kMaxRows || std::uint64_t{anchor.col} + size.cols - 1 > kMaxCols) {
        return false;
    }
    const CellRect rect{anchor.row, anchor.col, anchor.row + size.rows - 1, anchor.col + size.cols - 1};
    const ArrayExtent* own = nullptr;
    for (const auto& [other, extent] : extents) {
        if (other == anchor) {
            own = &extent;
        } else if (overlap(rect, extent.rect(other))) {
            return false;
        }
    }
    bool room = true;
    for_each_position(anchor, size, [&](std::uint32_t, std::uint32_t, CellPos pos) {
        if (!room || pos == anchor || (own != nullptr && own->owns(anchor, pos))) return;
        const auto found = cells.find(pos);
        room = found == cells.end() || (!found->second.has_formula() && found->second.value.is_empty());
    });
    return room;
}

void clear_array_extent(CellMap& cells, ArrayExtents& extents, CellPos anchor) {
    const auto found = extents.find(anchor);
    if (found == extents.end()) return;
    const ArrayExtent& extent = found->second;
    for_each_position(anchor, ExtentSize{extent.rows, extent.cols}, [&](std::uint32_t, std::uint32_t, CellPos pos) {
        if (!extent.owns(anchor, pos)) return;
        if (const auto cell = cells.find(pos); cell != cells.end() && !cell->second.has_formula()) cells.erase(cell);
    });
    extents.erase(found);
}

void store_array_answer(CellMap& cells, ArrayExtents& extents, CellPos anchor, Value answer,
                        std::optional<ExtentSize> fixed) {
    if (const auto cell = cells.find(anchor); cell == cells.end() || !cell->second.has_formula()) {
        clear_array_extent(cells, extents, anchor);
        return;
    }
    const ExtentSize size = fixed ? *fixed : answer_size(answer);
    bool spans = spans_cells(size);
    if (spans && !fixed && !extent_has_room(cells, extents, anchor, size)) {
        answer = Value(ErrorKind::Spill);
        spans = false;
    }
    // The cells the former extent leaves; those it keeps are overwritten below.
    if (const auto before = extents.find(anchor); before != extents.end()) {
        const ArrayExtent& extent = before->second;
        for_each_position(anchor, ExtentSize{extent.rows, extent.cols}, [&](std::uint32_t i, std::uint32_t j, CellPos pos) {
            if (spans && i < size.rows && j < size.cols) return;
            if (!extent.owns(anchor, pos)) return;
            if (const auto cell = cells.find(pos); cell != cells.end() && !cell->second.has_formula()) cells.erase(cell);
        });
        extents.erase(before);
    }
    if (spans) {
        for_each_position(anchor, size, [&](std::uint32_t i, std::uint32_t j, CellPos pos) {
            if (pos == anchor) return;
            const auto [cell, added] = cells.try_emplace(pos);
            if (added || !cell->second.has_formula()) cell->second.value = element_at(answer, i, j);
        });
    }
    Value first = first_element(answer);
    if (spans) {
        ArrayExtent extent;
        extent.rows = size.rows;
        extent.cols = size.cols;
        extent.fixed = fixed.has_value();
        if (answer.is(ValueTag::Array)) extent.answer = std::move(answer);
        extents.insert_or_assign(anchor, std::move(extent));
    }
    // Looked up again: the cells added may have moved every cell of the map.
    cells.find(anchor)->second.value = std::move(first);
}

void ArrayAnswers::set_aside(CellPos anchor, Value answer, std::optional<ExtentSize> fixed, Value& own) {
    own = first_element(answer);
    set_aside_.push_back(SetAside{anchor, std::move(answer), fixed});
}

void ArrayAnswers::store(CellPos anchor, Value answer, std::optional<ExtentSize> fixed, Value& own) {
    const ExtentSize size = fixed ? *fixed : answer_size(answer);
    const auto found = extents_.find(anchor);
    if (found == extents_.end()) {
        if (!spans_cells(size)) {
            own = std::move(answer);
        } else if (!fixed && !extent_has_room(cells_, extents_, anchor, size)) {
            own = Value(ErrorKind::Spill);  // as it was blocked before: nothing of the sheet changes
        } else {
            set_aside(anchor, std::move(answer), fixed, own);
        }
        return;
    }
    ArrayExtent& extent = found->second;
    if (!spans_cells(size) || ExtentSize{extent.rows, extent.cols} != size) {
        set_aside(anchor, std::move(answer), fixed, own);
        return;
    }
    bool in_place = true;
    for_each_position(anchor, size, [&](std::uint32_t i, std::uint32_t j, CellPos pos) {
        if (!in_place || pos == anchor) return;
        const auto cell = cells_.find(pos);
        if (cell == cells_.end()) {
            in_place = false;  // a cell to add: not while the pass holds pointers into the map
            return;
        }
        if (!cell->second.has_formula()) cell->second.value = element_at(answer, i, j);
    });
    if (!in_place) {
        set_aside(anchor, std::move(answer), fixed, own);
        return;
    }
    own = first_element(answer);
    extent.answer = answer.is(ValueTag::Array) ? std::move(answer) : Value();
}

bool ArrayAnswers::finish() {
    for (SetAside& item : set_aside_) store_array_answer(cells_, extents_, item.anchor, std::move(item.answer), item.fixed);
    const bool any = !set_aside_.empty();
    set_aside_.clear();
    return any;
}

}  // namespace vantrel
