// Installing loaded sheets: the reader's maps are moved into the state's per-sheet fields, not copied.
// Must never leave a sheet key in one of sheets and sheet_order without the other.
#include "vm/install.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "formula/rewrite.h"
#include "reader/source_package.h"
#include "types/unicode.h"
#include "vm/kept_formulas.h"

namespace vantrel {
namespace {

// Stores `record` under the key when it holds something; an existing entry is replaced.
template <typename T>
void store_if_any(PerSheet<T>& field, const std::string& key, T&& record) {
    // An empty record leaves any entry already under the key as it is, so a reloaded sheet with no
    // merges, say, keeps the merges it had.
    if (!record.empty()) field.insert_or_assign(key, std::move(record));
}

// Calls visit(name, spelling) for each name the workbook defines for the formulas of the sheet `host`,
// with the spelling a message gives it, until visit answers true. A name local to another sheet is none
// of them: Excel shows #NAME? for it.
template <typename Visit>
void visit_defined_names(const Vm& vm, std::string_view host, Visit visit) {
    // Names are offered in a fixed order (the source package's, then the VBA names, then table
    // names), so a caller that stops at the first match gives the package's definition precedence
    // over a VBA name or table with the same spelling.
    if (vm.source_package) {
        const auto info = vm.sheet_infos.find(host);
        const std::optional<std::string>* host_id = info != vm.sheet_infos.end() ? &info->second.rel_id : nullptr;
        for (const auto& [name, scope] : vm.source_package->name_scopes) {
            // An unscoped name reaches every host; a scoped one only the host whose rel_id equals
            // it. A host missing from sheet_infos has no id to compare, so it sees every scoped
            // name as well.
            if (scope && (host_id == nullptr || *host_id != scope)) continue;
            if (visit(name, name)) return;
        }
    }
    for (const auto& [name, defined] : vm.vba_names) {
        if (visit(name, defined.spelling)) return;
    }
    for (const auto& [key, tables] : vm.tables) {
        for (const Table& table : tables) {
            // A table answers to its display name and to its name, and both report the display
            // name as the spelling.
            if (visit(table.display_name, table.display_name) || visit(table.name, table.display_name)) return;
        }
    }
}

void install_sheet(Vm& vm, const std::string& key, LoadedSheet& sheet) {
    vm.forget_written_cells(key);
    // A new key is appended to sheet_order in the same step that adds it to sheets, and takes the
    // loaded cells wholesale. An existing key instead has the loaded cells written over its own
    // cell by cell, keeping cells the load does not mention.
    const auto [slot, added] = vm.sheets.try_emplace(key);
    if (added) {
        vm.sheet_order.push_back(key);
        slot->second = std::move(sheet.cells);
    } else {
        for (auto& [pos, cell] : sheet.cells) slot->second.insert_or_assign(pos, std::move(cell));
    }
    store_if_any(vm.merges, key, std::move(sheet.merges));
    // Either hidden rows or hidden columns alone is enough to replace the whole HiddenSpans entry,
    // dropping the other list's previous spans.
    if (!sheet.hidden_rows.empty() || !sheet.hidden_cols.empty()) {
        vm.hidden_spans.insert_or_assign(key, HiddenSpans{std::move(sheet.hidden_rows), std::move(sheet.hidden_cols)});
    }
    store_if_any(vm.cell_style_ids, key, std::move(sheet.cell_styles));
    store_if_any(vm.number_formats, key, std::move(sheet.cell_num_fmt_codes));
    // Any other state word leaves the sheet's stored state untouched rather than resetting it to
    // visible.
    if (sheet.state == "hidden") vm.sheet_states.insert_or_assign(key, SheetState::Hidden);
    if (sheet.state == "veryHidden") vm.sheet_states.insert_or_assign(key, SheetState::VeryHidden);
    store_if_any(vm.row_heights, key, std::move(sheet.row_heights));
    store_if_any(vm.column_widths, key, std::move(sheet.col_widths));
    store_if_any(vm.row_style_ids, key, std::move(sheet.row_styles));
    store_if_any(vm.column_style_spans, key, std::move(sheet.col_styles));
    store_if_any(vm.row_outlines, key, std::move(sheet.row_outlines));
    store_if_any(vm.row_attributes, key, std::move(sheet.row_attributes));
    store_if_any(vm.date_time_cells, key, std::move(sheet.date_times));
    store_if_any(vm.column_outlines, key, std::move(sheet.col_outlines));
    store_if_any(vm.cell_marks, key, std::move(sheet.cell_marks));
    store_if_any(vm.tables, key, std::move(sheet.tables));
    store_if_any(vm.data_validations, key, std::move(sheet.data_validations));
    store_if_any(vm.array_formulas, key, std::move(sheet.array_formulas));
    store_if_any(vm.array_extents, key, std::move(sheet.array_extents));
    if (sheet.autofilter) vm.autofilters.insert_or_assign(key, std::move(*sheet.autofilter));
    // Unlike the fields above, the sheet's info is always replaced, even when every loaded part of
    // it is empty.
    vm.sheet_infos.insert_or_assign(key, SheetInfo{std::move(sheet.sheet_id), std::move(sheet.relationship_id),
                                                   std::move(sheet.part_path), std::move(sheet.name), {}});
}

}  // namespace

std::vector<std::string> install_loaded_workbook(Vm& vm, std::vector<LoadedSheet> sheets) {
    if (sheets.empty()) throw std::logic_error("a loaded workbook to install has at least one sheet");
    // Two loaded sheets whose names give the same key merge into one entry with a single place in
    // sheet_order, while the returned keys list it twice.
    vm.sheets.clear();
    vm.sheet_order.clear();
    std::vector<std::string> keys;
    keys.reserve(sheets.size());
    for (LoadedSheet& sheet : sheets) {
        keys.push_back(sheet_key(sheet.name));
        install_sheet(vm, keys.back(), sheet);
    }
    // The first loaded sheet becomes active, and the end index is marked stale because whole cell
    // maps were swapped in.
    vm.active_sheet = keys.front();
    vm.loaded_active_sheet = vm.active_sheet;
    vm.end_index_stale = true;
    return keys;
}

std::map<std::string, std::string> defined_names(const Vm& vm) {
    if (!vm.source_package) return {};
    return vm.source_package->defined_names;
}

// The cache holds, per lowercased name, the text and how many kept edits it already reflects. The
// first lookup searches the source names ignoring case and caches the result at the log's current
// size. Later lookups replay only the newer edits: cached at 3 with the log now at 5, entries 3
// and 4 are replayed and 5 is stored, even when the replay yields nothing and the text stays as it
// was.
std::optional<std::string> defined_name_text_now(const Vm& vm, std::string_view name) {
    if (!vm.source_package) return std::nullopt;
    const std::string key = to_lower(name);
    const std::span<const KeptEdit> log(vm.workbook_kept_edits);
    auto cached = vm.defined_names_now.find(key);
    if (cached == vm.defined_names_now.end()) {
        const auto source = std::find_if(vm.source_package->defined_names.begin(), vm.source_package->defined_names.end(),
                                         [&](const auto& entry) { return to_lower(entry.first) == key; });
        if (source == vm.source_package->defined_names.end()) return std::nullopt;
        // As a save writes the source's names; later edits are replayed on this text, and a rename or a
        // sheet's deletion starts it again.
        std::string text = source_formula_now(vm, source->second).value_or(source->second);
        return vm.defined_names_now.insert_or_assign(key, std::pair(std::move(text), log.size())).first->second.first;
    }
    auto& [text, followed] = cached->second;
    if (followed < log.size()) {
        if (auto replayed = formula_after_edits(text, log.subspan(followed))) text = std::move(*replayed);
        followed = log.size();
    }
    return text;
}

std::int64_t first_date_serial(const Vm& vm) {
    constexpr std::int64_t kSerialOf1904 = 1462;  // 1904-01-01
    return vm.source_package != nullptr && vm.source_package->date1904 ? kSerialOf1904 : 0;
}

// The walk stops at the first name equal to upper_name ignoring case, so the earliest visited
// definition decides the spelling returned.
std::optional<std::string> workbook_defined_name(const Vm& vm, std::string_view host, std::string_view upper_name) {
    std::optional<std::string> found;
    visit_defined_names(vm, host, [&](std::string_view name, const std::string& spelling) {
        const bool same = same_text_ignoring_case(name, upper_name);
        if (same) found = spelling;
        return same;
    });
    return found;
}

HashMap<std::string, std::string> defined_name_index(const Vm& vm, std::string_view host) {
    HashMap<std::string, std::string> index;
    // try_emplace keeps the first spelling for each folded name and the visitor never stops the
    // walk, so the index resolves clashes as workbook_defined_name does.
    visit_defined_names(vm, host, [&](std::string_view name, const std::string& spelling) {
        index.try_emplace(fold_case(name), spelling);
        return false;
    });
    return index;
}

}  // namespace vantrel
