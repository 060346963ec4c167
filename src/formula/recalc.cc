// Dependency order of a sheet's formula cells and the recalculation pass over it.
// Range references are matched through per-column or per-row segment trees, so no step is spent per cell of a range.
#include "formula/recalc.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "formula/column_cells.h"
#include "formula/column_numbers.h"
#include "formula/eval.h"
#include "formula/excel_functions.h"
#include "formula/formula_groups.h"
#include "formula/lookup_index.h"
#include "formula/parser.h"
#include "types/a1.h"
#include "types/failure.h"
#include "types/shared_work.h"

namespace vantrel {
namespace {

using NodeId = std::uint32_t;

struct Edge {
    NodeId from;  // must be evaluated (or, for a tree node, complete) first
    NodeId to;
};

// The formula entries by line (by column, rows ascending, or by row, columns ascending), with one segment
// tree per line over its entries. Graph nodes: [0, n) are the entries themselves; each line of m entries
// adds m - 1 tree nodes from first_tree_node on, node k of the tree (1 <= k < m) standing for "every
// entry below k is done", its leaves m..2m-1 being entries.
enum class Lines : std::uint8_t { Columns, Rows };

class EntryIndex {
public:
    EntryIndex(std::span<const RecalcEntry> entries, Lines lines, std::size_t first_tree_node)
        : entries_(entries), by_row_(lines == Lines::Rows) {
        if (entries.size() > std::numeric_limits<NodeId>::max() / 4) fail("Too many formula cells to order");
        // Sorted as packed keys beside their ids: comparing through the entries costs a cache miss each.
        std::vector<std::pair<std::uint64_t, NodeId>> keyed(entries.size());
        for (NodeId i = 0; i < keyed.size(); ++i) {
            keyed[i] = {(std::uint64_t{line_of(entries[i].pos)} << 32) | place_of(entries[i].pos), i};
        }
        std::sort(keyed.begin(), keyed.end());
        sorted_.reserve(keyed.size());
        for (const auto& [key, id] : keyed) sorted_.push_back(id);
        places_.reserve(sorted_.size());
        for (NodeId id : sorted_) places_.push_back(place_of(entries[id].pos));

        auto next_node = static_cast<NodeId>(first_tree_node);
        for (std::size_t begin = 0; begin < sorted_.size();) {
            const std::uint32_t line = line_of(entries[sorted_[begin]].pos);
            std::size_t end = begin;
            while (end < sorted_.size() && line_of(entries[sorted_[end]].pos) == line) ++end;
            const Line entry_line{line, begin, end - begin, next_node};
            lines_.push_back(entry_line);
            next_node += static_cast<NodeId>(entry_line.size - 1);
            begin = end;
        }
        node_end_ = next_node;
    }

    // One past the last tree node of this index.
    std::size_t node_end() const { return node_end_; }

    // Each tree node waits for its two children.
    void add_tree_edges(std::vector<Edge>& edges) const {
        for (const Line& line : lines_) {
            for (std::size_t k = 1; k < line.size; ++k) {
                edges.push_back({node_of(line, 2 * k), node_of(line, k)});
                edges.push_back({node_of(line, 2 * k + 1), node_of(line, k)});
            }
        }
    }

    // How many lines holding entries cross rect: the steps add_rect_edges takes for it.
    std::size_t lines_across(const CellRect& rect) const {
        const auto [first, last] = line_span(rect);
        return static_cast<std::size_t>(last - first);
    }

    // Adds an edge to `self` from nodes that together cover exactly the entries inside rect, self excepted.
    void add_rect_edges(const CellRect& rect, NodeId self, std::vector<Edge>& edges) const {
        const CellPos& own = entries_[self].pos;
        const std::uint32_t lo_place = by_row_ ? rect.first_col : rect.first_row;
        const std::uint32_t hi_place = by_row_ ? rect.last_col : rect.last_row;
        const auto [first_line, last_line] = line_span(rect);
        for (auto line = first_line; line != last_line; ++line) {
            const auto first = places_.begin() + static_cast<std::ptrdiff_t>(line->begin);
            const auto last = first + static_cast<std::ptrdiff_t>(line->size);
            const std::size_t lo = static_cast<std::size_t>(std::lower_bound(first, last, lo_place) - first);
            const std::size_t hi = static_cast<std::size_t>(std::upper_bound(first, last, hi_place) - first);
            if (lo >= hi) continue;
            const std::uint32_t own_place = place_of(own);
            if (line_of(own) == line->line && own_place >= lo_place && own_place <= hi_place) {
                const std::size_t mine = static_cast<std::size_t>(std::lower_bound(first, last, own_place) - first);
                cover(*line, lo, mine, self, edges);
                cover(*line, mine + 1, hi, self, edges);
            } else {
                cover(*line, lo, hi, self, edges);
            }
        }
    }

private:
    struct Line {
        std::uint32_t line;  // the column (or row) number
        std::size_t begin;   // into sorted_ and places_
        std::size_t size;
        NodeId first_tree_node;
    };

