// Dependency order of a sheet's formula cells and the recalculation pass over it.
// Range references are matched through per-column segment trees, so no step is spent per cell of a range.
#include "formula/recalc.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "formula/eval.h"
#include "formula/parser.h"
#include "types/failure.h"

namespace vantrel {
namespace {

using NodeId = std::uint32_t;

struct Edge {
    NodeId from;  // must be evaluated (or, for a tree node, complete) first
    NodeId to;
};

// The formula entries by column, rows ascending, with one segment tree per column over its entries.
// Graph nodes: [0, n) are the entries themselves; each column of m entries adds m - 1 tree nodes, node k
// of the tree (1 <= k < m) standing for "every entry below k is done", its leaves m..2m-1 being entries.
class EntryIndex {
public:
    explicit EntryIndex(std::span<const RecalcEntry> entries) : entries_(entries) {
        if (entries.size() > std::numeric_limits<NodeId>::max() / 2) fail("Too many formula cells to order");
        sorted_.resize(entries.size());
        for (NodeId i = 0; i < sorted_.size(); ++i) sorted_[i] = i;
        std::sort(sorted_.begin(), sorted_.end(), [&](NodeId a, NodeId b) {
            const CellPos& pa = entries[a].pos;
            const CellPos& pb = entries[b].pos;
            return pa.col != pb.col ? pa.col < pb.col : pa.row < pb.row;
        });
        rows_.reserve(sorted_.size());
        for (NodeId id : sorted_) rows_.push_back(entries[id].pos.row);

        NodeId next_node = static_cast<NodeId>(entries.size());
        for (std::size_t begin = 0; begin < sorted_.size();) {
            const std::uint32_t col = entries[sorted_[begin]].pos.col;
            std::size_t end = begin;
            while (end < sorted_.size() && entries[sorted_[end]].pos.col == col) ++end;
            const Column column{col, begin, end - begin, next_node};
            columns_.push_back(column);
            next_node += static_cast<NodeId>(column.size - 1);
            begin = end;
        }
        node_count_ = next_node;
    }

    std::size_t node_count() const { return node_count_; }

    // Each tree node waits for its two children.
    void add_tree_edges(std::vector<Edge>& edges) const {
        for (const Column& column : columns_) {
            for (std::size_t k = 1; k < column.size; ++k) {
                edges.push_back({node_of(column, 2 * k), node_of(column, k)});
                edges.push_back({node_of(column, 2 * k + 1), node_of(column, k)});
            }
        }
    }

    // Adds an edge to `self` from nodes that together cover exactly the entries inside rect, self excepted.
    void add_rect_edges(const CellRect& rect, NodeId self, std::vector<Edge>& edges) const {
        const CellPos& own = entries_[self].pos;
        auto column = std::lower_bound(columns_.begin(), columns_.end(), rect.first_col,
                                       [](const Column& c, std::uint32_t col) { return c.col < col; });
        for (; column != columns_.end() && column->col <= rect.last_col; ++column) {
            const auto first = rows_.begin() + static_cast<std::ptrdiff_t>(column->begin);
            const auto last = first + static_cast<std::ptrdiff_t>(column->size);
            const std::size_t lo = static_cast<std::size_t>(std::lower_bound(first, last, rect.first_row) - first);
            const std::size_t hi = static_cast<std::size_t>(std::upper_bound(first, last, rect.last_row) - first);
            if (lo >= hi) continue;
            if (own.col == column->col && own.row >= rect.first_row && own.row <= rect.last_row) {
                const std::size_t mine = static_cast<std::size_t>(std::lower_bound(first, last, own.row) - first);
                cover(*column, lo, mine, self, edges);
                cover(*column, mine + 1, hi, self, edges);
            } else {
                cover(*column, lo, hi, self, edges);
            }
        }
    }

private:
    struct Column {
        std::uint32_t col;
        std::size_t begin;  // into sorted_ and rows_
        std::size_t size;
        NodeId first_tree_node;
    };

    std::span<const RecalcEntry> entries_;
    std::vector<NodeId> sorted_;
    std::vector<std::uint32_t> rows_;
    std::vector<Column> columns_;
    std::size_t node_count_ = 0;

    NodeId node_of(const Column& column, std::size_t k) const {
        if (k >= column.size) return sorted_[column.begin + (k - column.size)];
        return column.first_tree_node + static_cast<NodeId>(k - 1);
    }

