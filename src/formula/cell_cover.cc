// The segment trees over lines of cells (formula/cell_cover.h). A rectangle costs a binary search and a
// few tree nodes per line it crosses, never a step per cell inside it.
#include "formula/cell_cover.h"

#include <algorithm>
#include <limits>

#include "types/failure.h"
#include "types/key_sort.h"

namespace vantrel {

SuccessorLists successor_lists(std::size_t nodes, std::span<const Edge> first, std::span<const Edge> then) {
    SuccessorLists lists;
    lists.nodes = nodes;
    lists.first_successor.assign(nodes + 1, 0);
    for (const Edge& e : first) ++lists.first_successor[e.from + 1];
    for (const Edge& e : then) ++lists.first_successor[e.from + 1];
    for (std::size_t k = 0; k < nodes; ++k) lists.first_successor[k + 1] += lists.first_successor[k];
    lists.successors.resize(first.size() + then.size());
    // Each list is filled from its start, which moves on to the next list's; then they move back.
    std::vector<std::size_t>& starts = lists.first_successor;
    for (const Edge& e : first) lists.successors[starts[e.from]++] = e.to;
    for (const Edge& e : then) lists.successors[starts[e.from]++] = e.to;
    for (std::size_t k = nodes; k > 0; --k) starts[k] = starts[k - 1];
    starts[0] = 0;
    return lists;
}

EntryIndex::EntryIndex(std::span<const CellPos> entries, Lines lines, NodeId first_cell_node, std::size_t first_tree_node)
    : entries_(entries), by_row_(lines == Lines::Rows), first_cell_node_(first_cell_node) {
    if (first_tree_node + entries.size() > std::numeric_limits<NodeId>::max() / 2) fail("Too many formula cells to order");
    // Sorted as packed keys beside their ids: comparing through the entries costs a cache miss each.
    struct KeyedId {
        std::uint64_t key;
        NodeId id;
    };
    std::vector<KeyedId> keyed(entries.size());
    for (NodeId i = 0; i < keyed.size(); ++i) {
        keyed[i] = {packed_position(CellPos{line_of(entries[i]), place_of(entries[i])}), i};
    }
    sort_by_key(keyed);
    sorted_.reserve(keyed.size());
    for (const KeyedId& item : keyed) sorted_.push_back(item.id);
    places_.reserve(sorted_.size());
    for (NodeId id : sorted_) places_.push_back(place_of(entries[id]));

    auto next_node = static_cast<NodeId>(first_tree_node);
    for (std::size_t begin = 0; begin < sorted_.size();) {
        const std::uint32_t line = line_of(entries[sorted_[begin]]);
        std::size_t end = begin;
        while (end < sorted_.size() && line_of(entries[sorted_[end]]) == line) ++end;
        const Line entry_line{line, begin, end - begin, next_node};
        lines_.push_back(entry_line);
        next_node += static_cast<NodeId>(entry_line.size - 1);
        begin = end;
    }
    near_.assign(lines_.size(), 0);
    node_end_ = next_node;
}

void EntryIndex::add_tree_edges(std::vector<Edge>& edges) const {
    // Cells read one by one are reached by their own nodes: a chain of such readers needs no tree.
    if (!trees_used_) return;
    for (const Line& line : lines_) {
        for (std::size_t k = 1; k < line.size; ++k) {
            edges.push_back({node_of(line, 2 * k), node_of(line, k)});
            edges.push_back({node_of(line, 2 * k + 1), node_of(line, k)});
        }
    }
}

namespace {

// std::lower_bound over data[0, size), searched outward from `hint` in steps that double: a search near the
// one before it takes a few steps, however long the data.
std::size_t lower_bound_near(const std::uint32_t* data, std::size_t size, std::size_t hint, std::uint32_t value) {
    hint = std::min(hint, size);
    std::size_t from = 0;
    std::size_t to = hint;
    if (hint < size && data[hint] < value) {
        std::size_t step = 1;
        while (hint + step < size && data[hint + step] < value) step *= 2;
        from = hint + step / 2 + 1;
        to = std::min(hint + step, size);
    } else {
        std::size_t step = 1;
        while (step <= hint && data[hint - step] >= value) step *= 2;
        from = step > hint ? 0 : hint - step + 1;
        to = hint - step / 2;
    }
    return static_cast<std::size_t>(std::lower_bound(data + from, data + to, value) - data);
}

}  // namespace

void EntryIndex::add_rect_edges(const CellRect& rect, NodeId reader, const CellPos* own, std::vector<Edge>& edges) {
    const std::uint32_t lo_place = by_row_ ? rect.first_col : rect.first_row;
    const std::uint32_t hi_place = by_row_ ? rect.last_col : rect.last_row;
    const auto [first_line, last_line] = line_span(rect);
    for (auto line = first_line; line != last_line; ++line) {
        const std::uint32_t* first = places_.data() + line->begin;
        const std::uint32_t* last = first + line->size;
        // Readers come row by row, so each search starts where the one before in the line ended.
        std::size_t& near = near_[static_cast<std::size_t>(line - lines_.begin())];
        const std::size_t lo = lower_bound_near(first, line->size, near, lo_place);
        near = lo;
        // Most rectangles are one cell, which needs no second search.
        const std::size_t hi = lo_place == hi_place
                                   ? lo + (lo < line->size && first[lo] == lo_place ? 1 : 0)
                                   : static_cast<std::size_t>(std::upper_bound(first + lo, last, hi_place) - first);
        if (lo >= hi) continue;
        if (own != nullptr && line_of(*own) == line->line && place_of(*own) >= lo_place && place_of(*own) <= hi_place) {
            const auto mine = static_cast<std::size_t>(std::lower_bound(first + lo, first + hi, place_of(*own)) - first);
            cover(*line, lo, mine, reader, edges);
            cover(*line, mine + 1, hi, reader, edges);
        } else {
            cover(*line, lo, hi, reader, edges);
        }
    }
}

std::pair<std::vector<EntryIndex::Line>::const_iterator, std::vector<EntryIndex::Line>::const_iterator>
EntryIndex::line_span(const CellRect& rect) const {
    const std::uint32_t lo = by_row_ ? rect.first_row : rect.first_col;
    const std::uint32_t hi = by_row_ ? rect.last_row : rect.last_col;
    const auto first =
        std::lower_bound(lines_.begin(), lines_.end(), lo, [](const Line& l, std::uint32_t n) { return l.line < n; });
    const auto last = std::upper_bound(first, lines_.end(), hi, [](std::uint32_t n, const Line& l) { return n < l.line; });
    return {first, last};
}

void EntryIndex::cover(const Line& line, std::size_t lo, std::size_t hi, NodeId reader, std::vector<Edge>& edges) {
    trees_used_ = trees_used_ || hi > lo + 1;
    for (lo += line.size, hi += line.size; lo < hi; lo /= 2, hi /= 2) {
        if (lo & 1) edges.push_back({node_of(line, lo++), reader});
        if (hi & 1) edges.push_back({node_of(line, --hi), reader});
    }
}

CellCover::CellCover(std::span<const CellPos> cells, NodeId first_cell_node, std::size_t& next_node)
    : cells_(cells), first_cell_node_(first_cell_node), next_node_(next_node),
      by_column_(cells, Lines::Columns, first_cell_node, next_node) {
    next_node_ = by_column_.node_end();
}

void CellCover::add_rect_edges(const CellRect& rect, NodeId reader, const CellPos* own, std::vector<Edge>& edges) {
    const std::size_t columns = by_column_.lines_across(rect);
    if (columns > 1) {
        if (!by_row_) {
            by_row_.emplace(cells_, Lines::Rows, first_cell_node_, next_node_);
            next_node_ = by_row_->node_end();
        }
        if (by_row_->lines_across(rect) < columns) {
            by_row_->add_rect_edges(rect, reader, own, edges);
            return;
        }
    }
    by_column_.add_rect_edges(rect, reader, own, edges);
}

void CellCover::add_tree_edges(std::vector<Edge>& edges) const {
    by_column_.add_tree_edges(edges);
    if (by_row_) by_row_->add_tree_edges(edges);
}

}  // namespace vantrel
