// The list of every per-sheet record of the state object, so that the sheet operations that remove,
// copy or re-key a sheet treat all of them alike. Visits fields only; decides nothing about them.
#pragma once

#include "vm/state.h"

namespace vantrel {

// Calls fn(vms.field...) once for each per-sheet map other than `sheets` (the cells) and `sheet_infos`
// (which outlives removal), with the same field of every Vm given, so one call can stage into a scratch
// Vm and a second can commit. A per-sheet field added to Vm joins this list in the same change; the sets
// of sheet keys (`protected_sheets`, `edited_*_sheets`) are not maps and stay with each operation.
template <typename Fn, typename... Vms>
void for_each_sheet_record(Fn&& fn, Vms&... vms) {
    fn(vms.merges...);
    fn(vms.hidden_spans...);
    fn(vms.cell_style_ids...);
    fn(vms.number_formats...);
    fn(vms.number_format_edits...);
    fn(vms.style_copies...);
    fn(vms.cell_style_edits...);
    fn(vms.row_style_edits...);
    fn(vms.column_style_edits...);
    fn(vms.sheet_states...);
    fn(vms.row_heights...);
    fn(vms.column_widths...);
    fn(vms.row_style_ids...);
    fn(vms.column_style_spans...);
    fn(vms.row_outlines...);
    fn(vms.row_attributes...);
    fn(vms.column_outlines...);
    fn(vms.cell_marks...);
    fn(vms.date_time_cells...);
    fn(vms.tables...);
    fn(vms.data_validations...);
    fn(vms.autofilters...);
    fn(vms.kept_edits...);
    fn(vms.copied_names...);
    fn(vms.array_formulas...);
    fn(vms.array_extents...);
    fn(vms.protection_passwords...);
}

// The per-sheet maps keyed by cell: their entries follow their cells through band edits and range moves.
template <typename Fn, typename... Vms>
void for_each_cell_keyed_record(Fn&& fn, Vms&... vms) {
    fn(vms.cell_style_ids...);
    fn(vms.number_formats...);
    fn(vms.number_format_edits...);
    fn(vms.cell_style_edits...);
    fn(vms.cell_marks...);
    fn(vms.date_time_cells...);
    fn(vms.array_formulas...);
    fn(vms.array_extents...);
}

// The per-sheet maps keyed by row number: their entries follow their rows through row edits, so pending
// row style edits move as heights do.
template <typename Fn, typename... Vms>
void for_each_row_keyed_record(Fn&& fn, Vms&... vms) {
    fn(vms.row_heights...);
    fn(vms.row_style_ids...);
    fn(vms.row_style_edits...);
    fn(vms.row_outlines...);
    fn(vms.row_attributes...);
}

// The per-sheet maps keyed by column number, following their columns through column edits. (Widths and
// source styles are spans, shifted apart.)
template <typename Fn, typename... Vms>
void for_each_column_keyed_record(Fn&& fn, Vms&... vms) {
    fn(vms.column_style_edits...);
}

}  // namespace vantrel
