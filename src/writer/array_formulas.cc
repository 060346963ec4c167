// Array formulas at save time: the attributes each one is written with. Reads the model only.
#include "writer/array_formulas.h"

#include <algorithm>

#include "formula/eval.h"
#include "formula/parser.h"
#include "types/a1.h"
#include "types/failure.h"

namespace vantrel {
namespace {

// A ref from the cell, clipped to the sheet grid.
std::string ref_text(CellPos pos, std::uint64_t rows, std::uint64_t cols) {
    std::string text = a1_cell_text(pos.row, pos.col);
    // The last row and column are clipped to the grid. B2 with 3 rows and 2 columns gives B2:C4,
    // and a one-cell extent gives just B2.
    const auto last_row = static_cast<std::uint32_t>(std::min<std::uint64_t>(pos.row + rows - 1, kMaxRows));
    const auto last_col = static_cast<std::uint32_t>(std::min<std::uint64_t>(pos.col + cols - 1, kMaxCols));
    if (last_row == pos.row && last_col == pos.col) return text;
    return text + ":" + a1_cell_text(last_row, last_col);
}

bool needs_array_context(const Cell& cell) {
    try {
        return formula_needs_array_context(parse_formula(cell.formula()));
    } catch (const Failure&) {
        return false;  // a text that does not parse is written as it is
    }
}

}  // namespace

SheetArrayFormulas sheet_array_formulas(const CellMap& cells, const ArrayFormulaMarks* marks,
                                        const AnswerExtents* extents, std::string_view new_cm) {
    SheetArrayFormulas out;
    if (marks == nullptr) return out;
    for (const auto& [pos, mark] : *marks) {
        // Marks outside the sheet grid, or on cells with no formula, are skipped; a missing answer
        // extent counts as one cell.
        if (pos.row < 1 || pos.row > kMaxRows || pos.col < 1 || pos.col > kMaxCols) continue;
        const auto cell = cells.find(pos);
        if (cell == cells.end() || !cell->second.has_formula()) continue;
        const AnswerExtent* extent = nullptr;
        if (extents != nullptr) {
            if (const auto found = extents->find(pos); found != extents->end()) extent = &found->second;
        }
        const std::uint64_t rows = extent != nullptr ? extent->rows : 1;
        const std::uint64_t cols = extent != nullptr ? extent->cols : 1;
        ArrayFormulaOut attrs;
        // A mark loaded from the file keeps its cm and aca, and keeps its fixed size when it has
        // one, otherwise taking the answer's extent. A new mark is written only for a cell with an
        // extent or one needing array context, and then gets new_cm.
        if (mark.loaded) {
            attrs = mark.fixed() ? ArrayFormulaOut{ref_text(pos, mark.fixed_rows, mark.fixed_cols), mark.cm, mark.aca}
                                 : ArrayFormulaOut{ref_text(pos, rows, cols), mark.cm, mark.aca};
        } else if (extent != nullptr || needs_array_context(cell->second)) {
            attrs = ArrayFormulaOut{ref_text(pos, rows, cols), std::string(new_cm), {}};
        } else {
            continue;
        }
        // dynamic becomes true once any written anchor carries a non-empty cm.
        out.dynamic = out.dynamic || !attrs.cm.empty();
        out.anchors.insert_or_assign(pos, std::move(attrs));
    }
    return out;
}

// A fixed metadata part with one metadata type and one cell-metadata entry. It is a view of a
// string literal, so it stays valid for the whole program.
std::string_view dynamic_array_metadata_xml() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<metadata xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
           "xmlns:xda=\"http://schemas.microsoft.com/office/spreadsheetml/2017/dynamicarray\">"
           "<metadataTypes count=\"1\"><metadataType name=\"XLDAPR\" minSupportedVersion=\"120000\" copy=\"1\" "
           "pasteAll=\"1\" pasteValues=\"1\" merge=\"1\" splitFirst=\"1\" rowColShift=\"1\" clearFormats=\"1\" "
           "clearComments=\"1\" assign=\"1\" coerce=\"1\" cellMeta=\"1\"/></metadataTypes>"
           "<futureMetadata name=\"XLDAPR\" count=\"1\"><bk><extLst>"
           "<ext uri=\"{bdbb8cdc-fa1e-496e-a857-3c3f30c029c3}\">"
           "<xda:dynamicArrayProperties fDynamic=\"1\" fCollapsed=\"0\"/></ext></extLst></bk></futureMetadata>"
           "<cellMetadata count=\"1\"><bk><rc t=\"1\" v=\"0\"/></bk></cellMetadata></metadata>\n";
}

}  // namespace vantrel
