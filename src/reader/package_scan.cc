// Package part scanning: event passes and start-tag scans over parts the writer carries over.
// Pure functions of their text; they never fail and never edit beyond the one namespace declaration.
#include "reader/package_scan.h"

#include "reader/cell_values.h"
#include "reader/relationships.h"

#include "xml/raw_xml.h"
#include "xml/xml_reader.h"
#include "xml/xml_text.h"

namespace vantrel {
namespace {

// Element spans found by start-tag scans inside a container's text: (begin, end of start tag, end).
struct ScannedElement {
    std::size_t begin;
    // For a self-closing element, content_start, content_end and end are all the offset just past
    // its '>', so its content is empty; offsets are into the text given to scan_elements.
    std::size_t content_start;
    std::size_t content_end;
    std::size_t end;
    // The raw attribute text of the start tag, as a view into the scanned text; for a self-closing
    // element it still ends with the '/'.
    std::string_view attributes;
};

// Visits each element named `local` inside `text`, in order; an element whose end tag (or closing '>') is
// missing ends the scan.
template <typename Visit>
void scan_elements(std::string_view text, std::string_view local, Visit&& visit) {
    std::size_t pos = 0;
    while (const auto tag = xml_next_start_tag(text, pos)) {
        if (xml_local_name(tag->name) != local) {
            // A tag of another name is stepped over only to its '>', so the scan goes on into its
            // content; std::min keeps pos within the text when that '>' is missing.
            pos = std::min(tag->attr_end() + 1, text.size());
            continue;
        }
        // A start tag whose attribute end reaches the text's end has no closing '>', so nothing
        // after it can be scanned.
        if (tag->attr_end() >= text.size()) return;
        const std::string_view attrs = text.substr(tag->attr_start(), tag->attr_len);
        const std::size_t after = tag->attr_end() + 1;
        // Trailing blanks are trimmed first, so a tag written as <a x="1" /> still counts as
        // self-closing.
        const std::string_view trimmed = xml_trim_end(attrs);
        if (!trimmed.empty() && trimmed.back() == '/') {
            visit(ScannedElement{tag->tag_start, after, after, after, attrs});
            pos = after;
            continue;
        }
        // The end tag is looked for under the full name as written, prefix included, from just
        // past the start tag.
        const auto close = xml_find_end_tag(text, tag->name, after);
        if (!close) return;
        visit(ScannedElement{tag->tag_start, after, close->begin, close->end, attrs});
        // The scan resumes past the end tag, so a same-named element nested inside one just
        // visited is not visited on its own.
        pos = close->end;
    }
}

}  // namespace

ContentTypeEntries parse_content_types_xml(std::string_view xml) {
    ContentTypeEntries entries;
    XmlReader reader(xml);
    XmlEvent event;
    while (xml_next_event(reader, event)) {
        // Default and Override are matched by local name; an entry lacking either attribute is
        // dropped, and repeats are kept in document order.
        if (!event.is_start_or_empty()) continue;
        const std::string_view local = event.local_name();
        const auto content_type = event.attribute("ContentType");
        if (local == "Default") {
            const auto extension = event.attribute("Extension");
            if (extension && content_type) entries.defaults.emplace_back(*extension, *content_type);
        } else if (local == "Override") {
            const auto part = event.attribute("PartName");
            if (part && content_type) entries.overrides.emplace_back(*part, *content_type);
        }
    }
    return entries;
}

std::vector<std::string> collect_sheet_hyperlinks(std::string_view worksheet_xml, bool keep_relationship_links) {
    std::vector<std::string> links;
    // No hyperlinks container gives no links; the hyperlink offsets that follow are into the
    // container's text, not the whole worksheet.
    const auto container = xml_extract_element(worksheet_xml, "hyperlinks");
    if (!container) return links;
    scan_elements(*container, "hyperlink", [&](const ScannedElement& element) {
        std::vector<XmlAttribute> attributes;
        scan_xml_attributes(element.attributes, attributes);
        // The attributes are looked up as "id", which the header takes to cover r:id; such a link
        // is a relationship link, left out unless asked for.
        if (!keep_relationship_links && find_xml_attribute(attributes, "id") != nullptr) return;
        // The element verbatim, from its '<' through its end tag or '/>'.
        links.emplace_back(container->substr(element.begin, element.end - element.begin));
    });
    return links;
}

std::vector<std::pair<std::string, std::string>> parse_defined_names_xml(std::string_view workbook_xml) {
    std::vector<std::pair<std::string, std::string>> names;
    std::optional<std::string> current;
    std::string buffer;
    XmlReader reader(workbook_xml);
    XmlEvent event;
    while (xml_next_event(reader, event)) {
        switch (event.kind) {
            case XmlEventKind::Start:
                if (event.local_name() == "definedName") {
                    const auto name = event.attribute("name");
                    // A definedName without a name attribute leaves current empty, so its text is
                    // still collected into the buffer but never kept.
                    current = name ? std::optional<std::string>(std::string(*name)) : std::nullopt;
                    buffer.clear();
                }
                break;
            case XmlEventKind::Text:
                // Text events are concatenated, so a formula split over several of them is kept
                // whole.
                if (current) buffer.append(event.text);
                break;
            case XmlEventKind::End:
                if (event.local_name() == "definedName") {
                    if (current) names.emplace_back(std::move(*current), decoded_cell_text(buffer));
                    current.reset();
                }
                break;
            // Empty events, self-closing definedName elements among them, are passed over here.
            case XmlEventKind::Empty: break;
        }
    }
    return names;
}

bool workbook_uses_1904_dates(std::string_view workbook_xml) {
    const auto properties = xml_extract_element(workbook_xml, "workbookPr");
    if (!properties) return false;
    const auto flag = xml_first_element_attr(*properties, "date1904");
    // Only "1" or "true" count; an absent attribute, "0" or "false" all give false.
    return flag == "1" || flag == "true";
}

namespace {

// The relationship id of each sheet element, in order: localSheetId counts them, chartsheets among them.
std::vector<std::string> sheet_relationship_ids(std::string_view workbook_xml) {
    std::vector<std::string> sheet_ids;
    for (const std::string_view sheet : xml_collect_children(workbook_xml, "sheets", "sheet")) {
        // A sheet without an id still takes its place as an empty string, so positions keep
        // matching localSheetId.
        sheet_ids.push_back(xml_first_element_attr(sheet, "id").value_or(""));
    }
    return sheet_ids;
}

}  // namespace

std::vector<std::pair<std::string, DefinedNameElement>> parse_local_defined_names(std::string_view workbook_xml) {
    const std::vector<std::string> sheet_ids = sheet_relationship_ids(workbook_xml);
    std::vector<std::pair<std::string, DefinedNameElement>> names;
    for (DefinedNameElement& element : collect_defined_name_elements(workbook_xml)) {
        const auto local = xml_first_element_attr(element.text, "localSheetId");
        const auto index = local ? parse_xml_u32(*local) : std::nullopt;
        // For example, localSheetId="2" with two sheet elements, a value that does not parse, or a
        // sheet with no id each leave the name out.
        if (!index || *index >= sheet_ids.size() || sheet_ids[*index].empty()) continue;
        names.emplace_back(sheet_ids[*index], std::move(element));
    }
    return names;
}

std::vector<std::pair<std::string, std::optional<std::string>>> parse_defined_name_scopes(std::string_view workbook_xml) {
    const std::vector<std::string> sheet_ids = sheet_relationship_ids(workbook_xml);
    std::vector<std::pair<std::string, std::optional<std::string>>> scopes;
    for (const DefinedNameElement& element : collect_defined_name_elements(workbook_xml)) {
        auto name = xml_first_element_attr(element.text, "name");
        if (!name) continue;
        std::optional<std::string> scope;
        if (const auto local = xml_first_element_attr(element.text, "localSheetId")) {
            const auto index = parse_xml_u32(*local);
            // An index out of range, or one that does not parse, gives an empty scope, unlike the
            // nullopt of a workbook-wide name.
            scope = index && *index < sheet_ids.size() ? sheet_ids[*index] : std::string();
        }
        scopes.emplace_back(std::move(*name), std::move(scope));
    }
    return scopes;
}

std::vector<DefinedNameElement> collect_defined_name_elements(std::string_view workbook_xml) {
    std::vector<DefinedNameElement> elements;
    const auto container = xml_extract_element(workbook_xml, "definedNames");
    if (!container) return elements;
    scan_elements(*container, "definedName", [&](const ScannedElement& element) {
        // The content offsets are taken relative to the element's own start, so they index into
        // the copied element text.
        elements.push_back(DefinedNameElement{std::string(container->substr(element.begin, element.end - element.begin)),
                                              element.content_start - element.begin,
                                              element.content_end - element.begin});
    });
    return elements;
}

std::string defined_name_text(const DefinedNameElement& element) {
    const std::string_view content =
        std::string_view(element.text).substr(element.content_start, element.content_end - element.content_start);
    // The scanned text is the source as written, so entities are unescaped before the _xHHHH_
    // escapes are decoded.
    return decoded_cell_text(unescape_xml_entities(content));
}

std::optional<std::string> ensure_relationships_namespace(std::string_view root_attributes) {
    for (const XmlOwnedAttribute& attribute : parse_xml_attributes(root_attributes)) {
        // Only the first xmlns:r declaration decides: when it binds the relationships namespace
        // the text is returned as given, and any other value gives nothing.
        if (attribute.name != "xmlns:r") continue;
        if (attribute.value == kRelationshipsNamespace) return std::string(root_attributes);
        return std::nullopt;
    }
    std::string out(root_attributes);
    // No xmlns:r at all: the declaration goes at the end, after a space.
    out.append(" xmlns:r=\"").append(kRelationshipsNamespace).append("\"");
    return out;
}

}  // namespace vantrel
