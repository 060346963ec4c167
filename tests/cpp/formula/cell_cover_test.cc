/*
 * Checks that CellCover wires readers to the cells inside their rectangles through shared tree
 * nodes. covered_cells follows each edge into a reader back down through the tree edges until it
 * reaches cell nodes, and counts how often each cell is reached. The random test first asks for
 * all rectangle edges and only then asks for the tree edges. It then compares what each reader
 * reaches with a brute-force scan of the cell list. A last test fixes the order successor_lists
 * keeps.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "formula/cell_cover.h"

namespace vantrel {
namespace {

// The cells whose nodes the edges into `reader` cover, each as often as covered, through the tree edges
// (each tree node stands for the cells below it).
std::multiset<NodeId> covered_cells(const std::vector<Edge>& tree_edges, const std::vector<Edge>& rect_edges,
                                    NodeId reader, std::size_t cells) {
    // Tree edges point from a lower node up to the node standing for it, so the map is keyed by
    // e.to and lists the e.from nodes beneath it.
    std::map<NodeId, std::vector<NodeId>> children;
    for (const Edge& e : tree_edges) children[e.to].push_back(e.from);
    std::multiset<NodeId> covered;
    std::vector<NodeId> stack;
    // Every edge into the reader seeds the walk, duplicates included, so a cell reached twice
    // appears twice in the multiset.
    for (const Edge& e : rect_edges) {
        if (e.to == reader) stack.push_back(e.from);
    }
    while (!stack.empty()) {
        const NodeId node = stack.back();
        stack.pop_back();
        // Any number below `cells` counts as a cell and is not expanded further; that includes
        // another sheet's numbers below first_cell, which the caller then rejects.
        if (node < cells) {
            covered.insert(node);
            continue;
        }
        // A node that is neither a cell nor a key of the map gets an empty entry and adds nothing.
        for (const NodeId child : children[node]) stack.push_back(child);
    }
    return covered;
}

// Rectangles asked for in any order (each search starting from where the last one in its line ended)
// cover exactly the cells inside them, each once, the reader's own cell left out; with a second sheet's
// cells numbered after the first's.
TEST(CellCover, CoversExactlyTheCellsOfEachRectangleInAnyOrder) {
    // The fixed seed makes every run draw the same rounds, so a failing round number can be
    // reproduced.
    std::mt19937 random(20261216);
    const auto number = [&](std::uint32_t lo, std::uint32_t hi) {
        return std::uniform_int_distribution<std::uint32_t>(lo, hi)(random);
    };
    for (int round = 0; round < 40; ++round) {
        const std::uint32_t rows = number(1, 300);
        const std::uint32_t cols = number(1, 12);
        std::set<CellPos> distinct;
        const std::size_t count = number(1, 400);
        // The size check stops the loop on small grids, e.g. rows 1 and cols 1 yield one cell even
        // when count is 400.
        while (distinct.size() < count && distinct.size() < std::size_t{rows} * cols) {
            distinct.insert(CellPos{number(1, rows), number(1, cols)});
        }
        std::vector<CellPos> cells(distinct.begin(), distinct.end());
        // The set is sorted by position, so shuffling keeps node order from following grid order.
        std::shuffle(cells.begin(), cells.end(), random);
        const auto first_cell = static_cast<NodeId>(number(0, 5));  // nodes of another sheet's cells before them
        std::size_t next_node = first_cell + cells.size() + number(0, 3);
        CellCover cover(cells, first_cell, next_node);
        std::vector<Edge> rect_edges;
        std::vector<CellRect> rects;
        std::vector<const CellPos*> owns;
        // Readers are numbered a million past the cells, so they stay apart from the cell nodes.
        const NodeId readers = static_cast<NodeId>(first_cell + cells.size() + 1'000'000);
        for (NodeId reader = readers; reader < readers + 150; ++reader) {
            const std::uint32_t row = number(1, rows);
            const std::uint32_t col = number(1, cols);
            // One rectangle in three is a single cell. The others reach up to 70 rows and 20
            // columns further and may run past the grid, where they simply hold no cells.
            const CellRect rect = number(0, 2) == 0 ? CellRect{row, col, row, col}
                                                    : CellRect{row, col, row + number(0, 70), col + number(0, 20)};
            const CellPos* own = number(0, 2) == 0 ? &cells[number(0, static_cast<std::uint32_t>(cells.size() - 1))] : nullptr;
            cover.add_rect_edges(rect, reader, own, rect_edges);
            rects.push_back(rect);
            owns.push_back(own);
        }
        std::vector<Edge> tree_edges;
        cover.add_tree_edges(tree_edges);
        for (const Edge& e : tree_edges) ASSERT_LT(e.from, next_node);
        for (NodeId reader = readers; reader < readers + 150; ++reader) {
            const CellRect& rect = rects[reader - readers];
            std::multiset<NodeId> expected;
            for (std::size_t k = 0; k < cells.size(); ++k) {
                const CellPos& pos = cells[k];
                const bool inside = pos.row >= rect.first_row && pos.row <= rect.last_row && pos.col >= rect.first_col &&
                                    pos.col <= rect.last_col;
                // Cell k is expected as node first_cell + k exactly once when it lies inside the
                // rectangle and is not the reader's own cell.
                if (inside && &pos != owns[reader - readers]) expected.insert(static_cast<NodeId>(first_cell + k));
            }
            std::multiset<NodeId> covered;
            for (const NodeId node : covered_cells(tree_edges, rect_edges, reader, first_cell + cells.size())) {
                // A node below first_cell would belong to the sheet numbered before this one.
                ASSERT_GE(node, first_cell);
                covered.insert(node);
            }
            ASSERT_EQ(covered, expected) << "round " << round << ", reader " << reader - readers;
        }
    }
}

// The result is offset-indexed: node n's successors are successors[first_successor[n]] up to
// first_successor[n+1]. For each source, the edges of `first` come before those of `then`. Trace:
// node 0 gets 1 then 2, node 1 gets none, node 2 gets 0 and 1, node 3 gets 0. That gives offsets
// 0, 2, 2, 4, 5.
TEST(SuccessorLists, KeepEachSourcesEdgesInTheOrderGiven) {
    const std::vector<Edge> first = {{2, 0}, {0, 1}, {2, 1}};
    const std::vector<Edge> then = {{0, 2}, {3, 0}};
    const SuccessorLists lists = successor_lists(4, first, then);
    EXPECT_EQ(lists.first_successor, (std::vector<std::size_t>{0, 2, 2, 4, 5}));
    EXPECT_EQ(lists.successors, (std::vector<NodeId>{1, 2, 0, 1, 0}));
}

}  // namespace
}  // namespace vantrel
