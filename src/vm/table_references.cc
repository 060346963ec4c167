// Staging the rewrites of structured references over the whole model. Only texts change; cached values
// stay as they are until the next recalculation, but for the formulas that gained a #REF!, which the
// caller evaluates once the edit is done.
#include "vm/table_references.h"

#include <memory>
#include <variant>

#include "formula/rewrite.h"
#include "formula/structured_refs.h"
#include "vm/data_validations.h"

namespace vantrel {

// Each cut applies to the text the cuts before it left, and `out` stays empty until one of them
// changes something. So an empty result means no cut touched the text, and the caller can keep the
// original.
std::optional<std::string> cut_references(std::string_view text, std::span<const TableColumnCut> cuts) {
    std::optional<std::string> out;
    for (const TableColumnCut& cut : cuts) {
        if (auto next = cut_table_references(out ? std::string_view(*out) : text, cut)) out = std::move(next);
    }
    return out;
}

std::optional<std::string> table_references_after(std::string_view text, std::span<const KeptEdit> edits,
                                                  std::string_view host_key) {
    std::optional<std::string> out;
    // Edits apply in log order, each to the text the earlier ones produced, so a rename followed
    // by a cut of the renamed table matches the new name.
    for (const KeptEdit& edit : edits) {
        const std::string_view now = out ? std::string_view(*out) : text;
        std::optional<std::string> next;
        if (const auto* rename = std::get_if<KeptTableRename>(&edit)) {
            next = rename_table_references(now, rename->old_name, rename->new_name);
        } else if (const auto* cut = std::get_if<KeptTableCut>(&edit)) {
            next = cut_table_references(now, cut->cut);
        } else if (const auto* shift = std::get_if<KeptCellsShiftedLeft>(&edit)) {
            // Another sheet's formula can only name the edited sheet through a qualifier, which needs a "!".
            if (host_key != shift->edited_key && now.find('!') == std::string_view::npos) continue;
            if (auto body = rewrite_refs_for_cells_shifted_left(now, host_key, shift->edited_key, shift->band)) {
                next = restore_formula_sign(now, std::move(*body));
            }
        } else if (const auto* column = std::get_if<KeptColumnRename>(&edit)) {
            next = rename_column_references(now, column->table, column->old_name, column->new_name,
                                            ColumnReferences::Named);
        }
        // An edit that changes nothing leaves the previous result in place.
        if (next) out = std::move(next);
    }
    return out;
}

// Everything was built by stage_table_references, so commit only hands the staged results over.
// The staged pointers must still point at live cells, rules and columns, so the model must not
// change between staging and commit.
void StagedTableReferences::commit(Vm& vm) noexcept {
    for (FormulaUpdate& update : cells_) update.commit();
    for (auto& rules : rules_) rules.commit();
    vm.edited_validation_sheets.merge(marks_);
    for (auto& [formula, text] : column_formulas_) *formula = std::move(text);
}

StagedTableReferences stage_table_references(Vm& vm, std::span<const KeptEdit> edits, std::string_view skip_key,
                                             const Table* skip_table, bool cells_and_rules) {
    StagedTableReferences staged;
    // With no edits, the staging stays empty and its commit does nothing.
    if (edits.empty()) return staged;
    // Each text is rewritten with its own sheet's key. This lets a KeptCellsShiftedLeft move
    // unqualified references only in formulas of the edited sheet.
    const auto rewrite = [&](std::string_view text, std::string_view host) { return table_references_after(text, edits, host); };
    for (auto& [key, tables] : vm.tables) {
        // The skipped sheet and table are rebuilt by the caller, and skipping them keeps their
        // column formulas from being rewritten twice.
        if (key == skip_key) continue;
        for (Table& table : tables) {
            if (&table == skip_table) continue;
            for (TableColumn& column : table.columns) {
                if (!column.calculated_column_formula) continue;
                if (auto text = rewrite(*column.calculated_column_formula, key)) {
                    staged.column_formulas_.emplace_back(&column.calculated_column_formula, std::move(*text));
                }
            }
        }
    }
    // Calculated columns are always staged; cells and rules only when asked for.
    if (!cells_and_rules) return staged;
    for (auto& [key, cells] : vm.sheets) {
        for (auto& [pos, cell] : cells) {
            if (!cell.has_formula()) continue;
            if (auto text = rewrite(cell.formula(), key)) {
                // The new text lives on the heap, so its address stays fixed as cells_ grows.
                // ref_errors_ relies on that address.
                staged.cells_.push_back({&cell, std::make_unique<std::string>(std::move(*text))});
                const std::string& now = *staged.cells_.back().text;
                // The old and new texts are compared so that only formulas newly gaining a #REF!
                // are passed to the caller for evaluation.
                if (gains_ref_error(cell.formula(), now)) staged.ref_errors_.push_back(&now);
            }
        }
    }
    for (auto entry = vm.data_validations.begin(); entry != vm.data_validations.end(); ++entry) {
        const std::string& key = entry->first;
        // The entry iterator is kept so commit can replace that sheet's rules. marks_ records the
        // sheet key, which joins vm.edited_validation_sheets at commit.
        auto rules = rewrite_validation_formulas(entry->second, [&](std::size_t, std::string_view text) { return rewrite(text, key); });
        if (!rules) continue;
        staged.rules_.push_back({entry, std::move(*rules)});
        staged.marks_.insert(entry->first);
    }
    return staged;
}

}  // namespace vantrel
