// Declaring the namespace prefixes that kept source elements use on the roots the writer regenerates.
// Must never declare a prefix twice on one element, nor touch the kept element texts themselves.
#include "writer/namespaces.h"

#include <algorithm>
#include <set>
#include <vector>

#include "xml/raw_xml.h"
#include "xml/xml_escape.h"
#include "xml/xml_reader.h"

namespace vantrel {
namespace {

// A prefix paired with the namespace it is given when the source root's attribute text does not
// declare that prefix.
struct KnownPrefix {
    std::string_view prefix;
    std::string_view uri;
};

// The fallback table for declare_used_prefixes, searched only after the source root; a prefix
// missing here and from the source root stays undeclared.
constexpr KnownPrefix kKnownPrefixes[] = {
    {"r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships"},
    {"mc", "http://schemas.openxmlformats.org/markup-compatibility/2006"},
    {"x", "http://schemas.openxmlformats.org/spreadsheetml/2006/main"},
    {"xdr", "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"},
    {"a", "http://schemas.openxmlformats.org/drawingml/2006/main"},
    {"xm", "http://schemas.microsoft.com/office/excel/2006/main"},
    {"x14", "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"},
    {"x14ac", "http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac"},
    {"x15", "http://schemas.microsoft.com/office/spreadsheetml/2010/11/main"},
    {"x15ac", "http://schemas.microsoft.com/office/spreadsheetml/2010/11/ac"},
    {"x16r2", "http://schemas.microsoft.com/office/spreadsheetml/2015/02/main"},
    {"xr", "http://schemas.microsoft.com/office/spreadsheetml/2014/revision"},
    {"xr2", "http://schemas.microsoft.com/office/spreadsheetml/2015/revision2"},
    {"xr3", "http://schemas.microsoft.com/office/spreadsheetml/2016/revision3"},
    {"xr6", "http://schemas.microsoft.com/office/spreadsheetml/2016/revision6"},
    {"xr10", "http://schemas.microsoft.com/office/spreadsheetml/2016/revision10"},
    {"xcalcf", "http://schemas.microsoft.com/office/spreadsheetml/2018/calcfeatures"},
    {"loext", "urn:org:documentfoundation:names:experimental:office:xmlns:loext:1.0"},
};

// Takes the text before the first colon, or nothing for an unprefixed name. "xmlns:r" gives
// "xmlns", while a bare "xmlns" gives nothing, so a default namespace declaration never counts as
// a prefix.
std::string_view prefix_of(std::string_view name) {
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
}

// The prefixes an attribute text declares ("xmlns:p"), with their namespaces.
std::vector<std::pair<std::string, std::string>> declarations(std::string_view attributes) {
    // Owned attributes are parsed here, so each value can be moved into the result.
    std::vector<std::pair<std::string, std::string>> found;
    for (XmlOwnedAttribute& attribute : parse_xml_attributes(attributes)) {
        if (prefix_of(attribute.name) == "xmlns") {
            // substr(6) drops the six characters of "xmlns:", so "xmlns:r" yields "r".
            found.emplace_back(attribute.name.substr(6), std::move(attribute.value));
        }
    }
    return found;
}

// Prefixes used by the element and attribute names of `text` that the text does not declare itself.
void collect_used_prefixes(std::string_view text, std::set<std::string, std::less<>>& used) {
    // Declarations are gathered over the whole text whatever their scope. A prefix declared on any
    // one element of the text counts as declared for all of it.
    std::set<std::string, std::less<>> local;
    std::set<std::string, std::less<>> seen;
    std::size_t pos = 0;
    // Each search resumes at the end of the previous tag's attributes, so every start tag is
    // visited once, in order.
    while (const auto tag = xml_next_start_tag(text, pos)) {
        pos = tag->attr_end();
        if (const auto prefix = prefix_of(tag->name); !prefix.empty()) seen.emplace(prefix);
        std::vector<XmlAttribute> attributes;
        scan_xml_attributes(text.substr(tag->attr_start(), tag->attr_len), attributes);
        for (const XmlAttribute& attribute : attributes) {
            const std::string_view prefix = prefix_of(attribute.name);
            if (prefix == "xmlns") {
                local.emplace(attribute.name.substr(6));
            } else if (!prefix.empty()) {
                seen.emplace(prefix);
            }
        }
    }
    // The "xml" prefix is bound by XML itself and must not be declared. Only prefixes the text
    // leaves undeclared reach `used`, which gathers them across every kept text.
    for (const std::string& prefix : seen) {
        if (prefix != "xml" && !local.contains(prefix)) used.insert(prefix);
    }
}

// The common start of every Strict URI. It serves both as the test for Strict text and as the
// anchor for each replacement search.
constexpr std::string_view kStrictRoot = "http://purl.oclc.org/ooxml/";

// Full names first: a relationship type whose transitional name is spelt otherwise must match before the
// namespace it extends.
constexpr std::pair<std::string_view, std::string_view> kStrictToTransitional[] = {
    {"http://purl.oclc.org/ooxml/officeDocument/relationships/extendedProperties",
     "http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties"},
    {"http://purl.oclc.org/ooxml/officeDocument/relationships/customProperties",
     "http://schemas.openxmlformats.org/officeDocument/2006/relationships/custom-properties"},
    {"http://purl.oclc.org/ooxml/officeDocument/extendedProperties",
     "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties"},
    {"http://purl.oclc.org/ooxml/officeDocument/customProperties",
     "http://schemas.openxmlformats.org/officeDocument/2006/custom-properties"},
    {"http://purl.oclc.org/ooxml/officeDocument/relationships",
     "http://schemas.openxmlformats.org/officeDocument/2006/relationships"},
    {"http://purl.oclc.org/ooxml/officeDocument/docPropsVTypes",
     "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes"},
    {"http://purl.oclc.org/ooxml/officeDocument/sharedTypes",
     "http://schemas.openxmlformats.org/officeDocument/2006/sharedTypes"},
    {"http://purl.oclc.org/ooxml/officeDocument/customXml",
     "http://schemas.openxmlformats.org/officeDocument/2006/customXml"},
    {"http://purl.oclc.org/ooxml/officeDocument/bibliography",
     "http://schemas.openxmlformats.org/officeDocument/2006/bibliography"},
    {"http://purl.oclc.org/ooxml/officeDocument/math", "http://schemas.openxmlformats.org/officeDocument/2006/math"},
    {"http://purl.oclc.org/ooxml/spreadsheetml/main", "http://schemas.openxmlformats.org/spreadsheetml/2006/main"},
    {"http://purl.oclc.org/ooxml/drawingml/main", "http://schemas.openxmlformats.org/drawingml/2006/main"},
    {"http://purl.oclc.org/ooxml/drawingml/chartDrawing",
     "http://schemas.openxmlformats.org/drawingml/2006/chartDrawing"},
    {"http://purl.oclc.org/ooxml/drawingml/chart", "http://schemas.openxmlformats.org/drawingml/2006/chart"},
    {"http://purl.oclc.org/ooxml/drawingml/spreadsheetDrawing",
     "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"},
    {"http://purl.oclc.org/ooxml/drawingml/picture", "http://schemas.openxmlformats.org/drawingml/2006/picture"},
    {"http://purl.oclc.org/ooxml/drawingml/diagram", "http://schemas.openxmlformats.org/drawingml/2006/diagram"},
    {"http://purl.oclc.org/ooxml/drawingml/lockedCanvas",
     "http://schemas.openxmlformats.org/drawingml/2006/lockedCanvas"},
};

}  // namespace

// Any occurrence counts, whether in an attribute value, element content or elsewhere.
bool uses_strict_namespaces(std::string_view text) { return text.find(kStrictRoot) != std::string_view::npos; }

std::string transitional_namespaces(std::string_view text) {
    // The output is built in pieces. `copied` marks the end of the source text already written
    // out.
    std::string out;
    out.reserve(text.size() + 256);
    std::size_t copied = 0;
    std::size_t at = text.find(kStrictRoot);
    while (at != std::string_view::npos) {
        std::size_t skip = kStrictRoot.size();
        // At each occurrence the table is tried in order and the first entry spelt out there wins.
        // When no entry matches, the occurrence stays as it is and only the root's length is
        // skipped.
        for (const auto& [strict, transitional] : kStrictToTransitional) {
            if (text.compare(at, strict.size(), strict) != 0) continue;
            out += text.substr(copied, at - copied);
            out += transitional;
            copied = at + strict.size();
            skip = strict.size();
            break;
        }
        // The search resumes after the replaced URI, or after the root when nothing matched, so no
        // text is examined twice.
        at = text.find(kStrictRoot, at + skip);
    }
    // This writes the text after the last replacement, or the whole text when nothing matched.
    out += text.substr(copied);
    return out;
}

// The root's attribute text is taken by value and appended to; its existing declarations are never
// touched.
std::string declare_used_prefixes(std::string root_attributes, std::span<const std::string_view> kept,
                                  std::optional<std::string_view> source_root_attributes) {
    std::set<std::string, std::less<>> used;
    for (const std::string_view text : kept) collect_used_prefixes(text, used);
    // With no undeclared prefix in any kept text, neither root is parsed.
    if (used.empty()) return root_attributes;
    std::set<std::string, std::less<>> declared;
    // Prefixes the regenerated root already declares are skipped below, which keeps any prefix
    // from being declared twice on the root.
    for (auto& [prefix, uri] : declarations(root_attributes)) declared.insert(prefix);
    // The source root is parsed once for all prefixes; a missing source gives an empty list.
    const auto source = source_root_attributes ? declarations(*source_root_attributes)
                                               : std::vector<std::pair<std::string, std::string>>{};
    // `used` is an ordered set, so the appended declarations come out sorted by prefix and the
    // result is the same on every save.
    for (const std::string& prefix : used) {
        if (declared.contains(prefix)) continue;
        std::optional<std::string_view> uri;
        // The loop does not break, so when the source declares a prefix more than once, its last
        // declaration supplies the namespace.
        for (const auto& [name, value] : source) {
            if (name == prefix) uri = value;
        }
        // The known table is consulted only when the source root gave no namespace for the prefix.
        for (const KnownPrefix& known : kKnownPrefixes) {
            if (!uri && known.prefix == prefix) uri = known.uri;
        }
        if (!uri) continue;
        root_attributes += " xmlns:";
        root_attributes += prefix;
        root_attributes += "=\"";
        // The namespace is escaped because it becomes a quoted attribute value; the prefix comes
        // from a name and is written as it is.
        append_xml_escaped(root_attributes, *uri);
        root_attributes += '"';
    }
    return root_attributes;
}

}  // namespace vantrel
