// Assembling start tags for the writers: attribute values always pass through the escaping rule, and
// a kept tag's other attributes keep their order.
#include "xml/start_tags.h"

#include "xml/raw_xml.h"
#include "xml/xml_escape.h"
#include "xml/xml_text.h"

namespace vantrel {

void append_xml_attribute(std::string& out, std::string_view name, std::string_view value) {
    out.append(" ").append(name).append("=\"");
    append_xml_attribute_escaped(out, value);
    out.append("\"");
}

std::string xml_kept_start_tag(std::optional<std::string_view> kept, std::string_view element, std::string_view name,
                               std::string_view value) {
    std::string start = "<";
    start.append(element);
    std::string_view attributes;
    if (kept && kept->starts_with(start)) {
        const auto tag = xml_next_start_tag(*kept, 0);
        if (tag && tag->name == element && tag->attr_end() < kept->size()) {
            attributes = xml_trim_end(kept->substr(tag->attr_start(), tag->attr_len));
            if (attributes.ends_with('/')) attributes = xml_trim_end(attributes.substr(0, attributes.size() - 1));
        }
    }
    start.append(attributes).append("/>");
    start = xml_set_root_attribute(start, name, value);
    std::string_view trimmed = xml_trim_end(start);
    if (trimmed.ends_with("/>")) trimmed.remove_suffix(2);
    return std::string(trimmed);
}

}  // namespace vantrel
