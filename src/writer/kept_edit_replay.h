// The elements a save copies from a sheet's source part as text, brought up to date with the edits the
// sheet went through since the load: hyperlinks and conditional formats follow their cells.
#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "records/cell.h"
#include "records/kept_edit.h"
#include "vm/kept_formulas.h"
#include "vm/state.h"
#include "writer/worksheet_xml.h"

namespace vantrel {

// Hyperlinks and conditional formats (the worksheet's and its extension list's) after the edits, oldest
// first: their cell areas move, shrink or go with the rows and columns, their formulas and locations are
// rewritten as cell formulas are; those whose cells were all deleted are left out.
void replay_kept_edits(KeptSheetElements& kept, std::span<const KeptEdit> log);

// A cell after the edits; none when its cell was deleted, or replaced by moved cells.
std::optional<CellPos> replayed_cell(CellPos pos, std::span<const KeptEdit> log);

// A comments part with each comment following its cell (those whose cells went are left out), and a
// legacy drawing part with each note's cell and box following it (the same notes left out).
std::string replayed_comments(std::string_view part, std::span<const KeptEdit> log);
std::string replayed_vml_drawing(std::string_view part, std::span<const KeptEdit> log);
// A drawing part whose anchors (from and to corners of charts, pictures and shapes) follow the row and
// column edits of their sheet; a corner in a deleted band lands on the first row or column after it.
std::string replayed_drawing_anchors(std::string_view part, std::span<const KeptEdit> log);
// A part whose formulas, the text of the elements named (by local name), follow the workbook's edits,
// sheet renames and deletions as defined names do: a chart part's series values, categories and titles
// (replayed_chart_formulas), a table part's calculated columns and totals (replayed_table_formulas, whose
// unqualified references name the table's sheet, `sheet_key`).
std::string replayed_part_formulas(std::string_view part, const Vm& vm, std::initializer_list<std::string_view> elements,
                                   std::string_view host_key = {});
std::string replayed_chart_formulas(std::string_view part, const Vm& vm);
std::string replayed_table_formulas(std::string_view part, const Vm& vm, std::string_view sheet_key);
// A rowBreaks or colBreaks element after the band edits of its axis; empty when no break is left.
std::string replayed_breaks(std::string_view element, BandAxis axis, std::span<const KeptEdit> log);

// The extension list with each conditionalFormatting and dataValidation inside it replayed.
std::string replayed_extension_formats(std::string_view ext_lst, std::span<const KeptEdit> log);

}  // namespace vantrel
