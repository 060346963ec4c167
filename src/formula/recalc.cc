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
#include "formula/eval.h"
#include "formula/parser.h"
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

}  // namespace

namespace {

// The tree of each cell's formula, or nothing where the text does not parse (the cell keeps its value) or
// holds a sheet-qualified reference. Parsing is most of a first pass's work and each text parses on its
// own, so a long list is shared out in chunks between threads.
std::vector<std::optional<FormulaExpr>> parse_usable(const std::vector<const Cell*>& formula_cells) {
    constexpr std::size_t kChunk = 2048;
    constexpr unsigned kMostThreads = 4;
    std::vector<std::optional<FormulaExpr>> trees(formula_cells.size());
    const std::size_t chunks = (formula_cells.size() + kChunk - 1) / kChunk;
    run_shared(chunks, kMostThreads, [&](std::size_t chunk) {
        const std::size_t end = std::min(formula_cells.size(), (chunk + 1) * kChunk);
        for (std::size_t k = chunk * kChunk; k < end; ++k) {
            try {
                FormulaExpr tree = parse_formula(formula_cells[k]->formula());
                if (!formula_has_sheet_ref(tree)) trees[k].emplace(std::move(tree));
            } catch (const Failure&) {
                // Left out, as a formula that no longer parses.
            }
        }
    });
    return trees;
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
    std::vector<std::optional<FormulaExpr>> trees = parse_usable(formula_cells);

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
    }
    return entries;
}

}  // namespace

std::vector<RecalcEntry> collect_recalc_formulas(const CellMap& cells, RecalcReport* report) {
    return collect_entries(cells, report, nullptr, nullptr);
}

namespace {

// collect_formula_dependencies into rects, which the caller may reuse from formula to formula.
void append_formula_dependencies(const FormulaExpr& tree, std::vector<CellRect>& rects) {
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
}

}  // namespace

std::vector<CellRect> collect_formula_dependencies(const FormulaExpr& tree) {
    std::vector<CellRect> rects;
    append_formula_dependencies(tree, rects);
    return rects;
}

std::vector<std::size_t> recalc_order(std::span<const RecalcEntry> entries) {
    const std::size_t n = entries.size();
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
        for (const CellRect& rect : rects) {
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

    // Successor lists in one array (grouped by source), and the count of unfinished predecessors.
    const std::size_t nodes = by_row ? by_row->node_end() : by_column.node_end();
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
    plan.order = recalc_order(plan.entries);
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

}  // namespace

bool recalculate_sheet(CellMap& cells, RecalcPlan& plan, RecalcReport& report, const ArrayFormulaMarks* array_formulas) {
    if (array_formulas != nullptr && array_formulas->empty()) array_formulas = nullptr;
    std::vector<Value*> own;  // each entry's stored value, written in place
    if (!plan_stands(plan, cells, own)) {
        plan = RecalcPlan{};  // a failed build leaves no plan half made
        RecalcPlan built = build_plan(cells, own);
        // Read once per plan: whoever changes a formula's mark without its text drops the plan.
        built.array_context.reserve(built.entries.size());
        for (const RecalcEntry& entry : built.entries) {
            built.array_context.push_back(array_formulas != nullptr && array_formulas->contains(entry.pos));
        }
        plan = std::move(built);
    }
    report.skipped += plan.skipped;
    for (const CellPos& pos : plan.first_skipped) {
        if (report.first_skipped.size() < RecalcReport::kCellsNamed) report.first_skipped.push_back(pos);
    }
    if (plan.entries.empty()) return false;

    // No cell is added or removed during the pass, so the values the references name stay where they are.
    std::vector<const Value*> slots;
    for (const std::optional<ArithProgram>& program : plan.programs) {
        if (program) resolve_arith_refs(*program, cells, slots);
    }
    const std::span<const Value* const> all_slots(slots);
    const ColumnCellsScope columns(cells);
    for (std::size_t i : plan.order) {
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
            *own[i] = std::move(value);
        } catch (const Failure& failure) {
            // The cell keeps its value; one failing formula does not leave the rest of the sheet stale.
            if (report.failed++ == 0) report.first_failure = failure.message;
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
