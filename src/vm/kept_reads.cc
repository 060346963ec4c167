// The formulas a macro run read that no pass evaluates because they use a defined name. A formula that
// does not parse is left to the reads that fail on it; only the names the workbook defines count.
#include "vm/kept_reads.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "formula/excel_functions.h"
#include "formula/parser.h"
#include "formula/recalc.h"
#include "types/failure.h"
#include "vm/cell_window.h"
#include "vm/install.h"
#include "vm/stale_values.h"
#include "vm/state.h"

namespace vantrel {
namespace {

// The first name the formula uses that the workbook defines for its sheet, spelt as it defines it.
std::optional<std::string> defined_name_of(const Vm& vm, std::string_view host, std::string_view text) {
    try {
        const FormulaExpr tree = parse_formula(text);
        std::vector<std::string_view> names;
        unsupported_function(tree, &names);
        for (const std::string_view name : names) {
            if (auto defined = workbook_defined_name(vm, host, name)) return defined;
        }
    } catch (const Failure&) {
    }
    return std::nullopt;
}

// "B1, D1 and 3 more": at most RecalcReport::kCellsNamed of the first items of a count.
std::string listed(const std::vector<std::string>& first, std::size_t count) {
    const std::size_t named = std::min(first.size(), RecalcReport::kCellsNamed);
    std::string list;
    for (std::size_t i = 0; i < named; ++i) {
        if (i > 0) list += ", ";
        list += first[i];
    }
    if (count > named) list += fmt::format(" and {} more", count - named);
    return list;
}

std::string notice_text(const KeptFormulaReads& reads) {
    const bool one = reads.count == 1;
    return fmt::format("a macro read {} formula{} it cannot evaluate, as {} a defined name, keeping {}: {}; "
                       "defined names: {}",
                       reads.count, one ? "" : "s", one ? "it uses" : "they use", one ? "its value" : "their values",
                       listed(reads.first, reads.count), listed(reads.names, reads.names.size()));
}

void note_cell(Vm& vm, const std::string& key, CellPos pos, const Cell& cell) {
    KeptFormulaReads& reads = vm.kept_reads;
    auto sheet = reads.cells.find(key);
    if (sheet == reads.cells.end()) sheet = reads.cells.emplace(key, HashMap<CellPos, KeptFormulaReads::Seen>()).first;
    const std::string_view text = cell.formula();
    const auto [seen, added] = sheet->second.try_emplace(pos);
    if (!added && seen->second.text == text) return;
    const bool counted = seen->second.kept;
    seen->second.text = std::string(text);
    std::optional<std::string> name = defined_name_of(vm, key, text);
    seen->second.kept = name.has_value();
    if (!name || counted) return;
    ++reads.count;
    if (reads.first.size() < RecalcReport::kCellsNamed) reads.first.push_back(qualified_cell_text(vm, key, pos));
    if (std::find(reads.names.begin(), reads.names.end(), *name) == reads.names.end()) {
        reads.names.push_back(std::move(*name));
    }
    if (!reads.notice) {
        reads.notice = vm.notices.size();
        vm.notices.emplace_back();
    }
    vm.notices[*reads.notice] = notice_text(reads);
}

}  // namespace

bool workbook_defines_names(const Vm& vm) {
    return !vm.vba_names.empty() || !vm.tables.empty() || !defined_names(vm).empty();
}

void note_kept_formula_reads(Vm& vm, const std::string& key, const CellRect& area) {
    const auto sheet = vm.sheets.find(key);
    if (sheet == vm.sheets.end()) return;
    const CellMap& cells = sheet->second;
    if (area.first_row == area.last_row && area.first_col == area.last_col) {
        const auto found = cells.find(CellPos{area.first_row, area.first_col});
        if (found != cells.end() && found->second.has_formula()) note_cell(vm, key, found->first, found->second);
        return;
    }
    std::vector<CellPos> formulas;
    for_each_cell_in(cells, area, [&](CellPos pos, const Cell& cell) {
        if (cell.has_formula()) formulas.push_back(pos);
    });
    // Named row by row, whatever order the map walks in.
    std::sort(formulas.begin(), formulas.end());
    for (const CellPos pos : formulas) note_cell(vm, key, pos, cells.find(pos)->second);
}

}  // namespace vantrel