    // The entries at positions [lo, hi) of the column, as the usual bottom-up segment-tree cover.
    void cover(const Column& column, std::size_t lo, std::size_t hi, NodeId self, std::vector<Edge>& edges) const {
        for (lo += column.size, hi += column.size; lo < hi; lo /= 2, hi /= 2) {
            if (lo & 1) edges.push_back({node_of(column, lo++), self});
            if (hi & 1) edges.push_back({node_of(column, --hi), self});
        }
    }
};

// OFFSET and INDIRECT read cells that no reference in the formula names.
bool reads_anywhere(const ExprCall& call) { return call.name == "OFFSET" || call.name == "INDIRECT"; }

}  // namespace

std::vector<RecalcEntry> collect_recalc_formulas(const CellMap& cells, RecalcReport* report) {
    // Row-major, so that a pass runs the same way whatever order the map keeps its cells in.
    std::vector<CellPos> positions;
    for (const auto& [pos, cell] : cells) {
        if (cell.has_formula()) positions.push_back(pos);
    }
    std::sort(positions.begin(), positions.end());
    std::vector<RecalcEntry> entries;
    entries.reserve(positions.size());
    for (const CellPos& pos : positions) {
        bool usable = false;
        try {
            FormulaExpr tree = parse_formula(cells.find(pos)->second.formula());
            if (!formula_has_sheet_ref(tree)) {
                entries.push_back(RecalcEntry{pos, std::move(tree)});
                usable = true;
            }
        } catch (const Failure&) {
            // A formula that no longer parses keeps its value.
        }
        if (usable || report == nullptr) continue;
        ++report->skipped;
        if (report->first_skipped.size() < RecalcReport::kCellsNamed) report->first_skipped.push_back(pos);
    }
    return entries;
}

std::vector<CellRect> collect_formula_dependencies(const FormulaExpr& tree) {
    std::vector<CellRect> rects;
    for_each_node(tree, [&](const FormulaExpr& node) {
        if (const auto* ref = node.as<ExprCellRef>()) {
            rects.push_back(CellRect{ref->cell.row, ref->cell.col, ref->cell.row, ref->cell.col});
        } else if (const auto* range = node.as<ExprRange>()) {
            rects.push_back(CellRect{std::min(range->first.row, range->second.row),
                                     std::min(range->first.col, range->second.col),
                                     std::max(range->first.row, range->second.row),
                                     std::max(range->first.col, range->second.col)});
        } else if (const auto* call = node.as<ExprCall>(); call != nullptr && reads_anywhere(*call)) {
            // The cells it reads are known only when it runs: it waits for every other formula.
            rects.push_back(CellRect{0, 0, std::numeric_limits<std::uint32_t>::max(),
                                     std::numeric_limits<std::uint32_t>::max()});
        }
        return true;
    });
    return rects;
}

std::vector<std::size_t> recalc_order(std::span<const RecalcEntry> entries) {
    const std::size_t n = entries.size();
    const EntryIndex index(entries);
    std::vector<Edge> edges;
    index.add_tree_edges(edges);
    for (NodeId i = 0; i < n; ++i) {
        for (const CellRect& rect : collect_formula_dependencies(entries[i].tree)) index.add_rect_edges(rect, i, edges);
    }

    // Successor lists in one array (grouped by source), and the count of unfinished predecessors.
    const std::size_t nodes = index.node_count();
    std::vector<std::size_t> first_successor(nodes + 1, 0);
    std::vector<std::size_t> waiting(nodes, 0);
    for (const Edge& e : edges) {
        ++first_successor[e.from + 1];
        ++waiting[e.to];
    }
    for (std::size_t k = 0; k < nodes; ++k) first_successor[k + 1] += first_successor[k];
    std::vector<NodeId> successors(edges.size());
    {
        std::vector<std::size_t> fill(first_successor.begin(), first_successor.end() - 1);
        for (const Edge& e : edges) successors[fill[e.from]++] = e.to;
    }
    edges = {};

    // Kahn's algorithm: entries leave a first-in first-out queue; a tree node that completes passes its
    // completion on at once.
    std::vector<std::size_t> order;
    order.reserve(n);
    std::vector<NodeId> queue;
    queue.reserve(n);
    for (NodeId i = 0; i < n; ++i) {
        if (waiting[i] == 0) queue.push_back(i);
    }
    std::vector<NodeId> completed;
    auto release = [&](NodeId u) {
        for (std::size_t k = first_successor[u]; k < first_successor[u + 1]; ++k) {
            const NodeId v = successors[k];
            if (--waiting[v] != 0) continue;
            if (v < n) {
                queue.push_back(v);
            } else {
                completed.push_back(v);
            }
        }
    };
    for (std::size_t head = 0; head < queue.size(); ++head) {
        order.push_back(queue[head]);
        release(queue[head]);
        while (!completed.empty()) {
            const NodeId v = completed.back();
            completed.pop_back();
            release(v);
        }
    }

    if (order.size() < n) {
        std::vector<bool> placed(n, false);
        for (std::size_t i : order) placed[i] = true;
        for (std::size_t i = 0; i < n; ++i) {
            if (!placed[i]) order.push_back(i);
        }
    }
    return order;
}

void recalculate_entries(std::span<const RecalcEntry> entries, CellMap& cells, RecalcReport& report) {
    for (std::size_t i : recalc_order(entries)) {
        const RecalcEntry& entry = entries[i];
        try {
            const OwnCellScope own(entry.pos);
            Value value = formula_cell_result(eval_formula_expr(entry.tree, cells));
            cells[entry.pos].value = std::move(value);
        } catch (const Failure& failure) {
            // The cell keeps its value; one failing formula does not leave the rest of the sheet stale.
            if (report.failed++ == 0) report.first_failure = failure.message;
        }
    }
}

std::string recalc_failure_message(const RecalcReport& report) {
    if (report.failed <= 1) return report.first_failure;
    const std::size_t others = report.failed - 1;
    return fmt::format("{} (and {} other formula{} failed)", report.first_failure, others, others == 1 ? "" : "s");
}

}  // namespace vantrel
