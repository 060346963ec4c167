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

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "_xHHHH_" at position i, as the reader decodes it.
bool starts_escape_pattern(std::string_view text, std::size_t i) {
    return i + 7 <= text.size() && text[i] == '_' && text[i + 1] == 'x' && is_hex(text[i + 2]) &&
           is_hex(text[i + 3]) && is_hex(text[i + 4]) && is_hex(text[i + 5]) && text[i + 6] == '_';
}

void append_escape(std::string& out, unsigned unit) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += "_x";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
    out += '_';
}

// The noncharacters U+FFFE and U+FFFF (EF BF BE, EF BF BF), which XML forbids.
bool is_xml_noncharacter(std::string_view text, std::size_t i) {
    return i + 3 <= text.size() && static_cast<unsigned char>(text[i]) == 0xEF &&
           static_cast<unsigned char>(text[i + 1]) == 0xBF &&
           (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE;
}

void append_ooxml(std::string& out, std::string_view text, bool in_attribute) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t skip = 0;
        unsigned unit = 0;
        if (c < 0x20 && c != '\t' && c != '\n') {
            unit = c;
            skip = 1;
        } else if (c == 0xEF && is_xml_noncharacter(text, i)) {
            unit = 0xFFFE | (static_cast<unsigned char>(text[i + 2]) & 1);
            skip = 3;
        } else if (c == '_' && starts_escape_pattern(text, i)) {
            unit = '_';
            skip = 1;
        } else {
            continue;
        }
        append_escaped(out, text.substr(start, i - start), in_attribute);
        append_escape(out, unit);
        i += skip - 1;
        start = i + 1;
    }
    append_escaped(out, text.substr(start), in_attribute);
}

}  // namespace

void append_ooxml_text(std::string& out, std::string_view text) { append_ooxml(out, text, false); }

void append_ooxml_attribute(std::string& out, std::string_view text) { append_ooxml(out, text, true); }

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