    std::span<const RecalcEntry> entries_;
    bool by_row_;
    std::vector<NodeId> sorted_;
    std::vector<std::uint32_t> places_;  // each sorted entry's row (or column) within its line
    std::vector<Line> lines_;
    std::size_t node_end_ = 0;

    std::uint32_t line_of(const CellPos& pos) const { return by_row_ ? pos.row : pos.col; }
    std::uint32_t place_of(const CellPos& pos) const { return by_row_ ? pos.col : pos.row; }

    std::pair<std::vector<Line>::const_iterator, std::vector<Line>::const_iterator> line_span(const CellRect& rect) const {
        const std::uint32_t lo = by_row_ ? rect.first_row : rect.first_col;
        const std::uint32_t hi = by_row_ ? rect.last_row : rect.last_col;
        const auto first = std::lower_bound(lines_.begin(), lines_.end(), lo,
                                            [](const Line& l, std::uint32_t n) { return l.line < n; });
        const auto last = std::upper_bound(first, lines_.end(), hi,
                                           [](std::uint32_t n, const Line& l) { return n < l.line; });
        return {first, last};
    }

    NodeId node_of(const Line& line, std::size_t k) const {
        if (k >= line.size) return sorted_[line.begin + (k - line.size)];
        return line.first_tree_node + static_cast<NodeId>(k - 1);
    }

