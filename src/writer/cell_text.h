// Texts shared by the regenerated parts: the XML declaration line and the escaping of cell texts.
// Pure functions; every output is well-formed XML text whatever characters the input holds.
#pragma once

#include <string>
#include <string_view>

namespace vantrel {

// The first line of every regenerated package part, its line feed included (56 bytes).
inline constexpr std::string_view kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

inline constexpr std::string_view kMainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// A cell text or formula for SpreadsheetML element content: append_ooxml_text (xml/xml_escape.h).
void append_cell_text(std::string& out, std::string_view text);

}  // namespace vantrel
