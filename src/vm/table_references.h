// Formulas referring to tables through structured references, brought up to date when a table is renamed
// or loses columns: cells of every sheet, validation rules, tables' calculated columns and, through the
// kept-edit log, what a save copies from the source (conditional formats, names, charts, table parts).
// Everything is made aside first; committing cannot throw.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/table.h"
#include "records/kept_edit.h"
#include "vm/staged.h"
#include "vm/state.h"

namespace vantrel {

// The columns of `table` (its list, as wide as its ref) that `deleted` picks, as a cut; none when it
// picks none, or the list and the ref disagree.
template <typename Deleted>
std::optional<TableColumnCut> table_column_cut(const Table& table, Deleted&& deleted) {
    if (table.columns.size() != std::uint64_t{table.ref.last_col} - table.ref.first_col + 1) return std::nullopt;
    TableColumnCut cut;
    cut.table = table.display_name;
    bool any = false;
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        cut.columns.push_back(table.columns[i].name);
        cut.deleted.push_back(deleted(i));
        any = any || cut.deleted.back();
    }
    if (!any) return std::nullopt;
    return cut;
}

// The cut of a table that goes whole: every reference to it reads #REF!.
inline TableColumnCut whole_table_cut(const Table& table) {
    TableColumnCut gone{table.display_name, {}, {}};
    for (const TableColumn& column : table.columns) gone.columns.push_back(column.name);
    gone.deleted.assign(gone.columns.size(), true);
    return gone;
}

// The text after the cuts, in order; none when none changes it.
std::optional<std::string> cut_references(std::string_view text, std::span<const TableColumnCut> cuts);

// Rewrites the calculated column formulas of `table` in place through `rewrite`.
template <typename Rewrite>
void rewrite_column_formulas(Table& table, Rewrite&& rewrite) {
    for (TableColumn& column : table.columns) {
        if (!column.calculated_column_formula) continue;
        if (auto text = rewrite(std::string_view(*column.calculated_column_formula))) {
            column.calculated_column_formula = std::move(*text);
        }
    }
}

class StagedTableReferences {
public:
    void commit(Vm& vm) noexcept;
    // The new texts of the cells' formulas that gained a #REF!, for Vm::evaluate_ref_errors once committed.
    const std::vector<const void*>& ref_errors() const { return ref_errors_; }

private:
    friend StagedTableReferences stage_table_references(Vm& vm, std::span<const KeptEdit> edits,
                                                        std::string_view skip_key, const Table* skip_table,
                                                        bool cells_and_rules);
    std::vector<FormulaUpdate> cells_;
    std::vector<const void*> ref_errors_;
    std::vector<Replacement<PerSheet<std::vector<DataValidation>>>> rules_;
    SheetKeySet marks_;
    std::vector<std::pair<std::optional<std::string>*, std::string>> column_formulas_;
};

// Stages the table renames and cuts among `edits` (KeptTableRename, KeptTableCut, KeptCellsShiftedLeft) for every formula of the
// model that holds a structured reference: calculated columns of every table but `skip_table` and those of
// the sheet `skip_key` (which the caller rebuilds itself), and the cells and rules when `cells_and_rules`.
// The caller stages the kept-edit logs.
StagedTableReferences stage_table_references(Vm& vm, std::span<const KeptEdit> edits, std::string_view skip_key,
                                             const Table* skip_table, bool cells_and_rules);

// The text, a formula of the sheet `host_key`, after the table renames and cuts among `edits` and the cells
// their removed columns shifted left (KeptCellsShiftedLeft); none when none changes it.
std::optional<std::string> table_references_after(std::string_view text, std::span<const KeptEdit> edits,
                                                  std::string_view host_key = {});

}  // namespace vantrel
