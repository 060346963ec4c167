// The array formulas of one sheet as a save writes them: each one's attributes. The values of their
// extents are the sheet's cells (records/array_extent.h), written as any others.
#pragma once

#include <string>
#include <string_view>

#include "records/array_extent.h"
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
    bool dynamic = false;  // some formula carries a dynamic-array mark
};

// A loaded array formula keeps its attributes, a fixed one its ref; a dynamic one takes the ref of its
// extent (its own cell where it fills none: blocked, #SPILL!, as Excel saves it). A typed formula whose
// answer fills an extent or needs array context is written as Excel writes a dynamic array: the ref of its
// extent and the dynamic-array mark, naming the first cell-metadata record (new_cm).
SheetArrayFormulas sheet_array_formulas(const CellMap& cells, const ArrayFormulaMarks* marks,
                                        const AnswerExtents* extents, std::string_view new_cm);

// The metadata part that a dynamic-array mark names, as Excel writes it, its content type and the
// workbook relationship that finds it.
inline constexpr std::string_view kMetadataPart = "xl/metadata.xml";
inline constexpr std::string_view kMetadataContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheetMetadata+xml";
inline constexpr std::string_view kMetadataRelationship =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sheetMetadata";
std::string_view dynamic_array_metadata_xml();

}  // namespace vantrel
