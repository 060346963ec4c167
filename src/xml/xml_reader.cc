// The XML pull reader, the attribute-list rule and the entity unescaper.
// One forward scan over the caller's text; nothing here may fail, throw or copy the input as a whole.
#include "xml/xml_reader.h"

#include <algorithm>
#include <cstring>

#include "types/unicode.h"
#include "xml/raw_xml.h"
#include "xml/xml_text.h"

namespace vantrel {
namespace detail {

// Decodes only the first code point and returns its byte length when is_white_space holds for it,
// else 0, so a caller can strip one leading character of any encoded length.
std::size_t leading_unicode_space(std::string_view text) {
    std::size_t next = 0;
    const char32_t c = next_code_point(text, next);
    return is_white_space(c) ? next : 0;
}

// Steps back from the last byte over UTF-8 continuation bytes, but no further than four bytes from
// the end, since no UTF-8 character is longer. The decode must then end exactly at the text's end.
// For example, with 'a' E3 80 80 (size 4), begin moves from 3 to 1, decoding ends at 4, and 3 is
// returned if that code point is white space.
std::size_t trailing_unicode_space(std::string_view text) {
    std::size_t begin = text.size() - 1;
    const std::size_t floor = text.size() >= 4 ? text.size() - 4 : 0;
    while (begin > floor && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
    std::size_t next = begin;
    const char32_t c = next_code_point(text, next);
    return next == text.size() && is_white_space(c) ? text.size() - begin : 0;
}

}  // namespace detail

// Refuses lead bytes 80–BF and F8–FF, short or broken sequences, overlong forms, surrogates and
// values past U+10FFFF. For example, C0 80 decodes to 0, which is below the minimum 0x80, so it is
// refused.
bool is_valid_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        // Eight ASCII bytes at a time: the common case of markup.
        if (end - p >= 8) {
            std::uint64_t block;
            // memcpy reads the eight bytes without an aligned load; the high-bit mask tests every
            // byte whatever the byte order.
            std::memcpy(&block, p, 8);
            if ((block & 0x8080808080808080ULL) == 0) {
                p += 8;
                continue;
            }
        }
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra;
        char32_t min;
        char32_t value;
        if ((c & 0xE0) == 0xC0) {
            extra = 1, min = 0x80, value = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, min = 0x800, value = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, min = 0x10000, value = c & 0x07;
        } else {
            return false;
        }
        // A lead byte needs `extra` bytes after it. For example, E2 82 at the very end leaves end
        // - p == 2 == extra and is refused.
        if (end - p <= extra) return false;
        for (int k = 1; k <= extra; ++k) {
            if ((p[k] & 0xC0) != 0x80) return false;
            value = (value << 6) | (p[k] & 0x3F);
        }
        if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        p += extra + 1;
    }
    return true;
}

