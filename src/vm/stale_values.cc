// Which formula values a save cannot vouch for, and the formulas of other sheets that read a sheet. What a
// formula reads is vm/workbook_reads.h's answer, so a formula that does not parse is read too.
#include "vm/stale_values.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "formula/cell_cover.h"
#include "formula/rewrite.h"
#include "types/a1.h"
#include "types/key_sort.h"
#include "vm/workbook_reads.h"

namespace vantrel {
namespace {

bool bare_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool has_formula(const CellMap& cells) {
    return std::any_of(cells.begin(), cells.end(), [](const auto& entry) { return entry.second.has_formula(); });
}

}  // namespace

SheetReaders other_sheet_readers(const Vm& vm, std::string_view key) {
    const auto keyed = std::find(vm.sheet_order.begin(), vm.sheet_order.end(), key);
    if (keyed == vm.sheet_order.end()) return {};
    const auto read = static_cast<std::size_t>(keyed - vm.sheet_order.begin());
    const std::size_t sheets = vm.sheet_order.size();
    // The formula cells of the other sheets are the nodes of a graph, numbered sheet by sheet and row by
    // row, in which an edge leads from the cells a formula reads to the formula; one walk from the
    // formulas reading the sheet finds every formula reading them in turn.
    struct Formula {
        std::uint64_t key;  // its position packed row-major
        const Cell* cell;
    };
    std::vector<std::vector<Formula>> formulas(sheets);
    std::vector<std::vector<CellPos>> cells(sheets);
    std::vector<NodeId> first_node(sheets + 1, 0);
    for (std::size_t place = 0; place < sheets; ++place) {
        first_node[place + 1] = first_node[place];
        const auto found = vm.sheets.find(vm.sheet_order[place]);
        if (place == read || found == vm.sheets.end()) continue;
        formulas[place].reserve(found->second.size());
        for (const auto& [pos, cell] : found->second) {
            if (cell.has_formula()) formulas[place].push_back(Formula{packed_position(pos), &cell});
        }
        sort_by_key(formulas[place]);
        cells[place].reserve(formulas[place].size());
        for (const Formula& formula : formulas[place]) {
            cells[place].push_back(unpacked_position(formula.key));
        }
        first_node[place + 1] += static_cast<NodeId>(cells[place].size());
    }
    // A sheet's index is built when a formula first reads one of its cells.
    std::size_t next_node = first_node[sheets];
    std::vector<std::optional<CellCover>> covers(sheets);
    WorkbookReads reads(vm);
    std::vector<NodeId> readers;  // those reading the sheet itself, or perhaps any sheet
    std::vector<Edge> read_edges;
    read_edges.reserve(first_node[sheets]);
    for (std::size_t place = 0; place < sheets; ++place) {
        const std::vector<Formula>& sheet = formulas[place];
        // Row by row, the cells lie scattered over the map and their texts over the heap: each cell, then
        // its string, then the string's characters, is fetched ahead of its turn.
        constexpr std::size_t kAhead = 8;
        for (std::size_t k = 0; k < sheet.size(); ++k) {
            if (k + 3 * kAhead < sheet.size()) __builtin_prefetch(sheet[k + 3 * kAhead].cell);
            if (k + 2 * kAhead < sheet.size()) __builtin_prefetch(sheet[k + 2 * kAhead].cell->formula_address());
            if (k + kAhead < sheet.size()) __builtin_prefetch(sheet[k + kAhead].cell->formula().data());
            const NodeId node = first_node[place] + static_cast<NodeId>(k);
            const FormulaReach& reach = reads.reach(place, sheet[k].cell->formula());
            if (reach.any_sheet ||
                std::any_of(reach.areas.begin(), reach.areas.end(), [&](const SheetArea& area) { return area.sheet == read; })) {
                readers.push_back(node);
                continue;
            }
            for (const SheetArea& area : reach.areas) {
                if (cells[area.sheet].empty()) continue;
                std::optional<CellCover>& cover = covers[area.sheet];
                if (!cover) cover.emplace(cells[area.sheet], first_node[area.sheet], next_node);
                cover->add_rect_edges(area.rect, node, nullptr, read_edges);
            }
        }
    }
    if (readers.empty()) return {};
    std::vector<char> reached(next_node, 0);
    for (const NodeId node : readers) reached[node] = 1;
    if (readers.size() < first_node[sheets]) {
        std::vector<Edge> tree_edges;
        tree_edges.reserve(2 * first_node[sheets]);
        for (const std::optional<CellCover>& cover : covers) {
            if (cover) cover->add_tree_edges(tree_edges);
        }
        const SuccessorLists graph = successor_lists(next_node, tree_edges, read_edges);
        for (std::size_t head = 0; head < readers.size(); ++head) {
            const NodeId u = readers[head];
            for (std::size_t e = graph.first_successor[u]; e < graph.first_successor[u + 1]; ++e) {
                const NodeId v = graph.successors[e];
                if (reached[v]) continue;
                reached[v] = 1;
                readers.push_back(v);
            }
        }
    }
    SheetReaders found;
    for (std::size_t place = 0; place < sheets; ++place) {
        for (std::size_t k = 0; k < cells[place].size(); ++k) {
            if (!reached[first_node[place] + k]) continue;
            if (found.count++ == 0) found.first = qualified_cell_text(vm, vm.sheet_order[place], cells[place][k]);
        }
    }
    return found;
}

bool formula_values_stale(const Vm& vm) {
    for (const std::string& key : vm.stale_sheets) {
        const auto found = vm.sheets.find(key);
        if (found != vm.sheets.end() && has_formula(found->second)) return true;
    }
    if (vm.changed_sheets.empty()) return false;
    std::vector<char> changed(vm.sheet_order.size(), 0);
    for (std::size_t place = 0; place < vm.sheet_order.size(); ++place) {
        changed[place] = vm.changed_sheets.contains(vm.sheet_order[place]) ? 1 : 0;
    }
    // A formula reading a changed sheet other than through its own plain references, which the pass of its
    // sheet evaluates, keeps a value no pass computes; when in doubt, it may read one.
    WorkbookReads reads(vm);
    for (std::size_t place = 0; place < vm.sheet_order.size(); ++place) {
        const auto found = vm.sheets.find(vm.sheet_order[place]);
        if (found == vm.sheets.end()) continue;
        const bool other_changed = vm.changed_sheets.size() > 1 || !changed[place];
        for (const auto& [pos, cell] : found->second) {
            if (!cell.has_formula()) continue;
            const FormulaReach& reach = reads.reach(place, cell.formula());
            if (reach.any_sheet && other_changed) return true;
            for (const SheetArea& area : reach.areas) {
                if (!area.plain && changed[area.sheet]) return true;
            }
        }
    }
    return false;
}

const std::string& sheet_display_name(const Vm& vm, const std::string& key) {
    const auto info = vm.sheet_infos.find(key);
    return info != vm.sheet_infos.end() ? info->second.display_name : key;
}

std::string qualified_cell_text(const Vm& vm, const std::string& key, CellPos pos) {
    const std::string& sheet = sheet_display_name(vm, key);
    const bool plain = !sheet.empty() && !(sheet.front() >= '0' && sheet.front() <= '9') &&
                       std::all_of(sheet.begin(), sheet.end(), [](char c) { return bare_name_char(c); });
    return (plain ? sheet : quote_sheet_name(sheet)) + "!" + a1_cell_text(pos.row, pos.col);
}

}  // namespace vantrel
