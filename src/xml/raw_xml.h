// Finding, reading, cutting out and rewriting elements and attributes of XML held as plain text.
// No tree and no failure: a lookup that finds nothing gives nothing, an empty list or the unchanged text.
// Comments, processing instructions, declarations and CDATA sections are stepped over whole: text inside
// them is never taken for a tag.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// A start tag found by xml_next_start_tag. Offsets are bytes into the scanned text; `name` views it.
// The attribute text starts at attr_start() and runs attr_len bytes, up to (not including) the closing '>',
// keeping its leading white space and, in a self-closing tag, the final '/'.
struct StartTagScan {
    std::size_t tag_start = 0;
    std::size_t attr_len = 0;
    std::string_view name;

    std::size_t attr_start() const { return tag_start + 1 + name.size(); }
    std::size_t attr_end() const { return attr_start() + attr_len; }  // the '>' or the end of the text
};

// The first start tag at or after `from`, which lies outside any markup and is at most the size.
std::optional<StartTagScan> xml_next_start_tag(std::string_view xml, std::size_t from);

// Just past the markup whose '<' is at `lt` and is followed by '!', '?' or '/': a comment, a CDATA
// section, a processing instruction (the XML declaration too), a declaration or an end tag; the end of
// the text when it is not closed.
std::size_t xml_skip_markup(std::string_view xml, std::size_t lt);

// The end tag "</name>" (white space allowed before its '>') closing an element whose content starts at
// `from`, past nested elements of the same name and anything xml_skip_markup steps over.
struct EndTagScan {
    std::size_t begin = 0;  // its '<'
    std::size_t end = 0;    // just past its '>'
};
std::optional<EndTagScan> xml_find_end_tag(std::string_view xml, std::string_view name, std::size_t from);

// Attribute readers of the text's first start tag (full or local name, first match).
std::optional<std::string> xml_first_element_attr(std::string_view xml, std::string_view attribute);
std::uint32_t xml_first_element_attr_u32(std::string_view xml, std::string_view attribute);  // 0 when missing/invalid
std::optional<std::uint32_t> xml_first_element_id(std::string_view xml);
bool xml_first_tag_has_id_attr(std::string_view xml);
// The first start tag's attribute text, trimmed and without a final '/', when its local name is `local_name`.
std::optional<std::string> xml_root_attributes_if_named(std::string_view xml, std::string_view local_name);

// Element texts are views into `xml`: from the '<' through the '>' of a self-closing tag, or through the end
// tag of the same full name that closes it (xml_find_end_tag).
std::optional<std::string_view> xml_extract_element(std::string_view xml, std::string_view local_name);
std::vector<std::string_view> xml_collect_children(std::string_view xml, std::string_view container,
                                                   std::string_view child);
std::vector<std::string_view> xml_collect_elements(std::string_view xml, std::string_view local_name);

// Editing: new texts; element texts given are inserted unchanged.
std::string xml_append_to_root(std::string_view xml, std::string_view content);
std::string xml_upsert_child_ordered(std::string_view xml, std::string_view local_name,
                                     std::span<const std::string_view> order,
                                     std::optional<std::string_view> new_element);
std::string xml_replace_or_append_child(std::string_view xml, std::string_view local_name,
                                        std::optional<std::string_view> new_element);
// The first element of that local name below the root given `text` (plain, escaped here) as its whole content,
// its tag and attributes kept; a self-closing one is opened. The text unchanged when there is none.
std::string xml_set_child_text(std::string_view xml, std::string_view local_name, std::string_view text);
// Rewrites the root start tag with the attribute (plain text value, escaped here) standing last; the text
// around the tag is kept.
std::string xml_set_root_attribute(std::string_view xml, std::string_view name, std::string_view value);

}  // namespace vantrel
