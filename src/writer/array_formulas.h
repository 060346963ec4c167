// The array formulas of one sheet as a save writes them: each one's attributes, and the values its
// other cells show, which the model keeps in the formula cell's one Array.
#pragma once

#include <string>
#include <string_view>

#include "records/array_formula.h"
#include "records/cell.h"
#include "types/hash_map.h"

namespace vantrel {

// The attributes of a formula written as an array formula: <c cm=..><f t="array" ref=.. aca=..>.
struct ArrayFormulaOut {
    std::string ref;
    std::string cm;   // empty: no dynamic-array mark (an array formula of a fixed ref, as loaded)
    std::string aca;  // empty: none
};

struct SheetArrayFormulas {
    HashMap<CellPos, ArrayFormulaOut> anchors;
    CellMap spilled;  // the other cells of each one's ref, where the sheet stores no cell of its own
    bool dynamic = false;  // some formula carries a dynamic-array mark
};

// A loaded array formula keeps its attributes; a dynamic one (and a formula whose value is an array or
// whose answer needs array context) takes the ref of its value's extent and the dynamic-array mark,
// naming the first cell-metadata record (new_cm). A formula of a fixed ref shows its elements over that
// ref, #N/A past the value's extent.
SheetArrayFormulas sheet_array_formulas(const CellMap& cells, const ArrayFormulaMarks* marks, std::string_view new_cm);

// The metadata part that a dynamic-array mark names, as Excel writes it, its content type and the
// workbook relationship that finds it.
inline constexpr std::string_view kMetadataPart = "xl/metadata.xml";
inline constexpr std::string_view kMetadataContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheetMetadata+xml";
inline constexpr std::string_view kMetadataRelationship =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sheetMetadata";
std::string_view dynamic_array_metadata_xml();

}  // namespace vantrel