namespace {

// Digits of a character reference: one optional '+', then at least one digit, all within 32 bits.
std::optional<std::uint32_t> parse_reference_number(std::string_view digits, unsigned base) {
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        unsigned d;
        if (c >= '0' && c <= '9') {
            d = static_cast<unsigned>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            d = static_cast<unsigned>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            d = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        if (d >= base) return std::nullopt;
        value = value * base + d;
        if (value > 0xFFFFFFFFULL) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// Appends the character an entity name stands for; false when the name is no valid reference.
bool append_entity(std::string& out, std::string_view name) {
    if (name == "lt") return out += '<', true;
    if (name == "gt") return out += '>', true;
    if (name == "amp") return out += '&', true;
    if (name == "quot") return out += '"', true;
    if (name == "apos") return out += '\'', true;
    if (name.empty() || name.front() != '#') return false;
    name.remove_prefix(1);
    unsigned base = 10;
    if (!name.empty() && (name.front() == 'x' || name.front() == 'X')) {
        base = 16;
        name.remove_prefix(1);
    }
    const auto code = parse_reference_number(name, base);
    if (!code || *code > 0x10FFFF || (*code >= 0xD800 && *code <= 0xDFFF)) return false;
    append_utf8(out, static_cast<char32_t>(*code));
    return true;
}

bool has_ampersand(std::string_view text) { return std::memchr(text.data(), '&', text.size()) != nullptr; }

// The text with XML's line-end normalisation: CR LF and a lone CR become LF. A CR written as &#13; is
// expanded later and stays.
void append_normalized_line_ends(std::string& out, std::string_view raw) {
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\r') {
            out += raw[i];
            continue;
        }
        out += '\n';
        if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    }
}

// The unescaped (or, for CDATA, only line-end normalised) form of a text: the text itself when there is
// nothing to change, else a copy in the reader's scratch.
std::string_view unescaped_view(XmlReader& reader, std::string_view raw, bool unescape = true) {
    if (raw.empty()) return raw;
    bool has_cr = false;
    bool has_amp = false;
    if (raw.size() <= 32) {
        // Most texts and values are this short, shorter than what a call of memchr pays off for.
        for (const char c : raw) {
            has_cr |= c == '\r';
            has_amp |= c == '&';
        }
    } else {
        has_cr = std::memchr(raw.data(), '\r', raw.size()) != nullptr;
        has_amp = has_ampersand(raw);
    }
    if (!has_cr && !(unescape && has_amp)) return raw;
    // A new buffer is added only when every existing one is taken; otherwise one is reused after
    // clear().
    if (reader.unescaped_used == reader.unescaped.size()) reader.unescaped.emplace_back();
    std::string& buffer = reader.unescaped[reader.unescaped_used++];
    buffer.clear();
    if (!has_cr) {
        append_unescaped_xml(buffer, raw);
        return buffer;
    }
    if (!unescape) {
        append_normalized_line_ends(buffer, raw);
        return buffer;
    }
    // Line ends are normalised before unescaping, so a CR that comes from a reference is not
    // turned into LF.
    std::string normalized;
    append_normalized_line_ends(normalized, raw);
    append_unescaped_xml(buffer, normalized);
    return buffer;
}

// Returns the size instead of npos, so callers can take substr(i, pos - i) and test `pos == size`
// for "not found" the same way.
std::size_t find_or_end(std::string_view text, char c, std::size_t from) {
    if (from >= text.size()) return text.size();
    const void* hit = std::memchr(text.data() + from, c, text.size() - from);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : text.size();
}

// Position of the first '>' outside a quoted stretch, from `from` on; the text's size when there is none.
std::size_t find_tag_end(std::string_view text, std::size_t from) {
    char quote = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '>') {
            return i;
        } else if (c == '"' || c == '\'') {
            quote = c;
        }
    }
    return text.size();
}

// Moves the cursor past position `pos` (a terminator) or to the end when `pos` is the size.
void consume_through(std::string_view& cursor, std::size_t pos, std::size_t terminator_length) {
    // When no terminator was found, the whole rest is consumed, so the cursor is never left
    // pointing at an unfinished construct.
    cursor.remove_prefix(pos >= cursor.size() ? cursor.size() : pos + terminator_length);
}

}  // namespace

// A reference is taken only when a ';' lies within the 12 bytes after '&' and the name is known.
// Otherwise the '&' is copied as it stands and the scan resumes at the next byte. For example,
// "AT&T" comes out unchanged.
void append_unescaped_xml(std::string& out, std::string_view text) {
    std::size_t i = 0;
    while (true) {
        const std::size_t amp = find_or_end(text, '&', i);
        out.append(text.substr(i, amp - i));
        if (amp == text.size()) return;
        const std::string_view window = text.substr(amp + 1, 12);
        const std::size_t semi = window.find(';');
        if (semi != std::string_view::npos && semi != 0 && append_entity(out, window.substr(0, semi))) {
            // Skips past '&', the name and ';'. For "&lt;", amp is 0 and semi is 2, so i becomes
            // 4.
            i = amp + semi + 2;
        } else {
            out += '&';
            i = amp + 1;
        }
    }
}