    // The entries at positions [lo, hi) of the line, as the usual bottom-up segment-tree cover.
    void cover(const Line& line, std::size_t lo, std::size_t hi, NodeId self, std::vector<Edge>& edges) const {
        for (lo += line.size, hi += line.size; lo < hi; lo /= 2, hi /= 2) {
            if (lo & 1) edges.push_back({node_of(line, lo++), self});
            if (hi & 1) edges.push_back({node_of(line, --hi), self});
        }
    }
};

// OFFSET and INDIRECT read cells that no reference in the formula names.
bool reads_anywhere(const ExprCall& call) { return call.name == "OFFSET" || call.name == "INDIRECT"; }

// What a formula calling OFFSET or INDIRECT reads: the whole sheet, which no written reference can be.
constexpr CellRect kAnywhere{0, 0, std::numeric_limits<std::uint32_t>::max(), std::numeric_limits<std::uint32_t>::max()};

bool is_anywhere(const CellRect& rect) { return rect.first_row == 0 && rect.first_col == 0; }

// ROW, COLUMN, ROWS and COLUMNS take a reference for its place alone, so ROW(A1) in A1 is no cycle.
bool reads_place_only(const ExprCall& call) {
    return call.name == "ROW" || call.name == "COLUMN" || call.name == "ROWS" || call.name == "COLUMNS";
}

bool contains(const CellRect& rect, const CellPos& pos) {
    return pos.row >= rect.first_row && pos.row <= rect.last_row && pos.col >= rect.first_col && pos.col <= rect.last_col;
}

}  // namespace

namespace {

struct UsableFormulas {
    std::vector<std::optional<FormulaExpr>> trees;
    std::vector<std::pair<std::size_t, std::string_view>> unsupported;  // cell index and function, ascending
};

// The tree of each cell's formula, or nothing where the text does not parse (the cell keeps its value),
// holds a sheet-qualified reference or calls a function of Excel's that the engine lacks (the cell keeps
// Excel's value). A formula copied down its column is parsed once. Parsing each text anew is most of a
// first pass's work, so a sheet of such formulas is shared out in chunks between threads; where the first
// chunk finds mostly copies, the rest costs too little to be worth them.
UsableFormulas parse_usable(const std::vector<CellPos>& positions, const std::vector<const Cell*>& formula_cells) {
    constexpr std::size_t kChunk = 2048;
    constexpr unsigned kMostThreads = 4;
    UsableFormulas usable;
    std::vector<std::optional<FormulaExpr>>& trees = usable.trees;
    trees.resize(formula_cells.size());
    const auto parse_range = [&](FormulaGroups& groups, std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            try {
                groups.parse_into(positions[k], formula_cells[k]->formula(), trees[k]);
            } catch (const Failure&) {
                // Left out, as a formula that no longer parses.
            }
        }
    };
    FormulaGroups first;
    const std::size_t first_end = std::min(formula_cells.size(), kChunk);
    parse_range(first, 0, first_end);
    if (first.copies() * 2 >= first_end) {
        parse_range(first, first_end, formula_cells.size());
    } else if (const std::size_t chunks = (formula_cells.size() + kChunk - 1) / kChunk; chunks > 1) {
        run_shared(chunks - 1, kMostThreads, [&](std::size_t chunk) {
            FormulaGroups groups;
            parse_range(groups, (chunk + 1) * kChunk, std::min(formula_cells.size(), (chunk + 2) * kChunk));
        });
    }
    // Only once every copy is made: the trees are the models of the copies below them.
    for (std::size_t k = 0; k < trees.size(); ++k) {
        if (!trees[k]) continue;
        if (const auto function = unsupported_function(*trees[k])) {
            usable.unsupported.emplace_back(k, *function);
            trees[k].reset();
        }
    }
    return usable;
}

// The formula cells of the map row-major, parsed into entries; the cells and their texts go to the plan
// and each entry's stored value to own when they are given.
std::vector<RecalcEntry> collect_entries(const CellMap& cells, RecalcReport* report, RecalcPlan* texts,
                                         std::vector<Value*>* own) {
    // Row-major, so that a pass runs the same way whatever order the map keeps its cells in.
    std::vector<std::pair<CellPos, const Cell*>> found;
    for (const auto& [pos, cell] : cells) {
        if (cell.has_formula()) found.emplace_back(pos, &cell);
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<CellPos> positions;
    std::vector<const Cell*> formula_cells;
    positions.reserve(found.size());
    formula_cells.reserve(found.size());
    for (const auto& [pos, cell] : found) {
        positions.push_back(pos);
        formula_cells.push_back(cell);
    }
    found = {};
    UsableFormulas usable = parse_usable(positions, formula_cells);
    std::vector<std::optional<FormulaExpr>>& trees = usable.trees;
    auto next_unsupported = usable.unsupported.begin();

    std::vector<RecalcEntry> entries;
    entries.reserve(positions.size());
    if (texts != nullptr) {
        texts->formula_cells = positions;
        texts->text_ends.reserve(positions.size());
        for (const Cell* cell : formula_cells) {
            texts->texts += cell->formula();
            texts->text_ends.push_back(texts->texts.size());
        }
    }
    for (std::size_t k = 0; k < positions.size(); ++k) {
        const CellPos& pos = positions[k];
        if (trees[k]) {
            entries.push_back(RecalcEntry{pos, std::move(*trees[k])});
            // The pass writes through it; the caller that asks for these holds the map writable.
            if (own != nullptr) own->push_back(const_cast<Value*>(&formula_cells[k]->value));
            continue;
        }
        if (report == nullptr) continue;
        ++report->skipped;
        if (report->first_skipped.size() < RecalcReport::kCellsNamed) report->first_skipped.push_back(pos);
        if (next_unsupported == usable.unsupported.end() || next_unsupported->first != k) continue;
        std::vector<std::string_view>& names = report->unsupported_functions;
        const std::string_view name = (next_unsupported++)->second;
        if (names.size() < RecalcReport::kCellsNamed && std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(name);
        }
    }
    return entries;
}

}  // namespace

std::vector<RecalcEntry> collect_recalc_formulas(const CellMap& cells, RecalcReport* report) {
    return collect_entries(cells, report, nullptr, nullptr);
}

namespace {

// Each rectangle collect_formula_dependencies lists, to visit in turn until it answers false; false then.
bool for_each_dependency(const FormulaExpr& tree, absl::FunctionRef<bool(const CellRect&)> visit) {
    std::vector<const FormulaExpr*> place_only;  // arguments met before their nodes: a node precedes its children
    return for_each_node(tree, [&](const FormulaExpr& node) {
        if (const auto* call = node.as<ExprCall>()) {
            if (reads_place_only(*call)) {
                for (const FormulaExpr& arg : call->args) place_only.push_back(&arg);
            }
            // The cells OFFSET and INDIRECT read are known only when they run: they wait for every other formula.
            return !reads_anywhere(*call) || visit(kAnywhere);
        }
        if (!place_only.empty() && std::find(place_only.begin(), place_only.end(), &node) != place_only.end()) {
            return true;
        }
        if (const auto* ref = node.as<ExprCellRef>()) {
            return visit(CellRect{ref->cell.row, ref->cell.col, ref->cell.row, ref->cell.col});
        }
        if (const auto* range = node.as<ExprRange>()) {
            return visit(CellRect{std::min(range->first.row, range->second.row),
                                  std::min(range->first.col, range->second.col),
                                  std::max(range->first.row, range->second.row),
                                  std::max(range->first.col, range->second.col)});
        }
        return true;
    });
}

// collect_formula_dependencies into rects, which the caller may reuse from formula to formula.
void append_formula_dependencies(const FormulaExpr& tree, std::vector<CellRect>& rects) {
    for_each_dependency(tree, [&](const CellRect& rect) {
        rects.push_back(rect);
        return true;
    });
}

}  // namespace

std::vector<CellRect> collect_formula_dependencies(const FormulaExpr& tree) {
    std::vector<CellRect> rects;
    append_formula_dependencies(tree, rects);
    return rects;
}

bool formula_reads_cell(const FormulaExpr& tree, CellPos pos) {
    return !for_each_dependency(tree, [&](const CellRect& rect) { return is_anywhere(rect) || !contains(rect, pos); });
}

namespace {

// The entries and the tree nodes of their line indexes as one graph: nodes [0, n) are the entries, an
// edge runs from each node to every node waiting for it, the successor lists in one array by source.
struct DependencyGraph {
    std::size_t nodes = 0;
    std::vector<std::size_t> first_successor;  // nodes + 1 offsets into successors
    std::vector<NodeId> successors;
    bool reads_anywhere = false;  // some entry waits for every other (OFFSET, INDIRECT)
};

// The graph of what each entry reads, the whole-sheet reads of OFFSET and INDIRECT only when asked; the
// entries reading their own cell through a written reference go to own_readers when it is given.
DependencyGraph dependency_graph(std::span<const RecalcEntry> entries, bool with_anywhere,
                                 std::vector<std::size_t>* own_readers) {
    const std::size_t n = entries.size();
    DependencyGraph graph;
    // Each rectangle is matched line by line through whichever index crosses it with fewer lines, so a
    // wide one-row range takes one row's steps, not one per column that holds a formula. The row index
    // is built the first time a rectangle crosses more than one column.
    const EntryIndex by_column(entries, Lines::Columns, n);
    std::optional<EntryIndex> by_row;
    std::vector<Edge> rect_edges;
    std::vector<CellRect> rects;
    for (NodeId i = 0; i < n; ++i) {
        rects.clear();
        append_formula_dependencies(entries[i].tree, rects);
        bool reads_own = false;
        for (const CellRect& rect : rects) {
            if (is_anywhere(rect)) {
                graph.reads_anywhere = true;
                if (!with_anywhere) continue;
            } else if (!reads_own && contains(rect, entries[i].pos)) {
                reads_own = true;
                if (own_readers != nullptr) own_readers->push_back(i);
            }
            const std::size_t columns = by_column.lines_across(rect);
            if (columns > 1) {
                if (!by_row) by_row.emplace(entries, Lines::Rows, by_column.node_end());
                if (by_row->lines_across(rect) < columns) {
                    by_row->add_rect_edges(rect, i, rect_edges);
                    continue;
                }
            }
            by_column.add_rect_edges(rect, i, rect_edges);
        }
    }
    // Tree edges first, as the successor lists are filled in edge order.
    std::vector<Edge> edges;
    by_column.add_tree_edges(edges);
    if (by_row) by_row->add_tree_edges(edges);
    edges.insert(edges.end(), rect_edges.begin(), rect_edges.end());
    rect_edges = {};

    graph.nodes = by_row ? by_row->node_end() : by_column.node_end();
    graph.first_successor.assign(graph.nodes + 1, 0);
    for (const Edge& e : edges) ++graph.first_successor[e.from + 1];
    for (std::size_t k = 0; k < graph.nodes; ++k) graph.first_successor[k + 1] += graph.first_successor[k];
    graph.successors.resize(edges.size());
    std::vector<std::size_t> fill(graph.first_successor.begin(), graph.first_successor.end() - 1);
    for (const Edge& e : edges) graph.successors[fill[e.from]++] = e.to;
    return graph;
}

// Kahn's algorithm: entries leave a first-in first-out queue; a tree node that completes passes its
// completion on at once. An entry marked in settled waits for nothing. Entries that never come free
// are left out.
std::vector<std::size_t> placed_order(const DependencyGraph& graph, std::size_t n, const std::vector<char>& settled) {
    std::vector<std::size_t> waiting(graph.nodes, 0);
    for (const NodeId v : graph.successors) ++waiting[v];
    for (std::size_t i = 0; i < settled.size(); ++i) {
        if (settled[i]) waiting[i] = 0;
    }
    std::vector<std::size_t> order;
    order.reserve(n);
    std::vector<NodeId> queue;
    queue.reserve(n);
    for (NodeId i = 0; i < n; ++i) {
        if (waiting[i] == 0) queue.push_back(i);
    }
    std::vector<NodeId> completed;
    auto release = [&](NodeId u) {
        for (std::size_t k = graph.first_successor[u]; k < graph.first_successor[u + 1]; ++k) {
            const NodeId v = graph.successors[k];
            if (waiting[v] == 0 || --waiting[v] != 0) continue;  // 0 already: a settled entry, queued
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
    return order;
}

// A flag per entry: set for each entry on a cycle of the graph among those reachable from starts
// (Tarjan's components, without recursion; a component of more than one node holds a cycle).
std::vector<char> entries_on_cycles(const DependencyGraph& graph, std::size_t n, std::span<const std::size_t> starts) {
    constexpr NodeId kUnvisited = std::numeric_limits<NodeId>::max();
    std::vector<NodeId> index(graph.nodes, kUnvisited);
    std::vector<NodeId> low(graph.nodes, 0);
    std::vector<char> on_stack(graph.nodes, 0);
    std::vector<NodeId> stack;
    struct Frame {
        NodeId node;
        std::size_t next;  // the next successor to visit
    };
    std::vector<Frame> frames;
    std::vector<char> on_cycle(n, 0);
    NodeId visited = 0;
    auto enter = [&](NodeId v) {
        index[v] = low[v] = visited++;
        stack.push_back(v);
        on_stack[v] = 1;
        frames.push_back({v, graph.first_successor[v]});
    };
    for (const std::size_t start : starts) {
        if (index[start] != kUnvisited) continue;
        enter(static_cast<NodeId>(start));
        while (!frames.empty()) {
            Frame& frame = frames.back();
            if (frame.next < graph.first_successor[frame.node + 1]) {
                const NodeId w = graph.successors[frame.next++];
                if (index[w] == kUnvisited) {
                    enter(w);
                } else if (on_stack[w]) {
                    low[frame.node] = std::min(low[frame.node], index[w]);
                }
                continue;
            }
            const NodeId v = frame.node;
            frames.pop_back();
            if (!frames.empty()) low[frames.back().node] = std::min(low[frames.back().node], low[v]);
            if (low[v] != index[v]) continue;
            const bool cycle = stack.back() != v;
            NodeId w = 0;
            do {
                w = stack.back();
                stack.pop_back();
                on_stack[w] = 0;
                if (cycle && w < n) on_cycle[w] = 1;
            } while (w != v);
        }
    }
    return on_cycle;
}

}  // namespace

std::vector<std::size_t> recalc_order(std::span<const RecalcEntry> entries, std::vector<char>* on_cycle) {
    const std::size_t n = entries.size();
    if (on_cycle != nullptr) on_cycle->clear();
    std::vector<std::size_t> own_readers;
    const DependencyGraph graph = dependency_graph(entries, true, &own_readers);
    std::vector<std::size_t> order = placed_order(graph, n, {});
    if (order.size() == n && own_readers.empty()) return order;

    // Only entries on or behind a cycle are left out. The whole-sheet reads of OFFSET and INDIRECT make
    // no cycle: formulas waiting on one another only through them are evaluated last, in ascending order.
    std::vector<char> placed(n, 0);
    for (const std::size_t i : order) placed[i] = 1;
    std::vector<std::size_t> unplaced;
    for (std::size_t i = 0; i < n; ++i) {
        if (!placed[i]) unplaced.push_back(i);
    }
    std::vector<char> cyclic(n, 0);
    if (!unplaced.empty()) {
        cyclic = graph.reads_anywhere ? entries_on_cycles(dependency_graph(entries, false, nullptr), n, unplaced)
                                      : entries_on_cycles(graph, n, unplaced);
        if (std::find(cyclic.begin(), cyclic.end(), 1) != cyclic.end()) order = placed_order(graph, n, cyclic);
    }
    for (const std::size_t i : own_readers) cyclic[i] = 1;
    if (order.size() < n) {
        placed.assign(n, 0);
        for (const std::size_t i : order) placed[i] = 1;
        for (std::size_t i = 0; i < n; ++i) {
            if (!placed[i]) order.push_back(i);
        }
    }
    if (on_cycle != nullptr && std::find(cyclic.begin(), cyclic.end(), 1) != cyclic.end()) *on_cycle = std::move(cyclic);
    return order;
}

namespace {

// Whether the plan was read from the cells as they now stand; on the way, each entry's stored value into own.
bool plan_stands(const RecalcPlan& plan, CellMap& cells, std::vector<Value*>& own) {
    std::size_t formulas = 0;
    for (const auto& [pos, cell] : cells) formulas += cell.has_formula() ? 1 : 0;
    if (formulas != plan.formula_cells.size()) return false;
    own.clear();
    own.reserve(plan.entries.size());
    std::size_t next_entry = 0;  // entries and formula cells are both row-major
    const std::string_view texts = plan.texts;
    for (std::size_t k = 0; k < plan.formula_cells.size(); ++k) {
        const std::size_t start = k == 0 ? 0 : plan.text_ends[k - 1];
        const auto found = cells.find(plan.formula_cells[k]);
        if (found == cells.end() || !found->second.has_formula() ||
            found->second.formula() != texts.substr(start, plan.text_ends[k] - start)) {
            return false;
        }
        if (next_entry < plan.entries.size() && plan.entries[next_entry].pos == plan.formula_cells[k]) {
            own.push_back(&found->second.value);
            ++next_entry;
        }
    }
    return true;
}

RecalcPlan build_plan(const CellMap& cells, std::vector<Value*>& own) {
    RecalcPlan plan;
    RecalcReport skipped;
    own.clear();
    plan.entries = collect_entries(cells, &skipped, &plan, &own);
    plan.skipped = skipped.skipped;
    plan.first_skipped = std::move(skipped.first_skipped);
    plan.unsupported_functions = std::move(skipped.unsupported_functions);
    plan.order = recalc_order(plan.entries, &plan.on_cycle);
    plan.programs.reserve(plan.entries.size());
    plan.first_ref.reserve(plan.entries.size());
    std::size_t refs = 0;
    for (const RecalcEntry& entry : plan.entries) {
        plan.programs.push_back(compile_arith(entry.tree));
        plan.first_ref.push_back(refs);
        if (plan.programs.back()) refs += plan.programs.back()->refs;
    }
    return plan;
}

// The rows and columns of the ref of an array formula fixed to it: one a file gave without the dynamic
// array mark, its ref starting at its own cell. None for any other.
std::optional<RecalcPlan::Extent> fixed_extent(const ArrayFormulaMark& mark, CellPos pos) {
    if (!mark.cm.empty()) return std::nullopt;
    const std::optional<A1Range> ref = parse_a1_range(mark.ref);
    if (!ref || std::min(ref->row1, ref->row2) != pos.row || std::min(ref->col1, ref->col2) != pos.col) return std::nullopt;
    return RecalcPlan::Extent{std::max(ref->row1, ref->row2) - pos.row + 1, std::max(ref->col1, ref->col2) - pos.col + 1};
}

// A fixed array formula shows its answer over its ref, as Excel does: cut to the ref, a single row or
// column repeated across it, #N/A where the answer runs short. A single value stays one (it stands in
// every cell). Past a million cells the answer is only cut, as a save writes no more of it.
Value fitted_to_ref(Value value, RecalcPlan::Extent ref) {
    if (!value.is(ValueTag::Array)) return value;
    const Array& items = value.array();
    const std::size_t rows = items.rows();
    const std::size_t cols = items.cols;
    if (rows == ref.rows && cols == ref.cols) return value;
    if (ref.rows == 1 && ref.cols == 1) return Value(items.front());
    constexpr std::uint64_t kMostCells = 1'000'000;
    const bool pad = std::uint64_t{ref.rows} * ref.cols <= kMostCells;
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

}  // namespace

bool recalculate_sheet(CellMap& cells, RecalcPlan& plan, RecalcReport& report, const ArrayFormulaMarks* array_formulas) {
    if (array_formulas != nullptr && array_formulas->empty()) array_formulas = nullptr;
    std::vector<Value*> own;  // each entry's stored value, written in place
    if (!plan_stands(plan, cells, own)) {
        plan = RecalcPlan{};  // a failed build leaves no plan half made
        RecalcPlan built = build_plan(cells, own);
        // Read once per plan: whoever changes a formula's mark without its text drops the plan.
        built.array_context.reserve(built.entries.size());
        for (std::size_t i = 0; i < built.entries.size(); ++i) {
            const CellPos pos = built.entries[i].pos;
            const ArrayFormulaMark* mark = nullptr;
            if (array_formulas != nullptr) {
                if (const auto found = array_formulas->find(pos); found != array_formulas->end()) mark = &found->second;
            }
            built.array_context.push_back(mark != nullptr);
            if (const auto fixed = mark != nullptr ? fixed_extent(*mark, pos) : std::nullopt) {
                built.fixed_extents.resize(built.entries.size());
                built.fixed_extents[i] = *fixed;
            }
        }
        plan = std::move(built);
    }
    report.skipped += plan.skipped;
    for (const CellPos& pos : plan.first_skipped) {
        if (report.first_skipped.size() < RecalcReport::kCellsNamed) report.first_skipped.push_back(pos);
    }
    for (const std::string_view name : plan.unsupported_functions) {
        std::vector<std::string_view>& names = report.unsupported_functions;
        if (names.size() < RecalcReport::kCellsNamed && std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(name);
        }
    }
    if (plan.entries.empty()) return false;

    for (std::size_t i = 0; i < plan.on_cycle.size(); ++i) {
        if (!plan.on_cycle[i]) continue;
        ++report.on_cycle;
        if (report.first_on_cycle.size() < RecalcReport::kCellsNamed) report.first_on_cycle.push_back(plan.entries[i].pos);
    }

    // No cell is added or removed during the pass, so the values the references name stay where they are.
    std::vector<const Value*> slots;
    for (const std::optional<ArithProgram>& program : plan.programs) {
        if (program) resolve_arith_refs(*program, cells, slots);
    }
    const std::span<const Value* const> all_slots(slots);
    const ColumnCellsScope columns(cells);
    const LookupIndexScope lookups(cells);
    const ColumnNumbersScope numbers(cells);
    for (std::size_t i : plan.order) {
        if (!plan.on_cycle.empty() && plan.on_cycle[i]) [[unlikely]] {
            *own[i] = Value(std::int64_t{0});
            continue;
        }
        if (const std::optional<ArithProgram>& program = plan.programs[i]) {
            if (std::optional<Value> value = run_arith(*program, all_slots.subspan(plan.first_ref[i], program->refs))) {
                *own[i] = std::move(*value);
                continue;
            }
        }
        try {
            const CellPos pos = plan.entries[i].pos;
            const bool whole = plan.array_context[i];
            const OwnCellScope scope(pos);
            const ArrayContextScope context(whole);
            Value value = formula_cell_result_in_context(eval_formula_value(plan.entries[i].tree, cells), whole);
            if (!plan.fixed_extents.empty() && plan.fixed_extents[i].rows != 0) [[unlikely]] {
                value = fitted_to_ref(std::move(value), plan.fixed_extents[i]);
            }
            *own[i] = std::move(value);
        } catch (const Failure& failure) {
            // The cell keeps its value; one failing formula does not leave the rest of the sheet stale.
            if (report.failed++ == 0) {
                report.first_failure = failure.message;
                report.first_failure_cell = plan.entries[i].pos;
            }
        }
    }
    return true;
}

std::string recalc_failure_message(const RecalcReport& report) {
    if (report.failed <= 1) return report.first_failure;
    const std::size_t others = report.failed - 1;
    return fmt::format("{} (and {} other formula{} failed)", report.first_failure, others, others == 1 ? "" : "s");
}

}  // namespace vantrel
