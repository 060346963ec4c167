// The list and map shifters of row and column insertion and deletion: each builds a new list or map
// from an old one and a BandEdit. Pure functions; they never touch the state object.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "records/band_edit.h"
#include "records/cell.h"
#include "records/cell_rect.h"
#include "types/hash_map.h"

namespace vantrel {

// Spans with lo and hi (IndexSpan, WidthSpan, StyleSpan), each shifted with its payload; survivors in order.
template <typename Span>
std::vector<Span> shift_spans(const std::vector<Span>& spans, const BandEdit& edit) {
    std::vector<Span> out;
    out.reserve(spans.size());
    for (const Span& span : spans) {
        const auto moved = shift_span(span.lo, span.hi, edit);
        if (!moved) continue;
        Span kept = span;
        kept.lo = moved->lo;
        kept.hi = moved->hi;
        out.push_back(kept);
    }
    return out;
}

// Rectangles shifted on the axis; survivors in order.
std::vector<CellRect> shift_rects(const std::vector<CellRect>& rects, BandAxis axis, const BandEdit& edit);
// As shift_rects, and a merge that is (or ends as) a single cell is dropped too.
std::vector<CellRect> shift_merge_rects(const std::vector<CellRect>& rects, BandAxis axis, const BandEdit& edit);

// A cell moved on the axis; none when it leaves.
inline std::optional<CellPos> shift_cell_pos(CellPos pos, BandAxis axis, const BandEdit& edit) {
    std::uint32_t& x = axis == BandAxis::Rows ? pos.row : pos.col;
    const auto moved = shift_number(x, edit);
    if (!moved) return std::nullopt;
    x = *moved;
    return pos;
}

// Where the first cell of `areas` (the top-left of the first area) after the edit stood before it: in the
// first area the edit keeps, its first row (column) that the edit keeps. None when the edit removes every
// area. A rule over the areas counts its relative references from that cell.
inline std::optional<CellPos> first_cell_before(const std::vector<CellRect>& areas, BandAxis axis, const BandEdit& edit) {
    for (const CellRect& area : areas) {
        const auto moved = shift_rect(area, axis, edit);
        if (!moved) continue;
        CellPos first{area.first_row, area.first_col};
        std::uint32_t& x = axis == BandAxis::Rows ? first.row : first.col;
        // Only a delete over the area's start moves it: the first number after the band takes its role.
        if (edit.kind == BandEdit::Kind::Delete && x >= edit.at && x - edit.at < edit.count) x = edit.at + edit.count;
        return first;
    }
    return std::nullopt;
}

// A map keyed by cell, each value moving with its key; entries that leave are dropped.
template <typename Map>
Map rekey_cell_map(const Map& map, BandAxis axis, const BandEdit& edit) {
    Map out;
    if constexpr (requires { out.reserve(map.size()); }) out.reserve(map.size());
    for (const auto& [pos, value] : map) {
        if (const auto moved = shift_cell_pos(pos, axis, edit)) out.insert_or_assign(*moved, value);
    }
    return out;
}

// A map keyed by row (or column) number, each value moving with its key.
template <typename Map>
Map rekey_index_map(const Map& map, const BandEdit& edit) {
    Map out;
    if constexpr (requires { out.reserve(map.size()); }) out.reserve(map.size());
    for (const auto& [index, value] : map) {
        if (const auto moved = shift_number(index, edit)) out.insert_or_assign(*moved, value);
    }
    return out;
}

// Target cell to source cell: both move; an entry is dropped when either leaves.
HashMap<CellPos, CellPos> shift_style_copies(const HashMap<CellPos, CellPos>& copies,
                                                         BandAxis axis, const BandEdit& edit);

}  // namespace vantrel
