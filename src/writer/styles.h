// The styles part: its built-in default text, the record lists read from a styles text and written back,
// and the styles step of a save. The styles text is edited as raw text, never parsed into a tree.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/loaded_sheet.h"
#include "records/spans.h"
#include "vm/state.h"

namespace vantrel {

// The styles part of a workbook without a source styles part (428 bytes): one font, the fills none and
// gray125, one border, one named-style format, one cell format and the named style "Normal".
extern const std::string_view kDefaultStylesXml;

// The font, fill, border and cell-format records of a styles text, each the exact text of one element, in
// document order; a position is the record's id. None of the lists is ever empty.
struct StyleRecords {
    std::vector<std::string> fonts;
    std::vector<std::string> fills;
    std::vector<std::string> borders;
    std::vector<std::string> cell_xfs;
};

// An empty list gets its default: <font/>; the two fills none and gray125 (Excel expects both at the
// front); an empty border with its five sides; <xf/>.
StyleRecords collect_style_records(std::string_view styles);
// Writes each list back into its container with a fresh count, replacing the first container of that name,
// or inserting it before a fixed anchor when there is none. Nothing else of the text changes.
std::string append_style_records(std::string_view styles, const StyleRecords& records);
// One container written back as `<{container} count="{n}">{records}</{container}>`, in place of the first
// element of that name, else just before the first occurrence of `anchor` (else nowhere).
std::string put_style_container(std::string_view styles, std::string_view container,
                                const std::vector<std::string>& records, std::string_view anchor);

// What a save writes for the styles: the styles part, and for each sheet whose map a pending edit changed,
// its new cell formats, row styles or column style spans; every other sheet keeps its loaded map.
struct StylesStep {
    std::string styles;
    PerSheet<CellIndexMap> cell_styles;
    PerSheet<RowIndexMap> row_styles;
    PerSheet<std::vector<StyleSpan>> column_styles;
};

// A sheet's map as the save writes it: the one the styles step derived, else the loaded one; null when
// the sheet has neither.
template <typename Map>
const Map* styled_map(const PerSheet<Map>& derived, const PerSheet<Map>& loaded, std::string_view key) {
    if (const auto found = derived.find(key); found != derived.end()) return &found->second;
    const auto source = loaded.find(key);
    return source == loaded.end() ? nullptr : &source->second;
}

// Applies every pending style and number-format edit of the workbook to the source styles part, or to the
// default text when there is none: number formats, then cell styles, then copies, then row and column
// styles. With no edit the styles part is the source text exactly. Fails "named style '{}' not found in
// this file's <cellStyles>". Changes nothing in the workbook.
StylesStep run_styles_step(const Vm& vm, std::optional<std::string> source_styles);

}  // namespace vantrel
