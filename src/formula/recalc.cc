// Dependency order of a sheet's formula cells and the recalculation pass over it.
// Range references are matched through per-column or per-row segment trees, so no step is spent per cell of a range.
#include "formula/recalc.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "formula/array_extents.h"
#include "formula/cell_cover.h"
#include "formula/column_cells.h"
#include "formula/column_numbers.h"
#include "formula/eval.h"
#include "formula/excel_functions.h"
#include "formula/formula_groups.h"
#include "formula/lookup_index.h"
#include "formula/parser.h"
#include "formula/recalc_readers.h"
#include "types/a1.h"
#include "types/failure.h"
#include "types/hash_map.h"
#include "types/key_sort.h"
#include "types/shared_work.h"

namespace vantrel {
namespace {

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

constexpr std::uint32_t kUnusable = std::numeric_limits<std::uint32_t>::max();

// A sheet's formula cells row-major, each with the tree it is evaluated from: a model's own, or for a copy
// its model's, shifted by the rows between them.
struct ParsedFormulas {
    std::vector<CellPos> positions;
    std::vector<const Cell*> cells;
    std::vector<std::optional<FormulaExpr>> trees;  // of the models; empty for copies and unusable cells
    std::vector<std::uint32_t> model;               // of each cell: itself, its model, or kUnusable
    std::vector<std::pair<std::size_t, std::string_view>> unsupported;  // model and function, ascending
    std::vector<std::pair<std::size_t, std::size_t>> defined;  // model and its defined name's use, ascending
    std::vector<RecalcPlan::NameUse> name_uses;  // every name the look-up was asked about, once
    HashMap<std::string, std::size_t> name_index;  // of each name, its use
    std::vector<char> use_reported;                // of each use, once a skipped cell's report names it

    // The function of Excel's that the engine lacks which the cell's formula calls, or the defined name
    // it uses (as the workbook defines it), if that is why it is unusable.
    std::optional<std::string_view> unsupported_of(std::size_t k) const {
        const auto found = reason_of(unsupported, k);
        if (found == unsupported.end()) return std::nullopt;
        return found->second;
    }
    // The use of the defined name that the cell's formula uses, if that is why it is unusable.
    std::optional<std::size_t> defined_use_of(std::size_t k) const {
        const auto found = reason_of(defined, k);
        if (found == defined.end()) return std::nullopt;
        return found->second;
    }
    bool usable(std::size_t k) const { return model[k] != kUnusable && trees[model[k]].has_value(); }