std::string unescape_xml_entities(std::string_view text) {
    std::string out;
    // Without an ampersand, nothing needs decoding and the text is returned as a plain copy.
    if (!has_ampersand(text)) return std::string(text);
    out.reserve(text.size());
    append_unescaped_xml(out, text);
    return out;
}

// Lenient scan: it stops at the first piece that lacks '=', a name or an opening quote, and keeps
// the pairs found before it. An unclosed value runs to the end. Values stay raw, with entities not
// yet expanded.
void scan_xml_attributes(std::string_view text, std::vector<XmlAttribute>& out) {
    while (true) {
        text = xml_trim_start(text);
        if (text.empty()) return;
        const std::size_t eq = text.find('=');
        if (eq == std::string_view::npos) return;
        const std::string_view name = xml_trim(text.substr(0, eq));
        if (name.empty()) return;
        text = xml_trim_start(text.substr(eq + 1));
        if (text.empty()) return;
        const char quote = text.front();
        if (quote != '"' && quote != '\'') return;
        const std::size_t close = find_or_end(text, quote, 1);
        out.push_back({name, text.substr(1, close - 1)});
        text.remove_prefix(close == text.size() ? text.size() : close + 1);
    }
}

// Produces owned pairs with entities expanded. Unlike the reader's attributes, CRs are not
// normalised here.
std::vector<XmlOwnedAttribute> parse_xml_attributes(std::string_view text) {
    std::vector<XmlAttribute> raw;
    scan_xml_attributes(text, raw);
    std::vector<XmlOwnedAttribute> out;
    out.reserve(raw.size());
    for (const XmlAttribute& a : raw) out.push_back({std::string(a.name), unescape_xml_entities(a.value)});
    return out;
}

const XmlAttribute* find_xml_attribute(std::span<const XmlAttribute> attributes, std::string_view wanted) {
    for (const XmlAttribute& a : attributes) {
        if (xml_attribute_matches(a.name, wanted)) return &a;
    }
    return nullptr;
}

std::optional<std::string_view> xml_attribute_value(std::span<const XmlAttribute> attributes,
                                                    std::string_view wanted) {
    const XmlAttribute* a = find_xml_attribute(attributes, wanted);
    if (a == nullptr) return std::nullopt;
    return a->value;
}

bool xml_attr_is_true(std::span<const XmlAttribute> attributes, std::string_view wanted) {
    const XmlAttribute* a = find_xml_attribute(attributes, wanted);
    // Only "true", "TRUE" and "1" count as true, and a missing attribute counts as false.
    return a != nullptr && (a->value == "true" || a->value == "TRUE" || a->value == "1");
}

