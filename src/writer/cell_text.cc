// Escaping of cell and formula texts for SpreadsheetML parts.
// Must never emit a character that XML 1.0 forbids, nor change a text the reader gives back unchanged.
#include "writer/cell_text.h"

#include "xml/xml_escape.h"

namespace vantrel {
namespace {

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

}  // namespace

void append_cell_text(std::string& out, std::string_view text) {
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
        append_xml_escaped(out, text.substr(start, i - start));
        append_escape(out, unit);
        i += skip - 1;
        start = i + 1;
    }
    append_xml_escaped(out, text.substr(start));
}

}  // namespace vantrel
