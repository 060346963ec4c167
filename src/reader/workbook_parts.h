// Readers of the workbook-level parts: the sheet list, shared strings and number formats. Each is one pass
// of the pull reader over a part's text; none fails, what it cannot use it skips.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/loaded_sheet.h"
#include "types/hash_map.h"

namespace vantrel {

// One sheet element of the workbook part, values as written (entity-unescaped).
struct SheetEntry {
    std::string name;
    std::string relationship_id;
    std::optional<std::string> sheet_id;
    std::optional<std::string> state;
    friend bool operator==(const SheetEntry&, const SheetEntry&) = default;
};

// The number-format tables of the styles part. xf_num_fmt_ids holds one entry per cell format of cellXfs, in
// order (the index cells refer to), none where the numFmtId is missing or unusable.
struct CellNumberFormats {
    std::vector<std::optional<std::uint32_t>> xf_num_fmt_ids;
    HashMap<std::uint32_t, std::string> custom_formats;
};

std::vector<SheetEntry> parse_workbook_sheets_xml(std::string_view xml);

// One text per string item, in index order: the item's text runs joined, phonetic runs left out, _xHHHH_
// escapes decoded.
std::vector<std::string> parse_shared_strings_xml(std::string_view xml);
// The same texts, and the content of each item with text runs as written, for a save to write back. An
// item whose content uses a namespace prefix is taken as plain text: its prefix means nothing elsewhere.
struct SharedStringItems {
    std::vector<std::string> texts;
    RichStringItems rich;
};
SharedStringItems parse_shared_string_items(std::string_view xml);

CellNumberFormats parse_styles_number_formats(std::string_view xml);

// The code of a number-format id: the file's custom format, else the built-in table; none for General
// (0), ids 23 to 36 and from 50 on.
std::optional<std::string> resolve_number_format_code(
    std::uint32_t id, const HashMap<std::uint32_t, std::string>& custom_formats);
// The built-in table alone.
std::optional<std::string_view> builtin_number_format_code(std::uint32_t id);

}  // namespace vantrel