bool xml_next_event(XmlReader& reader, XmlEvent& event) {
    // Clears the per-event state first. Views into scratch buffers and attributes from the
    // previous event become invalid from this point.
    reader.unescaped_used = 0;
    reader.attributes.clear();
    reader.starved = false;
    std::string_view& s = reader.cursor;
    event.name = {};
    event.text = {};
    event.attributes = {};
    // An event that reaches the end of a text still growing waits, left whole under the cursor.
    const bool more = reader.more;
    // Marks the stop as a wait for more text rather than the end. Every call to it comes before
    // the cursor moves, so the unfinished event stays whole under the cursor.
    const auto starve = [&] {
        reader.starved = true;
        return false;
    };
    // Comments, processing instructions, declarations and empty CDATA sections produce no event;
    // the loop continues to the next construct.
    while (!s.empty()) {
        if (s.front() != '<') {
            const std::size_t lt = find_or_end(s, '<', 0);
            if (more && lt == s.size()) return starve();
            const std::string_view raw = s.substr(0, lt);
            s.remove_prefix(lt);
            event.kind = XmlEventKind::Text;
            event.text = unescaped_view(reader, raw);
            return true;
        }
        // A lone '<' at the end of a finished text becomes a Start event with an empty name.
        if (s.size() == 1) {
            if (more) return starve();
            s = {};
            event.kind = XmlEventKind::Start;
            return true;
        }
        const char second = s[1];
        if (second == '/') {
            const std::size_t gt = find_or_end(s, '>', 2);
            if (more && gt == s.size()) return starve();
            event.kind = XmlEventKind::End;
            event.name = xml_trim(s.substr(2, gt - 2));
            consume_through(s, gt, 1);
            return true;
        }
        if (second == '!' || second == '?') {
            // "<![CDATA[" is the longest opening told apart here.
            if (more && s.size() < 9) return starve();
            if (s.size() >= 4 && s.starts_with("<!--")) {
                const std::size_t close = s.find("-->", 1);
                if (more && close == std::string_view::npos) return starve();
                if (close == std::string_view::npos) {
                    s = {};
                } else {
                    s.remove_prefix(close + 3);
                }
                continue;
            }
            if (s.size() >= 9 && s.starts_with("<![CDATA[")) {
                std::size_t close = s.find("]]>", 9);
                if (more && close == std::string_view::npos) return starve();
                const std::string_view content = s.substr(9, close == std::string_view::npos ? s.npos : close - 9);
                consume_through(s, close == std::string_view::npos ? s.size() : close, 3);
                if (content.empty()) continue;
                event.kind = XmlEventKind::Text;
                // CDATA content is only line-end normalised, because its '&' is literal.
                event.text = unescaped_view(reader, content, false);
                return true;
            }
            if (second == '?') {
                // A processing instruction ends at "?>": a '>' inside it is its text.
                const std::size_t close = s.find("?>", 2);
                if (more && close == std::string_view::npos) return starve();
                consume_through(s, close == std::string_view::npos ? s.size() : close, 2);
                continue;
            }
            // A declaration (<!DOCTYPE ...>), whose quoted texts and bracketed subset may hold '>'.
            const std::size_t end = xml_skip_markup(s, 0);
            if (more && end == s.size()) return starve();
            s.remove_prefix(end);
            continue;
        }
        const std::size_t gt = find_tag_end(s, 1);
        if (more && gt == s.size()) return starve();
        std::string_view content = xml_trim_end(s.substr(1, gt - 1));
        consume_through(s, gt, 1);
        event.kind = XmlEventKind::Start;
        // A trailing '/' marks an Empty event, and the space before it is trimmed again. For
        // example, `c r="A1" /` gives the name "c" and the attribute r.
        if (!content.empty() && content.back() == '/') {
            event.kind = XmlEventKind::Empty;
            content = xml_trim_end(content.substr(0, content.size() - 1));
        }
        std::size_t name_end = 0;
        while (name_end < content.size() && !is_ascii_xml_space(content[name_end])) ++name_end;
        event.name = content.substr(0, name_end);
        if (name_end < content.size()) {
            scan_xml_attributes(content.substr(name_end), reader.attributes);
            // Values are rewritten in place as unescaped views, and event.attributes refers to
            // reader.attributes, so both last only until the next call.
            for (XmlAttribute& a : reader.attributes) a.value = unescaped_view(reader, a.value);
        }
        event.attributes = reader.attributes;
        return true;
    }
    // At the end of the cursor, a growing text means waiting rather than finishing.
    return more ? starve() : false;
}

// Repeats the plain read. When the reader starves, it waits for a longer text and then rebuilds
// the cursor at the same offset within the new view.
bool xml_next_event(XmlReader& reader, XmlEvent& event, GrowingText& text, std::string_view& written) {
    while (true) {
        if (xml_next_event(reader, event)) return true;
        if (!reader.starved) return false;
        const char* const start = written.data();
        const std::size_t pending = reader.cursor.size();
        // The offset is taken against the old view, because the longer text replaces `written` and
        // the cursor must point into the new one.
        const std::size_t offset = static_cast<std::size_t>(reader.cursor.data() - start);
        const auto [longer, finished] = text.wait_longer_than(written.size() + pending);
        written = longer;
        // std::min keeps the offset within the new view's size.
        reader.cursor = written.substr(std::min(offset, written.size()));
        // Once the text is finished, `more` is false, so the last pass reads the tail outright
        // instead of starving again.
        reader.more = !finished;
    }
}

}  // namespace vantrel
