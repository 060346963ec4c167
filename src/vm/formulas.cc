// Formula cells of the active sheet: storing one formula with its value, and recalculating them all.
// Never evaluates a sheet other than the active one, and never stores anything for a failed formula.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "formula/eval.h"
#include "formula/parser.h"
#include "formula/recalc.h"
#include "formula/row_visibility.h"
#include "types/failure.h"
#include "vm/state.h"

namespace vantrel {
namespace {

// The active sheet's hidden rows for the formulas about to be evaluated. A filter is in force over the
// data rows of an autofilter or table filter with at least one filter column; a row hidden there is
// taken for one the filter hides, since hidden state keeps no record of who hid a row.
RowVisibilityScope active_rows(const Vm& vm) {
    const std::string& key = vm.active_sheet;
    std::span<const IndexSpan> hidden;
    if (const auto spans = vm.hidden_spans.find(key); spans != vm.hidden_spans.end()) hidden = spans->second.rows;
    std::vector<IndexSpan> filtered;
    const auto add_data_rows = [&](const CellRect& ref) {
        if (ref.last_row > ref.first_row) filtered.push_back({ref.first_row + 1, ref.last_row});
    };
    if (const auto filter = vm.autofilters.find(key); filter != vm.autofilters.end() && !filter->second.columns.empty()) {
        add_data_rows(filter->second.ref);
    }
    if (const auto tables = vm.tables.find(key); tables != vm.tables.end()) {
        for (const Table& table : tables->second) {
            if (!table.autofilter_columns.empty()) add_data_rows(table.auto_filter_ref.value_or(table.ref));
        }
    }
    return RowVisibilityScope(vm.active_cells(), hidden, std::move(filtered));
}

}  // namespace

void Vm::set_cell_formula(std::uint32_t row, std::uint32_t col, std::string_view text) {
    // evaluate_cell_formula (not eval_formula_expr) refuses sheet-qualified references, even the active
    // sheet's, and names the cell for ROW() and COLUMN().
    Value value = [&] {
        const RowVisibilityScope rows = active_rows(*this);
        return evaluate_cell_formula(parse_formula(text), active_cells(), CellPos{row, col});
    }();
    Cell cell(std::move(value), std::string(text));
    active_cells_mut().insert_or_assign(CellPos{row, col}, std::move(cell));
}

void Vm::recalculate(RecalcReport* report) {
    RecalcReport own_report;
    RecalcReport& out = report != nullptr ? *report : own_report;
    if (!recalc_plan) recalc_plan = std::make_shared<RecalcPlan>();
    // active_cells_mut marks the occupancy index stale before the pass: one with failures has still
    // stored values. A pass with nothing to evaluate stores nothing, so the index stays as it was.
    const bool index_was_stale = end_index_stale;
    CellMap& cells = active_cells_mut();
    const RowVisibilityScope rows = active_rows(*this);
    if (!recalculate_sheet(cells, *recalc_plan, out)) end_index_stale = index_was_stale;
    if (out.failed > 0) throw Failure(recalc_failure_message(out));
}

}  // namespace vantrel