    // The use of the name, the look-up asked once per name.
    std::size_t name_use(std::string_view name, DefinedNameLookup names) {
        const absl::string_view key(name.data(), name.size());
        if (const auto found = name_index.find(key); found != name_index.end()) return found->second;
        name_uses.push_back(RecalcPlan::NameUse{std::string(name), names(name)});
        name_index.emplace(key, name_uses.size() - 1);
        return name_uses.size() - 1;
    }

private:
    template <typename Reason>
    typename std::vector<std::pair<std::size_t, Reason>>::const_iterator reason_of(
        const std::vector<std::pair<std::size_t, Reason>>& reasons, std::size_t k) const {
        if (model[k] == kUnusable) return reasons.end();
        const auto found = std::lower_bound(reasons.begin(), reasons.end(), std::size_t{model[k]},
                                            [](const auto& entry, std::size_t m) { return entry.first < m; });
        return found != reasons.end() && found->first == model[k] ? found : reasons.end();
    }
};

// The tree of each cell's formula, or nothing where the text does not parse (the cell keeps its value),
// holds a sheet-qualified reference, calls a function of Excel's that the engine lacks or uses a name
// that names defines (the cell keeps Excel's value). A formula copied down its column or across its row
// is parsed once. Parsing each text anew is most of a first pass's work, so a sheet of such formulas is
// shared out in chunks between threads; where the first chunk finds mostly copies, the rest costs too
// little to be worth them. Each text goes on to the plan's when given, read while parsing has it at hand.
void parse_usable(ParsedFormulas& parsed, RecalcPlan* texts, DefinedNameLookup names) {
    constexpr std::size_t kChunk = 2048;
    constexpr unsigned kMostThreads = 4;
    const std::size_t n = parsed.cells.size();
    if (n >= kUnusable) fail("Too many formula cells to order");
    std::vector<std::optional<FormulaExpr>>& trees = parsed.trees;
    trees.resize(n);
    parsed.model.assign(n, kUnusable);
    const auto record = [&](std::string_view text) {
        texts->texts += text;
        texts->text_ends.push_back(texts->texts.size());
    };
    if (texts != nullptr) {
        texts->formula_cells = parsed.positions;
        texts->text_ends.reserve(n);
    }
    const auto parse_range = [&](FormulaGroups& groups, std::size_t begin, std::size_t end, bool recording) {
        // The texts lie scattered on the heap: each string, then its characters, is fetched ahead of its turn.
        constexpr std::size_t kAhead = 8;
        for (std::size_t k = begin; k < end; ++k) {
            if (k + 2 * kAhead < end) __builtin_prefetch(parsed.cells[k + 2 * kAhead]->formula_address());
            if (k + kAhead < end) __builtin_prefetch(parsed.cells[k + kAhead]->formula().data());
            const std::string_view text = parsed.cells[k]->formula();
            if (recording) record(text);
            try {
                const std::optional<FormulaExpr>* copy_of = nullptr;
                if (!groups.parse_into(parsed.positions[k], text, trees[k], &copy_of)) continue;
                parsed.model[k] = static_cast<std::uint32_t>(copy_of != nullptr ? copy_of - trees.data() : k);
            } catch (const Failure&) {
                // Left out, as a formula that no longer parses.
            }
        }
    };
    FormulaGroups first;
    const std::size_t first_end = std::min(n, kChunk);
    parse_range(first, 0, first_end, texts != nullptr);
    if (first.copies() * 2 >= first_end) {
        parse_range(first, first_end, n, texts != nullptr);
    } else if (const std::size_t chunks = (n + kChunk - 1) / kChunk; chunks > 1) {
        run_shared(chunks - 1, kMostThreads, [&](std::size_t chunk) {
            FormulaGroups groups;
            parse_range(groups, (chunk + 1) * kChunk, std::min(n, (chunk + 2) * kChunk), false);
        });
        if (texts != nullptr) {
            for (std::size_t k = first_end; k < n; ++k) record(parsed.cells[k]->formula());
        }
    }
    // A copy calls what its model calls, and uses the names it uses.
    std::vector<std::string_view> used;
    for (std::size_t k = 0; k < n; ++k) {
        if (!trees[k]) continue;
        used.clear();
        const auto function = unsupported_function(*trees[k], &used);
        if (function) parsed.unsupported.emplace_back(k, *function);
        bool defined = false;
        for (const std::string_view name : used) {
            const std::size_t use = parsed.name_use(name, names);
            if (!parsed.name_uses[use].defined) continue;
            parsed.defined.emplace_back(k, use);
            defined = true;
            break;
        }
        if (function || defined) trees[k].reset();
    }
}

struct KeyedCell {
    std::uint64_t key;  // row, then column: ascending keys are row-major
    const Cell* cell;
};

// The formula cells of the map row-major, parsed; the cells and their texts go to the plan when given.
ParsedFormulas parse_formula_cells(const CellMap& cells, RecalcPlan* texts, DefinedNameLookup names) {
    // Row-major, so that a pass runs the same way whatever order the map keeps its cells in.
    std::vector<KeyedCell> found;
    for (const auto& [pos, cell] : cells) {
        if (cell.has_formula()) found.push_back({packed_position(pos), &cell});
    }
    sort_by_key(found);
    ParsedFormulas parsed;
    parsed.positions.reserve(found.size());
    parsed.cells.reserve(found.size());
    for (const KeyedCell& keyed : found) {
        parsed.positions.push_back(unpacked_position(keyed.key));
        parsed.cells.push_back(keyed.cell);
    }
    found = {};
    parse_usable(parsed, texts, names);
    return parsed;
}

template <typename Name>
void add_distinct(std::vector<Name>& names, std::string_view name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
}

// Out of line, as few cells are skipped: the loops over every cell stay small.
[[gnu::noinline]] void count_unusable(ParsedFormulas& parsed, std::size_t k, RecalcReport& report) {
    ++report.skipped;
    if (report.first_skipped.size() < RecalcReport::kCellsNamed) report.first_skipped.push_back(parsed.positions[k]);
    if (const auto function = parsed.unsupported_of(k)) add_distinct(report.unsupported_functions, *function);
    // A workbook may define thousands of names: each is looked for in the report's list only once.
    if (const auto use = parsed.defined_use_of(k)) {
        if (parsed.use_reported.empty()) parsed.use_reported.assign(parsed.name_uses.size(), 0);
        if (!parsed.use_reported[*use]) add_distinct(report.defined_names, *parsed.name_uses[*use].defined);
        parsed.use_reported[*use] = 1;
    }
}

// Counts the cell at k as skipped in report unless it is usable; whether it is usable.
bool count_skipped(ParsedFormulas& parsed, std::size_t k, RecalcReport* report) {
    if (parsed.usable(k)) return true;
    if (report != nullptr) count_unusable(parsed, k, *report);
    return false;
}

}  // namespace

std::vector<RecalcEntry> collect_recalc_formulas(const CellMap& cells, RecalcReport* report) {
    ParsedFormulas parsed = parse_formula_cells(cells, nullptr, no_defined_names);
    std::vector<RecalcEntry> entries;
    for (std::size_t k = 0; k < parsed.positions.size(); ++k) {
        if (!count_skipped(parsed, k, report)) continue;
        const std::size_t model = parsed.model[k];
        const CellPos pos = parsed.positions[k];
        const CellPos from = parsed.positions[model];
        entries.push_back(RecalcEntry{
            pos, shifted_formula_copy(*parsed.trees[model], std::int64_t{pos.row} - from.row,
                                      std::int64_t{pos.col} - from.col)});
    }
    return entries;
}

namespace {

// A reference a formula reads through, as written: a cell's corner twice, or the whole sheet.
struct FormulaRead {
    RefCorner first;
    RefCorner second;
    bool anywhere = false;
};

// The cells the read names in a copy of its formula rows below and columns right of it.
CellRect read_rect(const FormulaRead& read, std::uint32_t rows = 0, std::uint32_t columns = 0) {
    if (read.anywhere) return kAnywhere;
    const auto row = [&](const RefCorner& corner) { return corner.row_abs ? corner.row : corner.row + rows; };
    const auto col = [&](const RefCorner& corner) { return corner.col_abs ? corner.col : corner.col + columns; };
    return CellRect{std::min(row(read.first), row(read.second)), std::min(col(read.first), col(read.second)),
                    std::max(row(read.first), row(read.second)), std::max(col(read.first), col(read.second))};
}

// Each read of the formula that collect_formula_dependencies lists, to visit in turn until it answers
// false; false then.
bool for_each_read(const FormulaExpr& tree, absl::FunctionRef<bool(const FormulaRead&)> visit) {
    std::vector<const FormulaExpr*> place_only;  // arguments met before their nodes: a node precedes its children
    return for_each_node(tree, [&](const FormulaExpr& node) {
        if (const auto* call = node.as<ExprCall>()) {
            if (reads_place_only(*call)) {
                for (const FormulaExpr& arg : call->args) place_only.push_back(&arg);
            }
            // The cells OFFSET and INDIRECT read are known only when they run: they wait for every other formula.
            return !reads_anywhere(*call) || visit(FormulaRead{{}, {}, true});
        }
        if (!place_only.empty() && std::find(place_only.begin(), place_only.end(), &node) != place_only.end()) {
            return true;
        }
        if (const auto* ref = node.as<ExprCellRef>()) return visit(FormulaRead{ref->cell, ref->cell});
        if (const auto* range = node.as<ExprRange>()) return visit(FormulaRead{range->first, range->second});
        return true;
    });
}

bool for_each_dependency(const FormulaExpr& tree, absl::FunctionRef<bool(const CellRect&)> visit) {
    return for_each_read(tree, [&](const FormulaRead& read) { return visit(read_rect(read)); });
}

// SUMIF and AVERAGEIF read their sum range from its first cell over as many cells as their criteria
// range has, past the cells written for it.
bool reads_resized(const ExprCall& call) { return call.args.size() == 3 && (call.name == "SUMIF" || call.name == "AVERAGEIF"); }

// The cells written as a plain reference, whatever its sheet prefix.
std::optional<CellRect> written_rect(const FormulaExpr& node) {
    if (const auto* ref = node.as<ExprCellRef>()) return CellRect{ref->cell.row, ref->cell.col, ref->cell.row, ref->cell.col};
    if (const auto* range = node.as<ExprRange>()) {
        return CellRect{std::min(range->first.row, range->second.row), std::min(range->first.col, range->second.col),
                        std::max(range->first.row, range->second.row), std::max(range->first.col, range->second.col)};
    }
    return std::nullopt;
}

// The sum ranges of the tree's SUMIF and AVERAGEIF calls, as they read them; the whole sheet for one that
// is no plain reference, whose cells are known only when it runs.
void append_resized_reads(const FormulaExpr& tree, std::vector<CellRect>& rects) {
    for_each_node(tree, [&](const FormulaExpr& node) {
        const auto* call = node.as<ExprCall>();
        if (call == nullptr || !reads_resized(*call)) return true;
        const std::optional<CellRect> criteria = written_rect(call->args[0]);
        const std::optional<CellRect> sums = written_rect(call->args[2]);
        if (!criteria || !sums) {
            rects.push_back(kAnywhere);
            return true;
        }
        const auto last = [](std::uint32_t first, std::uint32_t count, std::uint32_t limit) {
            return std::max(first, std::min(first + count - 1, limit));
        };
        rects.push_back(CellRect{sums->first_row, sums->first_col,
                                 last(sums->first_row, criteria->last_row - criteria->first_row + 1, kMaxRows),
                                 last(sums->first_col, criteria->last_col - criteria->first_col + 1, kMaxCols)});
        return true;
    });
}

// Whether the tree calls a function that `which` picks.
bool calls_any(const FormulaExpr& tree, bool (*which)(const ExprCall&)) {
    return !for_each_node(tree, [&](const FormulaExpr& node) {
        const auto* call = node.as<ExprCall>();
        return call == nullptr || !which(*call);
    });
}

// collect_formula_dependencies into rects, which the caller may reuse from formula to formula.
void append_formula_dependencies(const FormulaExpr& tree, std::vector<CellRect>& rects) {
    for_each_dependency(tree, [&](const CellRect& rect) {
        rects.push_back(rect);
        return true;
    });
    append_resized_reads(tree, rects);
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
struct DependencyGraph : SuccessorLists {
    bool reads_anywhere = false;  // some entry waits for every other (OFFSET, INDIRECT)
};

// The graph of what each entry reads, the whole-sheet reads of OFFSET and INDIRECT only when asked; the
// entries reading their own cell through a written reference go to own_readers when it is given.
// Each entry's rectangles, appended to the vector given.
using EntryReads = absl::FunctionRef<void(std::size_t, std::vector<CellRect>&)>;

// The cells an entry's array answer fills: who reads one waits for the entry, and the entry reading one
// reads its own cell.
struct EntryExtent {
    NodeId entry;
    CellRect rect;
};

// The extents under each column they span, so that a read visits only the extents it meets: a sheet may
// hold thousands of small arrays, each read by formulas of its own.
class ExtentIndex {
public:
    explicit ExtentIndex(std::span<const EntryExtent> extents) {
        for (const EntryExtent& extent : extents) {
            for (std::uint32_t col = extent.rect.first_col; col <= extent.rect.last_col; ++col) {
                columns_[col].extents.push_back(&extent);
            }
        }
        for (auto& [col, column] : columns_) {
            std::sort(column.extents.begin(), column.extents.end(),
                      [](const EntryExtent* a, const EntryExtent* b) { return a->rect.first_row < b->rect.first_row; });
            std::uint32_t lowest = 0;
            column.reach.reserve(column.extents.size());
            for (const EntryExtent* extent : column.extents) {
                lowest = std::max(lowest, extent->rect.last_row);
                column.reach.push_back(lowest);
            }
        }
    }

    // Calls fn(extent) once for each extent meeting rect.
    template <typename Fn>
    void for_each_meeting(const CellRect& rect, Fn&& fn) const {
        if (columns_.empty()) return;
        const auto visit = [&](std::uint32_t col, const Column& column) {
            // The first that may reach the rect's first row; on until one starts below its last.
            const auto from = std::lower_bound(column.reach.begin(), column.reach.end(), rect.first_row);
            for (auto k = static_cast<std::size_t>(from - column.reach.begin()); k < column.extents.size(); ++k) {
                const EntryExtent& extent = *column.extents[k];
                if (extent.rect.first_row > rect.last_row) break;
                // Once only: in the first column the rect and the extent share.
                if (extent.rect.last_row >= rect.first_row && col == std::max(rect.first_col, extent.rect.first_col)) fn(extent);
            }
        };
        if (std::uint64_t{rect.last_col} - rect.first_col + 1 < columns_.size()) {
            for (std::uint64_t col = rect.first_col; col <= rect.last_col; ++col) {
                if (const auto found = columns_.find(static_cast<std::uint32_t>(col)); found != columns_.end()) {
                    visit(found->first, found->second);
                }
            }
            return;
        }
        for (const auto& [col, column] : columns_) {
            if (rect.first_col <= col && col <= rect.last_col) visit(col, column);
        }
    }

private:
    struct Column {
        std::vector<const EntryExtent*> extents;     // by first row
        std::vector<std::uint32_t> reach;           // the lowest row extents[0..k] reach
    };
    HashMap<std::uint32_t, Column> columns_;
};

DependencyGraph dependency_graph(std::span<const CellPos> entries, EntryReads reads_of, bool with_anywhere,
                                 std::vector<std::size_t>* own_readers, std::span<const EntryExtent> extents = {}) {
    const std::size_t n = entries.size();
    DependencyGraph graph;
    std::size_t next_node = n;
    CellCover cover(entries, 0, next_node);
    std::vector<Edge> rect_edges;
    std::vector<CellRect> rects;
    const ExtentIndex extent_index(extents);
    for (NodeId i = 0; i < n; ++i) {
        rects.clear();
        reads_of(i, rects);
        bool reads_own = false;
        for (const CellRect& rect : rects) {
            if (is_anywhere(rect)) {
                graph.reads_anywhere = true;
                if (!with_anywhere) continue;
            } else {
                bool own = contains(rect, entries[i]);
                extent_index.for_each_meeting(rect, [&](const EntryExtent& extent) {
                    if (extent.entry == i) {
                        own = true;
                    } else {
                        rect_edges.push_back({extent.entry, i});
                    }
                });
                if (own && !reads_own) {
                    reads_own = true;
                    if (own_readers != nullptr) own_readers->push_back(i);
                }
            }
            cover.add_rect_edges(rect, i, &entries[i], rect_edges);
        }
    }
    // Tree edges first, as the successor lists are filled in edge order.
    std::vector<Edge> edges;
    cover.add_tree_edges(edges);
    static_cast<SuccessorLists&>(graph) = successor_lists(next_node, edges, rect_edges);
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

// recalc_order of entries at the cells given, each reading what reads_of appends for it.
std::vector<std::size_t> entry_order(std::span<const CellPos> entries, EntryReads reads_of, std::vector<char>* on_cycle,
                                     std::span<const EntryExtent> extents = {}) {
    const std::size_t n = entries.size();
    if (on_cycle != nullptr) on_cycle->clear();
    std::vector<std::size_t> own_readers;
    const DependencyGraph graph = dependency_graph(entries, reads_of, true, &own_readers, extents);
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
        cyclic = graph.reads_anywhere ? entries_on_cycles(dependency_graph(entries, reads_of, false, nullptr, extents), n, unplaced)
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

}  // namespace

std::vector<std::size_t> recalc_order(std::span<const RecalcEntry> entries, std::vector<char>* on_cycle) {
    std::vector<CellPos> positions;
    positions.reserve(entries.size());
    for (const RecalcEntry& entry : entries) positions.push_back(entry.pos);
    return entry_order(
        positions, [&](std::size_t i, std::vector<CellRect>& rects) { append_formula_dependencies(entries[i].tree, rects); },
        on_cycle);
}

namespace {

// Whether the plan was read from the cells as they now stand; on the way, each entry's stored value into
// the plan's own.
bool plan_stands(RecalcPlan& plan, CellMap& cells, const ArrayFormulaMarks* array_formulas, const AnswerExtents* extents,
                 DefinedNameLookup names) {
    if (!plan.built) return false;
    for (const RecalcPlan::NameUse& use : plan.name_uses) {
        if (names(use.name) != use.defined) return false;
    }
    const std::uint64_t edits = formula_edit_count();
    if (plan.first_cell != nullptr && plan.edits == edits) {
        // No formula changed, came or went, and none moved within the storage: unless the map was given
        // another storage whole, every cell is where the plan saw it.
        const auto first = cells.find(plan.formula_cells.front());
        if (first != cells.end() && &first->second == plan.first_cell) return true;
    }
    std::size_t formulas = 0;
    for (const auto& [pos, cell] : cells) formulas += cell.has_formula() ? 1 : 0;
    if (formulas != plan.formula_cells.size()) return false;
    std::vector<Value*>& own = plan.own;
    own.clear();
    own.reserve(plan.entries.size());
    std::size_t next_entry = 0;  // entries and formula cells are both row-major
    const std::string_view texts = plan.texts;
    const Cell* first_cell = nullptr;
    for (std::size_t k = 0; k < plan.formula_cells.size(); ++k) {
        const std::size_t start = k == 0 ? 0 : plan.text_ends[k - 1];
        const auto found = cells.find(plan.formula_cells[k]);
        if (found == cells.end() || !found->second.has_formula() ||
            found->second.formula() != texts.substr(start, plan.text_ends[k] - start)) {
            own.clear();
            return false;
        }
        if (k == 0) first_cell = &found->second;
        if (next_entry < plan.entries.size() && plan.entries[next_entry] == plan.formula_cells[k]) {
            own.push_back(&found->second.value);
            ++next_entry;
        }
    }
    plan.edits = edits;
    plan.first_cell = first_cell;
    // The same texts may now stand in cells marked otherwise: a sort or a move carries the marks with
    // the cells, and two cells may hold one text.
    read_plan_arrays(plan, array_formulas, extents);
    return true;
}

// The corners of the tree that a copy of its formula moves.
std::vector<RefCorner*> moving_corners(FormulaExpr& tree) {
    std::vector<RefCorner*> corners;
    const auto add = [&](RefCorner& corner) {
        if (!corner.row_abs || !corner.col_abs) corners.push_back(&corner);
    };
    // The tree is the plan's own, so its corners may be moved.
    for_each_node(tree, [&](const FormulaExpr& node) {
        if (const auto* ref = node.as<ExprCellRef>()) add(const_cast<RefCorner&>(ref->cell));
        if (const auto* range = node.as<ExprRange>()) {
            add(const_cast<RefCorner&>(range->first));
            add(const_cast<RefCorner&>(range->second));
        }
        return true;
    });
    return corners;
}

// Moves the group's tree to read as the formula of the cell at pos, a copy of its first.
void move_group(RecalcGroup& group, CellPos pos) {
    if (group.at == pos) return;
    const std::uint32_t rows = pos.row - group.at.row;  // modulo 2^32, as the corners wrap back
    const std::uint32_t columns = pos.col - group.at.col;
    for (RefCorner* corner : group.moving) {
        if (!corner->row_abs) corner->row += rows;
        if (!corner->col_abs) corner->col += columns;
    }
    group.at = pos;
}

// What each group reads, for entry_reads.
struct GroupReads {
    std::vector<std::vector<FormulaRead>> reads;  // listed once: a cell read twice waits for the same cells twice
    std::vector<char> resizes;                    // the group calls SUMIF or AVERAGEIF with a sum range
};

GroupReads group_reads(RecalcPlan& plan) {
    GroupReads out{std::vector<std::vector<FormulaRead>>(plan.groups.size()), std::vector<char>(plan.groups.size(), 0)};
    for (std::size_t g = 0; g < plan.groups.size(); ++g) {
        RecalcGroup& group = plan.groups[g];
        move_group(group, group.first);
        out.resizes[g] = calls_any(group.tree, reads_resized) ? 1 : 0;
        std::vector<FormulaRead>& listed = out.reads[g];
        for_each_read(group.tree, [&](const FormulaRead& read) {
            const auto same = [&](const FormulaRead& other) {
                return other.anywhere == read.anywhere && other.first == read.first && other.second == read.second;
            };
            if (listed.size() > 64 || std::none_of(listed.begin(), listed.end(), same)) listed.push_back(read);
            return true;
        });
    }
    return out;
}

// The cells the entry reads, appended to rects: its group's reads moved to its cell.
void entry_reads(RecalcPlan& plan, const GroupReads& reads, std::size_t i, std::vector<CellRect>& rects) {
    const std::uint32_t g = plan.entry_group[i];
    const CellPos from = plan.groups[g].first;
    const CellPos to = plan.entries[i];
    for (const FormulaRead& read : reads.reads[g]) rects.push_back(read_rect(read, to.row - from.row, to.col - from.col));
    if (!reads.resizes[g]) return;
    move_group(plan.groups[g], to);
    append_resized_reads(plan.groups[g].tree, rects);
}

// The plan's order with the extents given: each entry after the entries it reads and after the array
// formulas whose extents it reads.
void order_plan(RecalcPlan& plan, const GroupReads& reads, std::vector<std::pair<CellPos, ExtentSize>> extents) {
    // The entries kept for reading formulas that use defined names stay kept in any order.
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < plan.on_cycle.size(); ++i) {
        if (plan.on_cycle[i] == RecalcPlan::kKept) kept.push_back(i);
    }
    std::vector<EntryExtent> entry_extents;
    for (const auto& [anchor, size] : extents) {
        const auto at = std::lower_bound(plan.entries.begin(), plan.entries.end(), anchor);
        if (at == plan.entries.end() || *at != anchor) continue;
        entry_extents.push_back({static_cast<NodeId>(at - plan.entries.begin()),
                                 CellRect{anchor.row, anchor.col, anchor.row + size.rows - 1, anchor.col + size.cols - 1}});
    }
    plan.order = entry_order(
        plan.entries, [&](std::size_t i, std::vector<CellRect>& rects) { entry_reads(plan, reads, i, rects); },
        &plan.on_cycle, entry_extents);
    if (!kept.empty() && plan.on_cycle.empty()) plan.on_cycle.assign(plan.entries.size(), 0);
    for (const std::size_t i : kept) plan.on_cycle[i] = RecalcPlan::kKept;
    plan.ordered_extents = std::move(extents);
    plan.readers.reset();  // its ranks are places in the order
}

// The entries reading, through references written in them, a formula that uses a defined name or an
// entry so found: flagged kKept in the plan, as their values rest on values that are kept, and counted
// among its skipped formulas. Whole-sheet reads (OFFSET, INDIRECT) take the kept values as they stand.
// Out of line: the plan's building, which calls it, stays as compact as it was without it.
[[gnu::noinline]] void keep_readers(RecalcPlan& plan, const std::vector<std::vector<FormulaRead>>& reads,
                                    const ParsedFormulas& parsed) {
    if (parsed.defined.empty()) return;
    std::map<std::uint32_t, std::set<std::uint32_t>> rows_by_column;
    for (std::size_t k = 0; k < parsed.positions.size(); ++k) {
        if (parsed.defined_use_of(k)) rows_by_column[parsed.positions[k].col].insert(parsed.positions[k].row);
    }
    const auto reads_kept = [&](std::size_t i) {
        const std::uint32_t g = plan.entry_group[i];
        const CellPos from = plan.groups[g].first;
        const CellPos to = plan.entries[i];
        for (const FormulaRead& read : reads[g]) {
            if (read.anywhere) continue;
            const CellRect rect = read_rect(read, to.row - from.row, to.col - from.col);
            for (auto column = rows_by_column.lower_bound(rect.first_col);
                 column != rows_by_column.end() && column->first <= rect.last_col; ++column) {
                const auto row = column->second.lower_bound(rect.first_row);
                if (row != column->second.end() && *row <= rect.last_row) return true;
            }
        }
        return false;
    };
    // In evaluation order an entry comes after those it reads, so one pass finds nearly every reader;
    // one on a cycle, or placed after a whole-sheet read, may take another.
    for (bool found = true; found;) {
        found = false;
        for (const std::size_t i : plan.order) {
            if (!plan.on_cycle.empty() && plan.on_cycle[i] == RecalcPlan::kKept) continue;
            if (!reads_kept(i)) continue;
            if (plan.on_cycle.empty()) plan.on_cycle.assign(plan.entries.size(), 0);
            plan.on_cycle[i] = RecalcPlan::kKept;
            rows_by_column[plan.entries[i].col].insert(plan.entries[i].row);
            found = true;
        }
    }
    std::vector<CellPos> readers;  // row-major, as the entries are
    for (std::size_t i = 0; i < plan.on_cycle.size(); ++i) {
        if (plan.on_cycle[i] == RecalcPlan::kKept) readers.push_back(plan.entries[i]);
    }
    plan.skipped += readers.size();
    std::vector<CellPos> first;
    std::merge(plan.first_skipped.begin(), plan.first_skipped.end(), readers.begin(),
               readers.begin() + static_cast<std::ptrdiff_t>(std::min(readers.size(), RecalcReport::kCellsNamed)),
               std::back_inserter(first));
    first.resize(std::min(first.size(), RecalcReport::kCellsNamed));
    plan.first_skipped = std::move(first);
}

RecalcPlan build_plan(const CellMap& cells, DefinedNameLookup names, const AnswerExtents* extents) {
    RecalcPlan plan;
    RecalcReport skipped;
    ParsedFormulas parsed = parse_formula_cells(cells, &plan, names);
    const std::size_t n = parsed.positions.size();
    // Each model that some usable cell names becomes a group, numbered in the order of the models.
    std::vector<std::uint32_t> group_of(n, kUnusable);
    std::size_t groups = 0;
    for (std::size_t k = 0; k < n; ++k) {
        if (parsed.usable(k) && parsed.model[k] == k) group_of[k] = static_cast<std::uint32_t>(groups++);
    }
    plan.groups.reserve(groups);  // the moving corners point into the groups, which must not move
    for (std::size_t k = 0; k < n; ++k) {
        if (group_of[k] == kUnusable) continue;
        const CellPos first = parsed.positions[k];
        RecalcGroup& group = plan.groups.emplace_back(RecalcGroup{std::move(*parsed.trees[k]), first, first, {}, {}});
        group.moving = moving_corners(group.tree);
        group.program = compile_arith(group.tree);
    }
    const GroupReads reads = group_reads(plan);
    plan.entries.reserve(n);
    plan.entry_group.reserve(n);
    plan.own.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        if (!count_skipped(parsed, k, &skipped)) continue;
        plan.entries.push_back(parsed.positions[k]);
        plan.entry_group.push_back(group_of[parsed.model[k]]);
        // The pass writes through it; the caller that builds the plan holds the map writable.
        plan.own.push_back(const_cast<Value*>(&parsed.cells[k]->value));
    }
    plan.unsupported_functions = std::move(skipped.unsupported_functions);
    plan.defined_names = std::move(skipped.defined_names);
    order_plan(plan, reads, extent_sizes(extents));
    plan.skipped = skipped.skipped;
    plan.first_skipped = std::move(skipped.first_skipped);
    keep_readers(plan, reads.reads, parsed);
    plan.name_uses = std::move(parsed.name_uses);
    plan.first_ref.reserve(plan.entries.size());
    std::size_t refs = 0;
    for (const std::uint32_t g : plan.entry_group) {
        plan.first_ref.push_back(refs);
        if (plan.groups[g].program) refs += plan.groups[g].program->refs;
    }
    if (n > 0) plan.first_cell = parsed.cells.front();
    plan.built = true;
    return plan;
}

}  // namespace

namespace {

// The passes after the first that changed extents may ask for: an extent that changes with every pass
// (an array reading cells that another's answer fills and empties in turn) ends there.
constexpr int kMostExtraPasses = 4;

// The plan standing for the cells, built again where it does not, ordered for the extents as they stand;
// whether it stood.
bool ready_plan(RecalcPlan& plan, CellMap& cells, const ArrayFormulaMarks* array_formulas, const AnswerExtents* extents,
                DefinedNameLookup names) {
    if (!plan_stands(plan, cells, array_formulas, extents, names)) {
        plan = RecalcPlan{};  // a failed build leaves no plan half made
        const std::uint64_t edits = formula_edit_count();
        RecalcPlan built = build_plan(cells, names, extents);
        // Read again each time the cells are checked; whoever changes a formula's mark and nothing else
        // drops the plan.
        read_plan_arrays(built, array_formulas, extents);
        built.edits = edits;
        plan = std::move(built);
        return false;
    }
    std::vector<std::pair<CellPos, ExtentSize>> now = extent_sizes(extents);
    if (now == plan.ordered_extents) return true;
    order_plan(plan, group_reads(plan), std::move(now));
    read_plan_arrays(plan, array_formulas, extents);
    return true;
}

// The ref of entry i where it is an array formula with a fixed one.
std::optional<ExtentSize> fixed_extent(const RecalcPlan& plan, std::size_t i) {
    if (plan.fixed_extents.empty() || plan.fixed_extents[i].rows == 0) [[likely]] return std::nullopt;
    return plan.fixed_extents[i];
}

// One pass over the entries of order (the plan's own order, or a part of it in that order); whether array
// answers changed extents, whose readers must be evaluated again.
bool run_pass(CellMap& cells, RecalcPlan& plan, RecalcReport& report, std::span<const std::size_t> order,
              AnswerExtents* extents) {
    const std::vector<Value*>& own = plan.own;
    std::optional<ArrayAnswers> answers;
    if (extents != nullptr) answers.emplace(cells, *extents);
    // No cell is added or removed during the pass, so the values the references name stay where they are.
    // A pass over some entries resolves theirs alone, each entry's from first_slot[k] on.
    {
        const bool every_entry = order.size() == plan.entries.size();
        std::vector<const Value*> slots;
        std::vector<std::size_t> first_slot;
        const auto resolve = [&](std::size_t i) {
            const RecalcGroup& group = plan.groups[plan.entry_group[i]];
            if (!group.program) return;
            const CellPos& first = group.first;
            resolve_arith_refs(*group.program, cells, slots, plan.entries[i].row - first.row, plan.entries[i].col - first.col);
        };
        if (every_entry) {
            for (std::size_t i = 0; i < plan.entries.size(); ++i) resolve(i);
        } else {
            first_slot.reserve(order.size());
            for (const std::size_t i : order) {
                first_slot.push_back(slots.size());
                resolve(i);
            }
        }
        const std::span<const Value* const> all_slots(slots);
        // Besides the formulas, the pass changes the cells of the extents.
        const std::vector<CellRect> changing = extents != nullptr ? extent_rects(*extents) : std::vector<CellRect>{};
        const ColumnCellsScope columns(cells, changing);
        const ExtentAnswersScope answers_held(cells, extents);
        const LookupIndexScope lookups(cells, changing);
        const ColumnNumbersScope numbers(cells, changing);
        for (std::size_t k = 0; k < order.size(); ++k) {
            const std::size_t i = order[k];
            const bool fills = !plan.fills.empty() && plan.fills[i];
            if (!plan.on_cycle.empty() && plan.on_cycle[i]) [[unlikely]] {
                if (plan.on_cycle[i] != RecalcPlan::kOnCycle) continue;
                // 0, in every cell its array took: its former answer is shown nowhere.
                const std::optional<ExtentSize> fixed = fixed_extent(plan, i);
                if (answers && (fills || fixed)) {
                    answers->store(plan.entries[i], Value(std::int64_t{0}), fixed, *own[i]);
                } else {
                    *own[i] = Value(std::int64_t{0});
                }
                continue;
            }
            RecalcGroup& group = plan.groups[plan.entry_group[i]];
            if (const std::optional<ArithProgram>& program = group.program; program && !fills) {
                const std::size_t slot = every_entry ? plan.first_ref[i] : first_slot[k];
                if (std::optional<Value> value = run_arith(*program, all_slots.subspan(slot, program->refs))) {
                    *own[i] = std::move(*value);
                    continue;
                }
            }
            try {
                const CellPos pos = plan.entries[i];
                move_group(group, pos);
                const bool whole = plan.array_context[i];
                const OwnCellScope scope(pos);
                const ArrayContextScope context(whole);
                Value value = formula_cell_result_in_context(eval_formula_value(group.tree, cells), whole);
                const std::optional<ExtentSize> fixed = fixed_extent(plan, i);
                if (fixed) [[unlikely]] value = fitted_to_ref(std::move(value), *fixed, short_answer_filler(group.tree));
                if (fills || value.is(ValueTag::Array)) [[unlikely]] {
                    if (answers) {
                        answers->store(pos, std::move(value), fixed, *own[i]);
                        continue;
                    }
                    if (value.is(ValueTag::Array)) value = Value(value.array().front());
                }
                *own[i] = std::move(value);
            } catch (const Failure& failure) {
                // The cell keeps its value; one failing formula does not leave the rest of the sheet stale.
                if (report.failed++ == 0) {
                    report.first_failure = failure.message;
                    report.first_failure_cell = plan.entries[i];
                }
            }
        }
    }
    return answers && answers->finish();
}

// What the plan says of the sheet whatever a pass evaluates, and the failures of its last pass.
void report_plan(const RecalcPlan& plan, RecalcReport& pass, RecalcReport& report) {
    report.skipped += plan.skipped;
    for (const CellPos& pos : plan.first_skipped) {
        if (report.first_skipped.size() < RecalcReport::kCellsNamed) report.first_skipped.push_back(pos);
    }
    for (const std::string_view function : plan.unsupported_functions) add_distinct(report.unsupported_functions, function);
    if (report.defined_names.empty()) {
        report.defined_names = plan.defined_names;
    } else {
        for (const std::string& name : plan.defined_names) add_distinct(report.defined_names, name);
    }
    if (pass.failed > 0 && report.failed == 0) {
        report.first_failure = std::move(pass.first_failure);
        report.first_failure_cell = pass.first_failure_cell;
    }
    report.failed += pass.failed;
    for (std::size_t i = 0; i < plan.on_cycle.size(); ++i) {
        if (plan.on_cycle[i] != RecalcPlan::kOnCycle) continue;
        ++report.on_cycle;
        if (report.first_on_cycle.size() < RecalcReport::kCellsNamed) report.first_on_cycle.push_back(plan.entries[i]);
    }
}

}  // namespace

bool recalculate_sheet(CellMap& cells, RecalcPlan& plan, RecalcReport& report, const ArrayFormulaMarks* array_formulas,
                       DefinedNameLookup names, AnswerExtents* extents) {
    if (array_formulas != nullptr && array_formulas->empty()) array_formulas = nullptr;
    if (array_formulas == nullptr) extents = nullptr;  // no array formula: no answer fills an extent
    ready_plan(plan, cells, array_formulas, extents, names);
    // The failures of the last pass are the sheet's.
    RecalcReport pass;
    for (int extra = 0; !plan.entries.empty(); ++extra) {
        pass = RecalcReport{};
        if (!run_pass(cells, plan, pass, plan.order, extents) || extra == kMostExtraPasses) break;
        plan.first_cell = nullptr;  // the cells an extent added may have moved every value of the map
        ready_plan(plan, cells, array_formulas, extents, names);
    }
    report_plan(plan, pass, report);
    return !plan.entries.empty();
}

// Who reads what among the plan's entries, for the passes after writes.
struct RecalcReaders {
    ReaderIndex index;
    std::vector<std::uint32_t> always;   // entries whose value may change though no cell they name did
    std::vector<std::uint32_t> dynamic;  // dynamic array formulas, which a write may unblock
    std::vector<std::size_t> rank;       // each entry's place in the plan's order
};

namespace {

// Functions whose answer may change with nothing they name changing: the clock, chance, the cells OFFSET
// and INDIRECT compute, the rows hidden (SUBTOTAL, AGGREGATE) and the sheet's own state (CELL, INFO).
bool reads_unnamed(const ExprCall& call) {
    static constexpr std::string_view kNames[] = {"AGGREGATE", "CELL",     "INDIRECT", "INFO",        "NOW",
                                                  "OFFSET",    "RAND",     "RANDARRAY", "RANDBETWEEN", "SUBTOTAL",
                                                  "TODAY"};
    return std::find(std::begin(kNames), std::end(kNames), call.name) != std::end(kNames) || call.name == kRangeCallName;
}

RecalcReaders plan_readers(RecalcPlan& plan) {
    const GroupReads reads = group_reads(plan);
    std::vector<char> group_always(plan.groups.size(), 0);
    for (std::size_t g = 0; g < plan.groups.size(); ++g) group_always[g] = calls_any(plan.groups[g].tree, reads_unnamed) ? 1 : 0;
    std::vector<std::uint32_t> always;
    std::vector<std::uint32_t> dynamic;
    std::vector<FormulaReadRect> listed;
    std::vector<CellRect> rects;
    for (std::size_t i = 0; i < plan.entries.size(); ++i) {
        const auto entry = static_cast<std::uint32_t>(i);
        if (plan.array_context[i] && (plan.fixed_extents.empty() || plan.fixed_extents[i].rows == 0)) dynamic.push_back(entry);
        rects.clear();
        if (!group_always[plan.entry_group[i]]) entry_reads(plan, reads, i, rects);
        if (group_always[plan.entry_group[i]] || std::any_of(rects.begin(), rects.end(), is_anywhere)) {
            always.push_back(entry);
            continue;
        }
        for (const CellRect& rect : rects) listed.push_back({rect, entry});
    }
    std::vector<std::size_t> rank(plan.entries.size());
    for (std::size_t k = 0; k < plan.order.size(); ++k) rank[plan.order[k]] = k;
    return RecalcReaders{ReaderIndex(listed), std::move(always), std::move(dynamic), std::move(rank)};
}

// The entries that read the cells written, directly or through other entries, with those evaluated at
// every pass and the dynamic arrays blocked (#SPILL!), which the writes may have made room for, in the
// plan's order; none when one of them fills cells besides its own, whose readers the index does not list.
std::optional<std::vector<std::size_t>> affected_order(const RecalcPlan& plan, std::span<const CellRect> written) {
    const RecalcReaders& readers = *plan.readers;
    // A set, not a flag per entry: a pass after a write or two costs nothing per formula of the sheet.
    HashSet<std::uint32_t> affected;
    std::vector<std::uint32_t> pending;
    const auto add = [&](std::uint32_t entry) {
        if (affected.insert(entry).second) pending.push_back(entry);
    };
    for (const std::uint32_t entry : readers.always) add(entry);
    for (const std::uint32_t entry : readers.dynamic) {
        const Value& value = *plan.own[entry];
        if (value.is(ValueTag::Error) && value.error() == ErrorKind::Spill) add(entry);
    }
    for (const CellRect& rect : written) readers.index.for_each_reader(rect, add);
    std::vector<std::size_t> order;
    while (!pending.empty()) {
        const std::uint32_t entry = pending.back();
        pending.pop_back();
        if (!plan.fills.empty() && plan.fills[entry]) return std::nullopt;
        order.push_back(entry);
        const CellPos pos = plan.entries[entry];
        readers.index.for_each_reader(CellRect{pos.row, pos.col, pos.row, pos.col}, add);
    }
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return readers.rank[a] < readers.rank[b]; });
    return order;
}

}  // namespace

