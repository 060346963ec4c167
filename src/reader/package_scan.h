// Facts read from kept package parts: content types, hyperlinks, defined names, the relationships
// namespace of a root element. Readers only (one returns changed text); none fails.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel {

struct ContentTypeEntries {
    std::vector<std::pair<std::string, std::string>> defaults;   // (Extension, ContentType)
    std::vector<std::pair<std::string, std::string>> overrides;  // (PartName, ContentType)
};

// One definedName element exactly as in the source; content_start/content_end delimit its inner text within
// `text` (both at the end for a self-closing element).
struct DefinedNameElement {
    std::string text;
    std::size_t content_start = 0;
    std::size_t content_end = 0;
    friend bool operator==(const DefinedNameElement&, const DefinedNameElement&) = default;
};

ContentTypeEntries parse_content_types_xml(std::string_view xml);
// The hyperlink elements inside hyperlinks; with keep_relationship_links false, links carrying an id
// attribute (a relationship, such as r:id) are left out.
std::vector<std::string> collect_sheet_hyperlinks(std::string_view worksheet_xml, bool keep_relationship_links);
// (name, formula text) of each definedName element with a name attribute, in document order; the text's
// _xHHHH_ escapes decoded, as a cell formula's are.
std::vector<std::pair<std::string, std::string>> parse_defined_names_xml(std::string_view workbook_xml);
// Whether the workbook part's workbookPr says its dates count from 1904-01-01 (date1904).
bool workbook_uses_1904_dates(std::string_view workbook_xml);
// (name, scope) of each definedName element with a name attribute, in document order: the relationship id
// of the sheet a localSheetId makes it local to (empty when no sheet has that index), none for a name of
// the whole workbook.
std::vector<std::pair<std::string, std::optional<std::string>>> parse_defined_name_scopes(std::string_view workbook_xml);
std::vector<DefinedNameElement> collect_defined_name_elements(std::string_view workbook_xml);
// The formula text of a definedName element: its content with entities and _xHHHH_ escapes decoded.
std::string defined_name_text(const DefinedNameElement& element);
// The definedName elements local to a sheet (localSheetId naming one of the sheet elements), each with the
// relationship id of that sheet, in document order.
std::vector<std::pair<std::string, DefinedNameElement>> parse_local_defined_names(std::string_view workbook_xml);
// The root's attribute text unchanged when it binds xmlns:r to the relationships namespace, with that
// declaration appended when it has no xmlns:r, and none when xmlns:r names another namespace.
std::optional<std::string> ensure_relationships_namespace(std::string_view root_attributes);

}  // namespace vantrel
