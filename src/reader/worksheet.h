// The worksheet reader: one SpreadsheetML worksheet part into cells, formulas, styles, sizes, merges and spans.
// A single forward pass with no document tree; it never looks at any other part, and fails only on its text
// budget and on what a save could not write back.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "reader/cell_values.h"
#include "records/cell.h"
#include "records/cell_rect.h"
#include "records/loaded_sheet.h"
#include "records/spans.h"
#include "xml/xml_reader.h"

namespace vantrel {

// What one worksheet part holds. Rows and columns count from 1; a later entry for a key replaces an earlier
// one in every map, lists keep duplicates.
struct WorksheetData {
    std::vector<CellRect> merges;          // mergeCell refs in document order, corners as written
    std::vector<IndexSpan> hidden_rows;    // runs of consecutive hidden row elements
    std::vector<IndexSpan> hidden_cols;    // hidden col elements, clipped to columns 1..16384
    std::vector<WidthSpan> col_widths;     // col elements with a width, clipped likewise
    std::vector<StyleSpan> col_styles;     // col elements with a style, clipped likewise
    std::optional<std::uint32_t> first_row;  // the first non-zero `r` of a row element
    CellMap cells;                         // values and formula texts (see LoadedSheet::cells)
    RowMap row_heights;
    RowIndexMap row_styles;
    RowIndexMap row_outlines;              // see LoadedSheet
    RowTextMap row_attributes;
    std::vector<OutlineSpan> col_outlines;
    CellMarksMap cell_marks;
    DateTimeMarks date_times;              // ISO dates with a time of day (t="d")
    CellIndexMap cell_num_fmt_ids;         // non-zero number-format id of the cell's format
    CellIndexMap cell_styles;
    std::vector<SharedFormula> shared_formulas;
    ArrayFormulaMarks array_formulas;  // the formulas stored with t="array"
    AnswerExtents array_extents;        // their refs' cells, as far as they are extents (see LoadedSheet)
};

// `shared_strings` is the workbook's table in index order; `xf_num_fmt_ids` the numFmtId of each cell format
// (empty when number formats are not wanted). Every shared string a cell takes is charged to `budget` (the
// form without one charges a budget of its own, and names the part "worksheet"); the pass fails when the
// budget runs out. Elements count by namespace (SpreadsheetML's, or none) and place: a row is a child of
// sheetData, a cell of a row, a value or formula of a cell; an <xdr:row> of a drawing anchor is no row. It
// also fails, the message beginning with `part_name`, on what a save could not write back: a SpreadsheetML
// row or cell outside sheetData ("<{}> stands outside <sheetData>") or elsewhere out of its place ("<{}> is
// not a child of <{}>"), a row number that is no number or 0 ("invalid row number: {}"), a cell reference
// that is no reference or names row or column 0 ("invalid cell reference: {}"), and a row or cell beyond
// the grid ("row number beyond the last row (1048576): {}", "cell column beyond the last column (16384):
// {}" and "cell row beyond the last row (1048576): {}", the cell as written or, without a reference, in A1
// form).
// A cell that takes an item of `rich_strings` keeps its content as its rich text (CellMarks).
// With `growing`, the pass reads the text as it grows there, and `xml` is the buffer it grows in.
WorksheetData parse_worksheet_xml(std::string_view xml, std::span<const std::string> shared_strings,
                                  std::span<const std::optional<std::uint32_t>> xf_num_fmt_ids,
                                  CellTextBudget& budget, std::string_view part_name,
                                  const RichStringItems* rich_strings = nullptr, GrowingText* growing = nullptr);
WorksheetData parse_worksheet_xml(std::string_view xml, std::span<const std::string> shared_strings,
                                  std::span<const std::optional<std::uint32_t>> xf_num_fmt_ids);

// An A1 cell address ("B12"), trimmed and upper-cased; the column folds every character before the first
// digit (not checked to be letters) modulo 2^32, so row or column 0 can come out.
std::optional<CellPos> parse_xml_cell_ref(std::string_view text);
// "A1:B2" (no ':' gives none); corners as written.
std::optional<CellRect> parse_xml_range_ref(std::string_view text);

}  // namespace vantrel
