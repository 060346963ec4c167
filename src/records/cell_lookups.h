// Walks over a sheet's cells: the positions of a rectangle, each looked up in the map, and a hint for a
// walk over the whole map.
#pragma once

#include <cstddef>
#include <cstdint>

#include "records/cell.h"
#include "records/cell_rect.h"

namespace vantrel {

// A walk over the whole map reads its slots in their order, from one array; fetching some way ahead keeps
// it from waiting on memory (about a sixth less time for 300,000 cells). The address is a slot's key; a
// fetch past the array's end is harmless.
inline void fetch_ahead_of_walk(const void* slot) {
    constexpr std::size_t kAhead = 2048;
    __builtin_prefetch(static_cast<const char*>(slot) + kAhead);
}

// The lookups of a long range are scattered over the table; fetching each a few positions ahead lets them
// overlap. Calls fn(pos, found) for every position of rect, row by row, found being the map's iterator for the
// cell (end() where there is none). Map may be const or not; fn must not add or remove cells.
template <typename Map, typename Fn>
void for_each_cell_lookup(Map& cells, const CellRect& rect, Fn&& fn) {
    constexpr std::uint64_t kAhead = 8;
    if (rect.last_row < rect.first_row || rect.last_col < rect.first_col) return;
    const std::uint64_t width = std::uint64_t{rect.last_col} - rect.first_col + 1;
    const std::uint64_t count = width * (std::uint64_t{rect.last_row} - rect.first_row + 1);
    // The position k steps on, and the one kAhead steps further, moved along without dividing.
    CellPos at{rect.first_row, rect.first_col};
    CellPos ahead = at;
    const auto step = [&](CellPos& pos) {
        if (pos.col == rect.last_col) {
            pos.col = rect.first_col;
            ++pos.row;
        } else {
            ++pos.col;
        }
    };
    for (std::uint64_t k = 0; k < kAhead && k < count; ++k) {
        cells.prefetch(ahead);
        step(ahead);
    }
    for (std::uint64_t k = 0; k < count; ++k) {
        if (k + kAhead < count) {
            cells.prefetch(ahead);
            step(ahead);
        }
        fn(at, cells.find(at));
        step(at);
    }
}

}  // namespace vantrel
