// Sheet rename: new formula texts, key strings and records are all made first; the commit then only
// relinks map nodes and moves strings, which cannot throw.
#include "vm/rename.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formula/rewrite.h"
#include "types/failure.h"
#include "types/unicode.h"
#include "vm/data_validations.h"
#include "vm/kept_edits.h"
#include "vm/sheet_records.h"
#include "vm/sheets.h"
#include "vm/staged.h"

namespace vantrel {
namespace {

// The new text of a stored formula naming the renamed sheet; none when it keeps its text.
std::optional<std::string> renamed_formula(std::string_view stored, std::string_view old_key, std::string_view new_name) {
    if (stored.find('!') == std::string_view::npos) return std::nullopt;  // no qualifier at all
    auto body = rewrite_refs_for_sheet_rename(stored, old_key, new_name);
    if (body) return restore_formula_sign(stored, std::move(*body));
    return std::nullopt;
}

std::vector<FormulaUpdate> plan_formula_updates(Vm& vm, std::string_view old_key, std::string_view new_name) {
    std::vector<FormulaUpdate> updates;
    for (auto& [host, cells] : vm.sheets) {
        for (auto& [pos, cell] : cells) {
            if (!cell.has_formula()) continue;
            if (auto text = renamed_formula(cell.formula(), old_key, new_name)) {
                updates.push_back({&cell, std::make_unique<std::string>(std::move(*text))});
            }
        }
    }
    return updates;
}

// Validation formulas name the sheet as cell formulas do; each sheet whose rules change is marked edited,
// under its key before the rename.
struct ValidationUpdates {
    std::vector<Replacement<PerSheet<std::vector<DataValidation>>>> rules;
    SheetKeySet marks;
};

ValidationUpdates plan_validation_updates(Vm& vm, std::string_view old_key, std::string_view new_name) {
    ValidationUpdates updates;
    for (auto entry = vm.data_validations.begin(); entry != vm.data_validations.end(); ++entry) {
        auto rewritten = rewrite_validation_formulas(
            entry->second, [&](std::size_t, std::string_view text) { return renamed_formula(text, old_key, new_name); });
        if (!rewritten) continue;
        updates.rules.push_back({entry, std::move(*rewritten)});
        updates.marks.insert(entry->first);
    }
    return updates;
}

// Moves the entry of old_key to new_key, replacing what new_key held; relinks the node, allocates nothing.
template <typename Map>
void rekey_entry(Map& map, const std::string& old_key, std::string new_key) noexcept {
    auto node = map.extract(old_key);
    if (!node) return;
    map.erase(new_key);
    if constexpr (requires { node.key(); }) {
        node.key() = std::move(new_key);
    } else {
        node.value() = std::move(new_key);
    }
    map.insert(std::move(node));
}

}  // namespace

void rename_sheet(Vm& vm, std::string_view old_name, std::string_view new_name) {
    const std::string old_key = sheet_key(old_name);
    if (!vm.sheets.contains(old_key)) fail("Sheet '{}' not found", old_name);
    check_sheet_name(new_name);
    if (vm.protected_sheets.contains(old_key)) fail("Cannot rename: sheet '{}' is protected", old_name);
    const std::string new_key = sheet_key(new_name);
    if (new_key != old_key && vm.sheets.contains(new_key)) fail("Sheet '{}' already exists", new_name);

    std::vector<FormulaUpdate> formulas = plan_formula_updates(vm, old_key, new_name);
    ValidationUpdates validations = plan_validation_updates(vm, old_key, new_name);
    StagedKeptEdits kept = stage_kept_edit(vm, KeptRename{old_key, std::string(new_name)});
    // One copy of the new key for every place that takes it, so that the commit only moves strings.
    // sheets, the order, the active key, the two edited-sheet sets and the two sets of stale values
    std::size_t places = 7;
    for_each_sheet_record([&](auto&) { ++places; }, vm);
    std::vector<std::string> keys(places, new_key);
    const auto take_key = [&]() noexcept {
        std::string key = std::move(keys.back());
        keys.pop_back();
        return key;
    };
    PerSheet<SheetInfo> info;
    {
        SheetInfo renamed;
        if (const auto old = vm.sheet_infos.find(old_key); old != vm.sheet_infos.end()) {
            renamed.sheet_id = old->second.sheet_id;
            renamed.rel_id = old->second.rel_id;
            renamed.part_path = old->second.part_path;
            renamed.copied_part = old->second.copied_part;
        }
        renamed.display_name = std::string(new_name);
        info.emplace(new_key, std::move(renamed));
    }
    // The rename map: a chain of renames of one sheet updates its entry; a first rename adds one, unless
    // another sheet's rename already holds this source name, which must keep pointing at that sheet.
    auto chained = std::find_if(vm.sheet_renames.begin(), vm.sheet_renames.end(),
                                [&](const auto& entry) { return sheet_key(entry.second) == old_key; });
    std::string renamed_to(new_name);
    std::map<std::string, std::string> added;
    if (chained == vm.sheet_renames.end() && !vm.sheet_renames.contains(old_key)) added.emplace(old_key, new_name);
    const auto order_entry = std::find(vm.sheet_order.begin(), vm.sheet_order.end(), old_key);

    // A sheet a macro changed stays due for recalculation under its new name; marked before the commit,
    // where a mark for a key that never comes is harmless.
    if (vm.calc_stale.contains(old_key)) vm.note_new_stale_sheet(new_key);
    vm.forget_written_cells(old_key);

    // Commit: nothing below allocates.
    for (FormulaUpdate& update : formulas) update.commit();
    // Before the rekeying below, which moves the renamed sheet's rules and mark to the new key.
    for (auto& rules : validations.rules) rules.commit();
    vm.edited_validation_sheets.merge(validations.marks);
    kept.commit();
    const auto rekey = [&](auto& field) { rekey_entry(field, old_key, take_key()); };
    rekey(vm.sheets);
    if (order_entry != vm.sheet_order.end()) *order_entry = take_key();
    if (vm.active_sheet == old_key) vm.active_sheet = take_key();
    for_each_sheet_record(rekey, vm);
    rekey(vm.edited_validation_sheets);
    rekey(vm.stale_sheets);
    rekey(vm.changed_sheets);
    rekey(vm.edited_autofilter_sheets);
    vm.sheet_infos.erase(old_key);
    vm.sheet_infos.erase(new_key);
    vm.sheet_infos.merge(info);
    if (chained != vm.sheet_renames.end()) chained->second = std::move(renamed_to);
    vm.sheet_renames.merge(added);
    vm.defined_names_now.clear();  // their texts name sheets as the renames left them
}

}  // namespace vantrel
