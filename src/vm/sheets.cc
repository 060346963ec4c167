// Moving, removing and copying sheets with everything kept per sheet. Each operation checks and
// allocates first and then commits with steps that cannot throw, so a failure leaves no change behind.
#include "vm/sheets.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

#include "formula/rewrite.h"
#include "reader/package_scan.h"
#include "reader/source_package.h"
#include "types/failure.h"
#include "types/unicode.h"
#include "vm/data_validations.h"
#include "vm/kept_edits.h"
#include "vm/kept_formulas.h"
#include "vm/sheet_records.h"
#include "vm/staged.h"
#include "vm/table_references.h"
#include "vm/tables.h"

namespace vantrel {
namespace {

// What the other sheets say of a sheet about to go: each formula naming it, or one of its tables, reads
// #REF! there, as the spreadsheet application leaves it, so that no sheet or table later given the name
// takes the references over.
struct DeletionUpdates {
    std::vector<FormulaUpdate> formulas;
    std::vector<const void*> texts;  // the formulas' new texts, to evaluate once the sheet is gone
    std::vector<Replacement<PerSheet<std::vector<DataValidation>>>> rules;
    SheetKeySet marks;

    void commit(Vm& vm) noexcept {
        for (FormulaUpdate& update : formulas) update.commit();
        for (auto& replacement : rules) replacement.commit();
        vm.edited_validation_sheets.merge(marks);
    }
};

// The sheet's tables go with it, and references to them read #REF! as to a table deleted whole.
std::vector<TableColumnCut> tables_gone(const Vm& vm, const std::string& key) {
    std::vector<TableColumnCut> cuts;
    if (const auto tables = vm.tables.find(key); tables != vm.tables.end()) {
        for (const Table& table : tables->second) cuts.push_back(whole_table_cut(table));
    }
    return cuts;
}

DeletionUpdates plan_deletion_updates(Vm& vm, const std::string& key, std::span<const TableColumnCut> cuts) {
    DeletionUpdates updates;
    const auto deleted = [&](std::string_view text) {
        auto out = rewrite_refs_for_sheet_deletion(text, key);
        if (auto cut = cut_references(out ? std::string_view(*out) : text, cuts)) out = std::move(cut);
        return out;
    };
    for (auto& [host, cells] : vm.sheets) {
        if (host == key) continue;
        for (auto& [pos, cell] : cells) {
            if (!cell.has_formula()) continue;
            if (auto text = deleted(cell.formula())) {
                updates.formulas.push_back({&cell, std::make_unique<std::string>(std::move(*text))});
                updates.texts.push_back(updates.formulas.back().text.get());
            }
        }
    }
    for (auto entry = vm.data_validations.begin(); entry != vm.data_validations.end(); ++entry) {
        if (entry->first == key) continue;
        auto rewritten =
            rewrite_validation_formulas(entry->second, [&](std::size_t, std::string_view text) { return deleted(text); });
        if (!rewritten) continue;
        updates.rules.push_back({entry, std::move(*rewritten)});
        updates.marks.insert(entry->first);
    }
    return updates;
}

// The copy's formulas that name a table of its source sheet name the copy's table instead, as in the
// spreadsheet application: its cells', its tables' calculated columns and its validation rules'.
void name_copied_tables(Vm& staged, const std::string& key, std::span<const KeptEdit> renames) {
    const auto renamed = [&](std::string_view text) { return table_references_after(text, renames); };
    for (auto& [pos, cell] : staged.sheets.find(key)->second) {
        if (!cell.has_formula()) continue;
        if (auto text = renamed(cell.formula())) cell.adopt_formula(std::make_unique<std::string>(std::move(*text)));
    }
    for (Table& table : staged.tables.find(key)->second) rewrite_column_formulas(table, renamed);
    if (const auto rules = staged.data_validations.find(key); rules != staged.data_validations.end()) {
        auto rewritten =
            rewrite_validation_formulas(rules->second, [&](std::size_t, std::string_view text) { return renamed(text); });
        if (rewritten) rules->second = std::move(*rewritten);
    }
}

// The names local to the source sheet that its copy takes, each as it reads now, naming the copy where it
// named the source: those of a loaded sheet's workbook part, or those a copied sheet took in turn.
std::vector<CopiedName> copied_local_names(const Vm& vm, const std::string& source, std::string_view new_name) {
    std::vector<CopiedName> names;
    const std::size_t now = vm.workbook_kept_edits.size();
    const auto requalified = [&](std::string text) {
        if (auto renamed = rewrite_refs_for_sheet_rename(text, source, new_name)) {
            return restore_formula_sign(text, std::move(*renamed));
        }
        return text;
    };
    if (const auto copied = vm.copied_names.find(source); copied != vm.copied_names.end()) {
        for (const CopiedName& name : copied->second) {
            names.push_back(CopiedName{name.start_tag, name.end_tag, requalified(copied_name_now(vm, name)), now});
        }
        return names;
    }
    const auto info = vm.sheet_infos.find(source);
    if (!vm.source_package || info == vm.sheet_infos.end() || !info->second.part_path || !info->second.rel_id) {
        return names;
    }
    for (const LocalDefinedName& local : vm.source_package->local_names) {
        const DefinedNameElement& element = local.element;
        if (local.sheet_rel_id != *info->second.rel_id || element.content_start >= element.content_end) continue;
        // As a save writes the source's own names.
        std::string text = defined_name_text(element);
        if (auto current = source_formula_now(vm, text)) text = std::move(*current);
        names.push_back(CopiedName{element.text.substr(0, element.content_start), element.text.substr(element.content_end),
                                   requalified(std::move(text)), now});
    }
    return names;
}

}  // namespace

void move_sheet(Vm& vm, std::string_view name, std::uint64_t position) {
    std::string key = sheet_key(name);
    if (!vm.sheets.contains(key)) fail("Sheet '{}' not found", name);
    std::erase(vm.sheet_order, key);
    // One entry was just removed, so inserting it back never reallocates.
    const std::uint64_t at = std::min<std::uint64_t>(position, vm.sheet_order.size());
    vm.sheet_order.insert(vm.sheet_order.begin() + static_cast<std::ptrdiff_t>(at), std::move(key));
    vm.sheet_order_changed = true;
}

void delete_sheet(Vm& vm, std::string_view name) {
    const std::string key = sheet_key(name);
    vm.check_sheet_exists(name, key);
    remove_sheet(vm, key, name);
}

void remove_sheet(Vm& vm, std::string_view key_view, std::string_view display) {
    vm.check_changes_allowed();
    vm.check_sheet_not_protected(key_view, display);
    // An owned copy: the caller's view may point into the very entries removed below.
    const std::string key(key_view);
    if (!vm.sheets.contains(key)) return;
    if (vm.sheets.size() == 1) fail("Cannot delete the only sheet of the workbook");
    std::optional<std::string> next_active;  // set when the active sheet goes
    if (key == vm.active_sheet) {
        const auto at = std::find(vm.sheet_order.begin(), vm.sheet_order.end(), key);
        if (at == vm.sheet_order.end()) throw std::logic_error("the sheet order must hold every sheet");
        next_active = std::next(at) != vm.sheet_order.end() ? *std::next(at) : *std::prev(at);
    }

    // The name the sheet had in the source, so that the saved defined names that pointed at it say #REF!.
    // A sheet whose name another's rename took over had none of its own there.
    const auto renamed = std::find_if(vm.sheet_renames.begin(), vm.sheet_renames.end(),
                                      [&](const auto& entry) { return sheet_key(entry.second) == key; });
    std::optional<std::string> source_name;
    if (renamed != vm.sheet_renames.end()) {
        source_name = renamed->first;
    } else if (!vm.sheet_renames.contains(key)) {
        source_name = key;
    }
    const std::vector<TableColumnCut> cuts = tables_gone(vm, key);
    DeletionUpdates updates = plan_deletion_updates(vm, key, cuts);
    std::vector<KeptEdit> edits{KeptSheetDeletion{key}};
    for (const TableColumnCut& cut : cuts) edits.push_back(KeptTableCut{cut});
    StagedTableReferences columns = stage_table_references(vm, std::span(edits).subspan(1), key, nullptr, false);
    StagedKeptEdits kept = stage_kept_edits(vm, edits);
    if (source_name) vm.deleted_sheet_names.insert(*source_name);
    if (renamed != vm.sheet_renames.end()) vm.sheet_renames.erase(renamed);
    vm.defined_names_now.clear();
    updates.commit(vm);
    columns.commit(vm);
    kept.commit();

    vm.forget_written_cells(key);
    vm.sheets.erase(key);
    std::erase(vm.sheet_order, key);
    for_each_sheet_record([&](auto& field) { field.erase(key); }, vm);
    vm.edited_validation_sheets.erase(key);
    vm.edited_autofilter_sheets.erase(key);
    if (next_active) {
        vm.active_sheet = std::move(*next_active);
        vm.end_index_stale = true;
    }
    vm.evaluate_ref_errors(updates.texts);
}

void check_sheet_name(std::string_view name) {
    if (trim_white_space(name).empty()) fail("Sheet name must not be empty");
    std::size_t units = 0;
    for (std::size_t i = 0; i < name.size();) units += next_code_point(name, i) > 0xFFFF ? 2 : 1;
    if (units > 31) fail("Sheet name '{}' is longer than 31 characters", name);
    if (name.find_first_of(":\\/?*[]") != std::string_view::npos) {
        fail("Sheet name '{}' must not hold any of : \\ / ? * [ ]", name);
    }
    if (name.front() == '\'' || name.back() == '\'') fail("Sheet name '{}' must not begin or end with an apostrophe", name);
    if (sheet_key(name) == "history") fail("Sheet name '{}' is reserved", name);
}

void copy_sheet(Vm& vm, std::string_view source_name, std::string_view new_name) {
    const std::string source = sheet_key(source_name);
    const auto found = vm.sheets.find(source);
    if (found == vm.sheets.end()) fail("Sheet '{}' not found", source_name);
    check_sheet_name(new_name);
    const std::string key = sheet_key(new_name);
    if (vm.sheets.contains(key)) fail("Sheet '{}' already exists", new_name);

    // Every copy is made in a scratch state; committing only relinks its map nodes, which cannot throw.
    Vm staged;
    staged.sheets.clear();
    staged.sheets.emplace(key, found->second);
    for_each_sheet_record(
        [&](auto& field, auto& into) {
            const auto entry = field.find(source);
            if (entry != field.end()) into.emplace(key, entry->second);
        },
        vm, staged);
    SheetInfo info;
    info.display_name = std::string(new_name);
    if (const auto source_info = vm.sheet_infos.find(source); source_info != vm.sheet_infos.end()) {
        info.copied_part = source_info->second.part_path ? source_info->second.part_path : source_info->second.copied_part;
    }
    std::vector<CopiedName> names = copied_local_names(vm, source, new_name);
    // Table names are unique in the workbook, so the copies are renamed, and each gets a part of its own.
    if (const auto copied = staged.tables.find(key); copied != staged.tables.end()) {
        const std::vector<Table>& originals = vm.tables.find(source)->second;
        copied->second = copied_tables(vm, originals);
        std::vector<KeptEdit> renames;
        for (std::size_t i = 0; i < originals.size(); ++i) {
            renames.push_back(KeptTableRename{originals[i].display_name, copied->second[i].display_name});
        }
        name_copied_tables(staged, key, renames);
        // What the copy carries from its source part and its local names name the copy's tables too.
        if (info.copied_part) staged.kept_edits[key].insert(staged.kept_edits[key].end(), renames.begin(), renames.end());
        for (CopiedName& name : names) {
            if (auto text = table_references_after(name.formula, renames)) name.formula = std::move(*text);
        }
    }
    if (!names.empty()) {
        staged.copied_names.insert_or_assign(key, std::move(names));
    } else {
        staged.copied_names.erase(key);
    }
    // A copied autofilter or rule list exists in no source part, so the writer must write it out.
    // So must a copy of a loaded sheet whose rules or autofilter went: its source part still holds them.
    if (staged.data_validations.contains(key) || vm.edited_validation_sheets.contains(source)) {
        staged.edited_validation_sheets.insert(key);
    }
    if (staged.autofilters.contains(key) || vm.edited_autofilter_sheets.contains(source)) {
        staged.edited_autofilter_sheets.insert(key);
    }
    // The copied formulas hold the source's values, current or not.
    if (vm.stale_sheets.contains(source)) staged.stale_sheets.insert(key);
    staged.sheet_infos.emplace(key, std::move(info));
    std::string order_entry = key;
    vm.sheet_order.reserve(vm.sheet_order.size() + 1);

    vm.sheets.merge(staged.sheets);
    // Entries left under the key by a sheet removed earlier must not survive into the copy.
    for_each_sheet_record(
        [&](auto& field, auto& from) {
            field.erase(key);
            field.merge(from);
        },
        vm, staged);
    vm.edited_validation_sheets.erase(key);
    vm.edited_validation_sheets.merge(staged.edited_validation_sheets);
    vm.edited_autofilter_sheets.erase(key);
    vm.edited_autofilter_sheets.merge(staged.edited_autofilter_sheets);
    vm.stale_sheets.erase(key);
    vm.stale_sheets.merge(staged.stale_sheets);
    vm.sheet_infos.erase(key);
    vm.sheet_infos.merge(staged.sheet_infos);
    vm.sheet_order.push_back(std::move(order_entry));
}

}  // namespace vantrel
