// Formula cells as nodes of a graph in which a rectangle of cells is reached in a few edges, however many
// cells it holds: one segment tree per column (or row) of cells. Plain data over positions; reads no cell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "records/cell.h"
#include "records/cell_rect.h"

namespace vantrel {

using NodeId = std::uint32_t;

struct Edge {
    NodeId from;  // must be evaluated (or, for a tree node, complete) first
    NodeId to;
};

// The successor lists of a graph in one array by source: node u's are successors[first_successor[u] ..
// first_successor[u + 1]), in the order of the edges given.
struct SuccessorLists {
    std::size_t nodes = 0;
    std::vector<std::size_t> first_successor;  // nodes + 1 offsets into successors
    std::vector<NodeId> successors;
};
SuccessorLists successor_lists(std::size_t nodes, std::span<const Edge> first, std::span<const Edge> then = {});

// The cells by line (by column, rows ascending, or by row, columns ascending), with one segment tree per
// line over its cells. Graph nodes: the cells are nodes first_cell_node + k for the k-th cell given; each
// line of m cells adds m - 1 tree nodes from first_tree_node on, node k of the tree (1 <= k < m) standing
// for "every cell below k is done", its leaves m..2m-1 being cells.
enum class Lines : std::uint8_t { Columns, Rows };

class EntryIndex {
public:
    EntryIndex(std::span<const CellPos> entries, Lines lines, NodeId first_cell_node, std::size_t first_tree_node);

    // One past the last tree node of this index.
    std::size_t node_end() const { return node_end_; }

    // Each tree node waits for its two children; none when no rectangle so far was covered through one.
    void add_tree_edges(std::vector<Edge>& edges) const;

    // How many lines holding cells cross rect: the steps add_rect_edges takes for it.
    std::size_t lines_across(const CellRect& rect) const {
        const auto [first, last] = line_span(rect);
        return static_cast<std::size_t>(last - first);
    }

    // Adds an edge to `reader` from nodes that together cover exactly the cells inside rect, the cell at
    // `own` excepted when given. Fastest when each call's rectangle lies near the one before's.
    void add_rect_edges(const CellRect& rect, NodeId reader, const CellPos* own, std::vector<Edge>& edges);

private:
    struct Line {
        std::uint32_t line;  // the column (or row) number
        std::size_t begin;   // into sorted_ and places_
        std::size_t size;
        NodeId first_tree_node;
    };

    std::span<const CellPos> entries_;
    bool by_row_;
    NodeId first_cell_node_;
    std::vector<NodeId> sorted_;
    std::vector<std::uint32_t> places_;  // each sorted cell's row (or column) within its line
    std::vector<Line> lines_;
    std::vector<std::size_t> near_;  // per line, where its last search ended
    std::size_t node_end_ = 0;
    bool trees_used_ = false;  // a rectangle of more than one cell of a line was covered

    std::uint32_t line_of(const CellPos& pos) const { return by_row_ ? pos.row : pos.col; }
    std::uint32_t place_of(const CellPos& pos) const { return by_row_ ? pos.col : pos.row; }

    std::pair<std::vector<Line>::const_iterator, std::vector<Line>::const_iterator> line_span(const CellRect& rect) const;

    NodeId node_of(const Line& line, std::size_t k) const {
        if (k >= line.size) return first_cell_node_ + sorted_[line.begin + (k - line.size)];
        return line.first_tree_node + static_cast<NodeId>(k - 1);
    }

    // The cells at positions [lo, hi) of the line, as the usual bottom-up segment-tree cover.
    void cover(const Line& line, std::size_t lo, std::size_t hi, NodeId reader, std::vector<Edge>& edges);
};

// The cells of one sheet indexed both ways: each rectangle is matched line by line through whichever index
// crosses it with fewer lines, so a wide one-row range takes one row's steps, not one per column that holds
// a cell. The row index is built the first time a rectangle crosses more than one column, its tree nodes
// numbered from the next_node given then, which it advances.
class CellCover {
public:
    CellCover(std::span<const CellPos> cells, NodeId first_cell_node, std::size_t& next_node);

    void add_rect_edges(const CellRect& rect, NodeId reader, const CellPos* own, std::vector<Edge>& edges);
    void add_tree_edges(std::vector<Edge>& edges) const;

private:
    std::span<const CellPos> cells_;
    NodeId first_cell_node_;
    std::size_t& next_node_;
    EntryIndex by_column_;
    std::optional<EntryIndex> by_row_;
};

}  // namespace vantrel
