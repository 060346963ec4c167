// The styles part: its built-in default text, the record lists read from a styles text and written back,
// and the styles step of a save. The styles text is edited as raw text, never parsed into a tree.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The final styles part of a save: the source styles part exactly as it is when there is one, otherwise
// the default text.
std::string run_styles_step(std::optional<std::string> source_styles);

}  // namespace vantrel
