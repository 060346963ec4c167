// One worksheet part: columns, cells with their row properties, merges, and the source part's kept elements
// in schema order. Writes what it is given; never decides which parts exist.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "records/loaded_sheet.h"
#include "records/spans.h"
#include "vm/state.h"
#include "writer/array_formulas.h"
#include "writer/shared_strings.h"
#include "writer/sheet_cells.h"

namespace vantrel {

// Element texts of the sheet's source worksheet part, written back unchanged; all absent without one.
struct KeptSheetElements {
    std::optional<std::string> root_attributes;
    std::optional<std::string> source_root_attributes;  // as written, for the namespaces kept elements use
    std::optional<std::string> sheet_pr, dimension, sheet_views, sheet_format_pr;
    std::optional<std::string> sheet_calc_pr, sheet_protection, protected_ranges, scenarios;
    std::optional<std::string> auto_filter, sort_state, data_consolidate, custom_sheet_views;
    std::optional<std::string> phonetic_pr;
    std::vector<std::string> conditional_formattings;
    std::optional<std::string> data_validations;
    std::vector<std::string> hyperlinks;
    std::optional<std::string> print_options, page_margins, page_setup, header_footer, row_breaks, col_breaks;
    std::optional<std::string> custom_properties, cell_watches, ignored_errors, smart_tags;
    std::optional<std::string> drawing, legacy_drawing, legacy_drawing_hf, drawing_hf, picture, ole_objects, controls;
    std::optional<std::string> web_publish_items, table_parts;
    std::optional<std::string> ext_lst;
};

// What a source worksheet part keeps: the root's own SpreadsheetML children, each once; what an extension
// or another element nests stays inside it. The dimension is only marked as present: the writer gives it
// the extent of the cells it writes. Elements that name a relationship (id-bearing hyperlinks, a pageSetup
// with its printer settings, customProperties, drawing, legacyDrawing, legacyDrawingHF, drawingHF, picture,
// oleObjects, controls, tableParts) only
// when the sheet's relationships part is carried over unchanged, so the ids they hold still lead where they
// did; a pageSetup that names one is kept without it otherwise.
KeptSheetElements keep_sheet_elements(std::string_view source_worksheet, bool relationships_carried);

// What a copy of a loaded sheet keeps of its source's worksheet part: what keep_sheet_elements keeps
// without the relationships, and the links and the notes' legacyDrawing whose relationship ids the copy's
// own relationships part holds (`related_ids`); no sheetPr codeName, which names the source's module.
KeptSheetElements keep_copied_sheet_elements(std::string_view source_worksheet,
                                             const std::set<std::string, std::less<>>& related_ids);

// The row and column properties of one sheet and its other regenerated elements, from the model.
struct SheetLayout {
    const std::vector<IndexSpan>* hidden_rows = nullptr;
    const std::vector<IndexSpan>* hidden_columns = nullptr;
    const RowMap* row_heights = nullptr;
    const std::vector<WidthSpan>* column_widths = nullptr;
    const RowIndexMap* row_styles = nullptr;
    const std::vector<StyleSpan>* column_styles = nullptr;
    const RowIndexMap* row_outlines = nullptr;
    const RowTextMap* row_attributes = nullptr;
    const std::vector<OutlineSpan>* column_outlines = nullptr;
    const CellMarksMap* cell_marks = nullptr;
    bool data_tables = true;  // the data tables of cell_marks are written
    const std::vector<CellRect>* merges = nullptr;
    const std::vector<DataValidation>* data_validations = nullptr;
    bool validations_edited = false;  // the rules are written from the model, not the kept element
    const AutoFilter* autofilter = nullptr;
    bool autofilter_edited = false;  // the autoFilter is written from the model, not the kept element
    const HashMap<CellPos, ArrayFormulaOut>* array_formulas = nullptr;  // the formula cells written as arrays
    std::int64_t first_date_serial = 0;  // a date is written as its serial counted from this one (1904 dates)
};
SheetLayout sheet_layout(const Vm& vm, std::string_view key);

// The kept sheetViews with the tab selected on its first view when `selected`, and on none otherwise;
// with no kept sheetViews, a view of its own for a selected sheet.
std::optional<std::string> with_tab_selected(const std::optional<std::string>& sheet_views, bool selected);

// The part text. Texts of plain cells join the shared-string table in the order they are met; a formula
// whose value is text keeps its text in the cell (t="str"). NaN and infinities are written as #NUM! errors.
std::string write_worksheet_xml(const SheetRows& rows, const SheetLayout& layout, const KeptSheetElements& kept,
                                SharedStringTable& shared_strings);

}  // namespace vantrel
