// xml_escape: one pass over the text, copying unchanged stretches whole.
// Must never escape anything beyond the five predefined entities and, in attribute values, tab and line breaks.
#include "xml/xml_escape.h"

namespace vantrel {
namespace {

// The entity of a character that must not stand as itself, or the empty text. In an attribute value a
// reader turns a literal tab, line feed or carriage return into a space, so there they go out as
// character references; in element text they stand as they are.
constexpr std::string_view entity_of(char c, bool in_attribute) {
    switch (c) {
        case '&': return "&amp;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        case '"': return "&quot;";
        case '\'': return "&apos;";
        case '\t': return in_attribute ? "&#9;" : "";
        case '\n': return in_attribute ? "&#10;" : "";
        case '\r': return in_attribute ? "&#13;" : "";
        default: return "";
    }
}

void append_escaped(std::string& out, std::string_view text, bool in_attribute) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::string_view entity = entity_of(text[i], in_attribute);
        if (entity.empty()) continue;
        out.append(text.substr(start, i - start));
        out.append(entity);
        start = i + 1;
    }
    out.append(text.substr(start));
}

}  // namespace

void append_xml_escaped(std::string& out, std::string_view text) { append_escaped(out, text, false); }

void append_xml_attribute_escaped(std::string& out, std::string_view text) { append_escaped(out, text, true); }

bool holds_xml_forbidden_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return true;
        // U+FFFE and U+FFFF are EF BF BE and EF BF BF.
        if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
            return true;
        }
    }
    return false;
}

std::string xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_xml_escaped(out, text);
    return out;
}

}  // namespace vantrel
