// Raw-XML scanning and editing: start-tag scans, element extraction and collection, root and child edits.
// Pure text functions; they never validate the XML and never fail.
#include "xml/raw_xml.h"

#include <algorithm>

#include "xml/xml_escape.h"
#include "xml/xml_reader.h"
#include "xml/xml_text.h"

namespace vantrel {
namespace {

// A tag name ends at white space, '/' or '>', so "<a/>" gives the name "a" and "<b x='1'>" gives
// "b".
bool ends_tag_name(char c) { return is_ascii_xml_space(c) || c == '/' || c == '>'; }

// The start tag whose '<' is at `lt`.
StartTagScan start_tag_at(std::string_view xml, std::size_t lt) {
    std::size_t name_end = lt + 1;
    while (name_end < xml.size() && !ends_tag_name(xml[name_end])) ++name_end;
    // After the name, the scan looks for the first '>' outside a quoted value, so a '>' inside
    // x="a>b" does not end the tag. When no such '>' exists, i stops at the text's size, and
    // is_closed later reads that as an unclosed tag.
    std::size_t i = name_end;
    char quote = 0;
    for (; i < xml.size(); ++i) {
        const char c = xml[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '>') {
            break;
        } else if (c == '"' || c == '\'') {
            quote = c;
        }
    }
    // attr_len is i - name_end, so attr_start() equals name_end. For "<a x='1'>" at offset 0:
    // name_end is 2, i is 8 and attr_len is 6, giving the attribute text " x='1'".
    return StartTagScan{lt, i - name_end, xml.substr(lt + 1, name_end - lt - 1)};
}

std::string_view attr_text(std::string_view xml, const StartTagScan& tag) {
    return xml.substr(tag.attr_start(), tag.attr_len);
}

// Where scanning goes on after a start tag: past its '>', or at the end of the text.
std::size_t after_start_tag(std::string_view xml, const StartTagScan& tag) {
    // In an unclosed tag attr_end() is the text's size, so the +1 would run one past it; the min
    // holds the resume point at the end.
    return std::min(tag.attr_end() + 1, xml.size());
}

// Whether the tag has its closing '>' before the end of the text.
bool is_closed(std::string_view xml, const StartTagScan& tag) { return tag.attr_end() < xml.size(); }

// Trailing white space is ignored, so the attribute text " / " of "<a / >" counts as self-closing.
bool is_self_closing(std::string_view attrs) {
    const std::string_view trimmed = xml_trim_end(attrs);
    return !trimmed.empty() && trimmed.back() == '/';
}

// The attribute text without trailing white space and one final '/' when the trimmed text ends with one.
std::string_view attrs_without_slash(std::string_view attrs) {
    const std::string_view trimmed = xml_trim_end(attrs);
    // Without a final '/', the text comes back untrimmed, so its leading and trailing white space
    // stay.
    if (!trimmed.empty() && trimmed.back() == '/') return trimmed.substr(0, trimmed.size() - 1);
    return attrs;
}

// Gives nothing when find_xml_attribute finds no match in the scanned list; otherwise gives the
// first match's value, passed through unescape_xml_entities.
std::optional<std::string> first_matching_value(std::string_view attrs, std::string_view wanted) {
    std::vector<XmlAttribute> list;
    scan_xml_attributes(attrs, list);
    const XmlAttribute* a = find_xml_attribute(list, wanted);
    if (a == nullptr) return std::nullopt;
    return unescape_xml_entities(a->value);
}

// The element starting at a start tag: its text span [begin, end), or nothing when it is not closed.
struct ElementSpan {
    std::size_t begin;
    std::size_t end;
};

// A self-closing tag is its own element, ending just past its '>'. Otherwise the span runs through
// the end tag that xml_find_end_tag finds from just after the start tag, past nested elements of
// the same name. An unclosed start tag or a missing end tag gives nothing.
std::optional<ElementSpan> element_at(std::string_view xml, const StartTagScan& tag) {
    if (!is_closed(xml, tag)) return std::nullopt;
    const std::size_t after_tag = tag.attr_end() + 1;
    if (is_self_closing(attr_text(xml, tag))) return ElementSpan{tag.tag_start, after_tag};
    const auto close = xml_find_end_tag(xml, tag.name, after_tag);
    if (!close) return std::nullopt;
    return ElementSpan{tag.tag_start, close->end};
}

// The offset of `part`, a view into `xml`.
std::size_t offset_in(std::string_view xml, std::string_view part) { return static_cast<std::size_t>(part.data() - xml.data()); }

// The text with `part`, a view into it, replaced.
std::string replace_part(std::string_view xml, std::string_view part, std::string_view new_text) {
    // offset_in subtracts pointers, so `part` must view this same buffer; the text is copied and
    // only the copy is spliced.
    std::string out(xml);
    out.replace(offset_in(xml, part), part.size(), new_text);
    return out;
}

}  // namespace

// Each closer is searched for only after its own opener, so "<!---->" ends at offset 7, while
// "<!-->" has no "-->" after offset 4 and runs to the end of the text.
std::size_t xml_skip_markup(std::string_view xml, std::size_t lt) {
    const std::string_view rest = xml.substr(lt);
    // `from` is relative to lt; a missing closer gives the text's size.
    const auto past = [&](std::string_view close, std::size_t from) {
        const std::size_t at = xml.find(close, lt + from);
        return at == std::string_view::npos ? xml.size() : at + close.size();
    };
    if (rest.starts_with("<!--")) return past("-->", 4);
    if (rest.starts_with("<![CDATA[")) return past("]]>", 9);
    if (rest.starts_with("<?")) return past("?>", 2);
    // An end tag ends at its first '>'; quotes are not tracked here.
    if (rest.starts_with("</")) {
        const std::size_t close = xml.find('>', lt + 2);
        return close == std::string_view::npos ? xml.size() : close + 1;
    }
    // A declaration such as <!DOCTYPE ...>: its internal subset in brackets and its quoted texts may hold '>'.
    char quote = 0;
    int depth = 0;
    // The scan starts past "<!". Brackets raise the depth so that a '>' inside an internal subset
    // does not end the declaration, and quoted texts are stepped over whole.
    for (std::size_t i = lt + 2; i < xml.size(); ++i) {
        const char c = xml[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '<' && xml.substr(i).starts_with("<!--")) {
            // i - lt + 4 turns the absolute position into the lambda's offset from lt past "<!--".
            // The -1 offsets the loop's ++i, so scanning resumes just after "-->".
            i = past("-->", i - lt + 4) - 1;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']') {
            // A stray ']' never takes the depth below zero, so a later '>' at depth 0 still closes
            // the declaration.
            depth = std::max(depth - 1, 0);
        } else if (c == '>' && depth == 0) {
            return i + 1;
        }
    }
    return xml.size();
}

// Comments, CDATA sections, instructions, declarations and end tags are skipped. A '<' that is the
// last byte, or a '<' followed by white space, comes back as a start tag with an empty name.
std::optional<StartTagScan> xml_next_start_tag(std::string_view xml, std::size_t from) {
    std::size_t pos = from;
    while (true) {
        const std::size_t lt = xml.find('<', pos);
        if (lt == std::string_view::npos) return std::nullopt;
        if (lt + 1 < xml.size()) {
            const char next = xml[lt + 1];
            if (next == '!' || next == '/' || next == '?') {
                pos = xml_skip_markup(xml, lt);
                continue;
            }
        }
        return start_tag_at(xml, lt);
    }
}

// depth counts open elements of the same full name that are not self-closing. Only when the depth
// is 0 does a matching end tag close the element sought.
std::optional<EndTagScan> xml_find_end_tag(std::string_view xml, std::string_view name, std::size_t from) {
    std::size_t depth = 0;
    std::size_t pos = from;
    while (true) {
        const std::size_t lt = xml.find('<', pos);
        if (lt == std::string_view::npos || lt + 1 >= xml.size()) return std::nullopt;
        const char next = xml[lt + 1];
        if (next == '/') {
            pos = xml_skip_markup(xml, lt);
            // An end tag whose '>' never comes ends the search with nothing.
            if (pos == xml.size() && xml.back() != '>') return std::nullopt;
            const std::string_view inside = xml.substr(lt + 2, pos - 1 - (lt + 2));
            // The name must be followed only by white space, so "</ab>" is not taken as the end
            // tag of "a".
            if (!inside.starts_with(name) || !xml_trim(inside.substr(name.size())).empty()) continue;
            if (depth == 0) return EndTagScan{lt, pos};
            --depth;
        } else if (next == '!' || next == '?') {
            pos = xml_skip_markup(xml, lt);
        } else {
            const StartTagScan tag = start_tag_at(xml, lt);
            // A start tag of another name, or a self-closing one, is only stepped over. An
            // unclosed start tag moves pos to the end of the text, and the search then gives
            // nothing.
            if (tag.name == name && !is_self_closing(attr_text(xml, tag))) ++depth;
            pos = std::min(tag.attr_end() + 1, xml.size());
        }
    }
}

std::optional<std::string> xml_first_element_attr(std::string_view xml, std::string_view attribute) {
    const auto tag = xml_next_start_tag(xml, 0);
    if (!tag) return std::nullopt;
    return first_matching_value(attrs_without_slash(attr_text(xml, *tag)), attribute);
}

// Gives 0 both for a missing attribute and for a value parse_xml_u32 rejects, so callers cannot
// tell these cases from a stored 0.
std::uint32_t xml_first_element_attr_u32(std::string_view xml, std::string_view attribute) {
    const auto value = xml_first_element_attr(xml, attribute);
    if (!value) return 0;
    return parse_xml_u32(*value).value_or(0);
}

std::optional<std::uint32_t> xml_first_element_id(std::string_view xml) {
    const auto value = xml_first_element_attr(xml, "id");
    if (!value) return std::nullopt;
    return parse_xml_u32(*value);
}

// Unlike the readers above, this one scans the attribute text with a self-closing tag's final '/'
// still in it.
bool xml_first_tag_has_id_attr(std::string_view xml) {
    const auto tag = xml_next_start_tag(xml, 0);
    if (!tag) return false;
    std::vector<XmlAttribute> list;
    scan_xml_attributes(attr_text(xml, *tag), list);
    return find_xml_attribute(list, "id") != nullptr;
}

// Gives nothing also when the root has no attributes. For example, "<r/>" gives nothing, and "<r
// a='1' />" gives "a='1'".
std::optional<std::string> xml_root_attributes_if_named(std::string_view xml, std::string_view local_name) {
    const auto tag = xml_next_start_tag(xml, 0);
    if (!tag || xml_local_name(tag->name) != local_name) return std::nullopt;
    std::string_view attrs = xml_trim(attr_text(xml, *tag));
    // The trim after dropping the '/' removes white space that stood before it.
    if (!attrs.empty() && attrs.back() == '/') attrs = xml_trim_end(attrs.substr(0, attrs.size() - 1));
    if (attrs.empty()) return std::nullopt;
    return std::string(attrs);
}

// Gives the first matching element in document order, at any depth. A tag of another name is
// stepped over by its start tag only, so the search goes into its content. A match that is not
// closed ends the search with nothing; later elements of that name are not tried.
std::optional<std::string_view> xml_extract_element(std::string_view xml, std::string_view local_name) {
    std::size_t pos = 0;
    while (const auto tag = xml_next_start_tag(xml, pos)) {
        if (xml_local_name(tag->name) != local_name) {
            pos = after_start_tag(xml, *tag);
            continue;
        }
        const auto span = element_at(xml, *tag);
        if (!span) return std::nullopt;
        return xml.substr(span->begin, span->end - span->begin);
    }
    return std::nullopt;
}

// After each match the scan resumes past that match's end, so nested elements of the same name
// inside a match are not collected on their own.
std::vector<std::string_view> xml_collect_elements(std::string_view xml, std::string_view local_name) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    while (const auto tag = xml_next_start_tag(xml, pos)) {
        if (xml_local_name(tag->name) != local_name) {
            pos = after_start_tag(xml, *tag);
            continue;
        }
        const auto span = element_at(xml, *tag);
        // The first unclosed match ends the scan; the elements found before it are kept.
        if (!span) break;
        out.push_back(xml.substr(span->begin, span->end - span->begin));
        pos = span->end;
    }
    return out;
}