bool recalculate_sheet_after(CellMap& cells, RecalcPlan& plan, std::span<const CellRect> written, RecalcReport& report,
                             const ArrayFormulaMarks* array_formulas, DefinedNameLookup names, AnswerExtents* extents) {
    if (array_formulas != nullptr && array_formulas->empty()) array_formulas = nullptr;
    if (array_formulas == nullptr) extents = nullptr;
    if (!ready_plan(plan, cells, array_formulas, extents, names)) {
        return recalculate_sheet(cells, plan, report, array_formulas, names, extents);
    }
    if (!plan.readers) plan.readers = std::make_shared<const RecalcReaders>(plan_readers(plan));
    const std::optional<std::vector<std::size_t>> order = affected_order(plan, written);
    if (!order) return recalculate_sheet(cells, plan, report, array_formulas, names, extents);
    RecalcReport pass;
    if (run_pass(cells, plan, pass, *order, extents)) {
        // An answer took or left cells: their readers are not among those evaluated.
        plan.first_cell = nullptr;
        return recalculate_sheet(cells, plan, report, array_formulas, names, extents);
    }
    report_plan(plan, pass, report);
    return !plan.entries.empty();
}

std::string recalc_failure_message(const RecalcReport& report) {
    if (report.failed <= 1) return report.first_failure;
    const std::size_t others = report.failed - 1;
    return fmt::format("{} (and {} other formula{} failed)", report.first_failure, others, others == 1 ? "" : "s");
}

}  // namespace vantrel
