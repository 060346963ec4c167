// Array formulas at save time: the extent each one shows and the values of its cells.
#include "writer/array_formulas.h"

#include <algorithm>
#include <optional>

#include "formula/eval.h"
#include "formula/parser.h"
#include "reader/worksheet.h"
#include "types/a1.h"
#include "types/failure.h"

namespace vantrel {
namespace {

std::string rect_text(const CellRect& rect) {
    std::string text = a1_cell_text(rect.first_row, rect.first_col);
    if (rect.first_row == rect.last_row && rect.first_col == rect.last_col) return text;
    return text + ":" + a1_cell_text(rect.last_row, rect.last_col);
}

std::optional<CellRect> ref_rect(std::string_view ref) {
    if (auto rect = parse_xml_range_ref(ref)) return rect;
    if (auto cell = parse_xml_cell_ref(ref)) return CellRect{cell->row, cell->col, cell->row, cell->col};
    return std::nullopt;
}

// The extent of a value from its cell, clipped to the sheet grid.
CellRect value_extent(CellPos pos, const Value& value) {
    std::uint64_t rows = 1, cols = 1;
    if (value.is(ValueTag::Array) && !value.array().empty()) {
        rows = value.array().rows();
        cols = value.array().cols;
    }
    return CellRect{pos.row, pos.col, static_cast<std::uint32_t>(std::min<std::uint64_t>(pos.row + rows - 1, kMaxRows)),
                    static_cast<std::uint32_t>(std::min<std::uint64_t>(pos.col + cols - 1, kMaxCols))};
}

bool needs_array_context(const Cell& cell) {
    try {
        return formula_needs_array_context(parse_formula(cell.formula()));
    } catch (const Failure&) {
        return false;  // a text that does not parse is written as it is
    }
}

void spill(SheetArrayFormulas& out, const CellMap& cells, CellPos pos, const CellRect& rect, const Value& value) {
    static const Value not_available(ErrorKind::NA);
    const bool array = value.is(ValueTag::Array) && !value.array().empty();
    for (std::uint64_t r = rect.first_row; r <= rect.last_row; ++r) {
        for (std::uint64_t c = rect.first_col; c <= rect.last_col; ++c) {
            const CellPos at{static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c)};
            // A cell the sheet stores inside the extent keeps its own value.
            if (at == pos || cells.contains(at)) continue;
            const std::size_t i = r - pos.row;
            const std::size_t j = c - pos.col;
            // A single value, row or column fills the whole range, as Excel repeats it over an array
            // formula's cells; past a larger array's edge each cell is #N/A.
            if (!array) {
                out.spilled.insert_or_assign(at, Cell(value));
                continue;
            }
            const Array& items = value.array();
            const std::size_t ii = items.rows() == 1 ? 0 : i;
            const std::size_t jj = items.cols == 1 ? 0 : j;
            out.spilled.insert_or_assign(at, Cell(ii < items.rows() && jj < items.cols ? items.at(ii, jj) : not_available));
        }
    }
}

// Whether the extent of a dynamic array at pos holds no stored cell and no cell of another array: where
// it does, Excel shows #SPILL! and keeps the formula to its own cell, and ranges that overlap would make
// the file one Excel repairs.
bool extent_free(const SheetArrayFormulas& out, const CellMap& cells, CellPos pos, const CellRect& rect) {
    for (std::uint64_t r = rect.first_row; r <= rect.last_row; ++r) {
        for (std::uint64_t c = rect.first_col; c <= rect.last_col; ++c) {
            const CellPos at{static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c)};
            if (at != pos && (cells.contains(at) || out.spilled.contains(at))) return false;
        }
    }
    return true;
}

// The extent a dynamic array's value may take: its own cell alone where that extent is taken.
CellRect free_extent(const SheetArrayFormulas& out, const CellMap& cells, CellPos pos, const Value& value) {
    const CellRect rect = value_extent(pos, value);
    return extent_free(out, cells, pos, rect) ? rect : CellRect{pos.row, pos.col, pos.row, pos.col};
}

// A fixed range whose values are written out only up to this many cells, as the load folds them: a file
// may name the whole grid.
constexpr std::uint64_t kMostFixedCells = 1'000'000;

}  // namespace

SheetArrayFormulas sheet_array_formulas(const CellMap& cells, const ArrayFormulaMarks* marks, std::string_view new_cm) {
    SheetArrayFormulas out;
    const auto add = [&](CellPos pos, const Cell& cell, const ArrayFormulaMark* mark) {
        if (pos.row < 1 || pos.row > kMaxRows || pos.col < 1 || pos.col > kMaxCols) return;
        const bool array_value = cell.value.is(ValueTag::Array);
        ArrayFormulaOut attrs;
        if (mark != nullptr && !mark->ref.empty()) {
            attrs = ArrayFormulaOut{mark->ref, mark->cm, mark->aca};
            const std::optional<CellRect> fixed = ref_rect(mark->ref);
            if (!mark->cm.empty() || !fixed || fixed->first_row != pos.row || fixed->first_col != pos.col) {
                // A dynamic array's ref is the extent of its value, whatever it was when loaded.
                const CellRect rect = free_extent(out, cells, pos, cell.value);
                attrs.ref = rect_text(rect);
                spill(out, cells, pos, rect, cell.value);
            } else if (std::uint64_t{fixed->last_row - fixed->first_row + 1} * (fixed->last_col - fixed->first_col + 1) <=
                       kMostFixedCells) {
                spill(out, cells, pos, *fixed, cell.value);
            }
        } else if (array_value || (mark != nullptr && needs_array_context(cell))) {
            const CellRect rect = free_extent(out, cells, pos, cell.value);
            attrs = ArrayFormulaOut{rect_text(rect), std::string(new_cm), {}};
            spill(out, cells, pos, rect, cell.value);
        } else {
            return;
        }
        out.dynamic = out.dynamic || !attrs.cm.empty();
        out.anchors.insert_or_assign(pos, std::move(attrs));
    };
    if (marks != nullptr) {
        for (const auto& [pos, mark] : *marks) {
            const auto found = cells.find(pos);
            if (found != cells.end() && found->second.has_formula()) add(pos, found->second, &mark);
        }
    }
    for (const auto& [pos, cell] : cells) {
        if (!cell.has_formula() || !cell.value.is(ValueTag::Array)) continue;
        if (marks != nullptr && marks->contains(pos)) continue;
        add(pos, cell, nullptr);
    }
    return out;
}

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