// The children are sought only inside the first container, at any depth within it; when there is
// no container, the list is empty.
std::vector<std::string_view> xml_collect_children(std::string_view xml, std::string_view container,
                                                   std::string_view child) {
    const auto inside = xml_extract_element(xml, container);
    if (!inside) return {};
    return xml_collect_elements(*inside, child);
}

// A self-closing root is opened: "<r a='1'/>" becomes "<r a='1'>" + content + "</r>", and the text
// after the root is kept. A root that is not closed leaves the text unchanged.
std::string xml_append_to_root(std::string_view xml, std::string_view content) {
    const auto tag = xml_next_start_tag(xml, 0);
    if (!tag) return std::string(xml);
    const std::string_view attrs = attr_text(xml, *tag);
    if (is_self_closing(attrs)) {
        if (!is_closed(xml, *tag)) return std::string(xml);
        const std::string_view kept = xml_trim_end(attrs);
        std::string out(xml.substr(0, tag->tag_start));
        out.append("<").append(tag->name).append(kept.substr(0, kept.size() - 1)).append(">");
        out.append(content).append("</").append(tag->name).append(">");
        out.append(xml.substr(tag->attr_end() + 1));
        return out;
    }
    const auto span = element_at(xml, *tag);
    if (!span) return std::string(xml);
    std::string out(xml);
    // rfind from span->end - 1 finds the '<' of the root's end tag, so the content becomes the
    // root's last content.
    out.insert(xml.rfind('<', span->end - 1), content);
    return out;
}

// Without a new element, the first existing one is cut out. An existing one is replaced in place.
// Otherwise the new element goes right before the first element present that `order` lists after
// local_name, and is appended to the root when there is none. For example, with order {a, b, c}
// and only c present, b is put just before c.
std::string xml_upsert_child_ordered(std::string_view xml, std::string_view local_name,
                                     std::span<const std::string_view> order,
                                     std::optional<std::string_view> new_element) {
    const auto existing = xml_extract_element(xml, local_name);
    if (!new_element) {
        if (!existing) return std::string(xml);
        return replace_part(xml, *existing, "");
    }
    if (existing) return replace_part(xml, *existing, *new_element);
    const auto at = std::find(order.begin(), order.end(), local_name);
    if (at != order.end()) {
        // Each later name is looked up anywhere in the text, not only among the root's children.
        for (auto later = at + 1; later != order.end(); ++later) {
            const auto follower = xml_extract_element(xml, *later);
            if (!follower) continue;
            std::string replacement(*new_element);
            replacement.append(*follower);
            return replace_part(xml, *follower, replacement);
        }
    }
    return xml_append_to_root(xml, *new_element);
}

std::string xml_replace_or_append_child(std::string_view xml, std::string_view local_name,
                                        std::optional<std::string_view> new_element) {
    // With an empty order, a missing element is always appended at the end of the root.
    return xml_upsert_child_ordered(xml, local_name, {}, new_element);
}

// The content of the matched element is replaced whole, and its end tag is written with the start
// tag's name. A self-closing "<v/>" becomes "<v>text</v>". A match that is not closed leaves the
// text unchanged.
std::string xml_set_child_text(std::string_view xml, std::string_view local_name, std::string_view text) {
    const auto root = xml_next_start_tag(xml, 0);
    if (!root) return std::string(xml);
    // The search starts after the root's start tag, so the root never matches, even when it has
    // the local name sought.
    std::size_t pos = after_start_tag(xml, *root);
    while (const auto tag = xml_next_start_tag(xml, pos)) {
        pos = after_start_tag(xml, *tag);
        if (xml_local_name(tag->name) != local_name) continue;
        const auto span = element_at(xml, *tag);
        if (!span) break;
        std::string out(xml.substr(0, tag->tag_start));
        out.append("<").append(tag->name).append(attrs_without_slash(attr_text(xml, *tag))).append(">");
        append_xml_escaped(out, text);
        out.append("</").append(tag->name).append(">");
        out.append(xml.substr(span->end));
        return out;
    }
    return std::string(xml);
}

// Every kept attribute is rewritten as name="value" in double quotes, its value passed through
// unescape_xml_entities and append_xml_attribute_escaped. White space between the attributes is
// lost. For example, setting a to 3 in "<r b='1' a='2'>" gives "<r b=\"1\" a=\"3\">".
std::string xml_set_root_attribute(std::string_view xml, std::string_view name, std::string_view value) {
    const auto tag = xml_next_start_tag(xml, 0);
    if (!tag) return std::string(xml);
    std::string_view attrs = attr_text(xml, *tag);
    const bool self_closing = is_self_closing(attrs);
    if (self_closing) attrs = attrs_without_slash(attrs);
    std::vector<XmlAttribute> list;
    scan_xml_attributes(attrs, list);
    std::string out(xml.substr(0, tag->tag_start));
    out.append("<").append(tag->name);
    for (const XmlAttribute& a : list) {
        // A kept attribute is dropped when its full name equals `name`, and also when its local
        // name, as xml_local_name gives it, equals `name`.
        if (a.name == name || xml_local_name(a.name) == name) continue;
        out.append(" ").append(a.name).append("=\"");
        append_xml_attribute_escaped(out, unescape_xml_entities(a.value));
        out.append("\"");
    }
    out.append(" ").append(name).append("=\"");
    append_xml_attribute_escaped(out, value);
    out.append("\"");
    if (self_closing) return out.append("/>").append(xml.substr(std::min(tag->attr_end() + 1, xml.size())));
    // The tail starts at the tag's '>', so white space before that '>' is dropped too.
    out.append(xml.substr(tag->attr_end()));
    return out;
}

}  // namespace vantrel
