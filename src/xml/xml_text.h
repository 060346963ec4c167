// Small text helpers of the XML layer: White_Space trimming with an ASCII fast path, UTF-8 encoding.
// Allocation-free; the trimming and encoding helpers never reject text, only is_valid_utf8 judges it.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

inline bool is_ascii_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

namespace detail {
// Non-ASCII White_Space test of the code point that starts (or ends) at the given end; out of line.
std::size_t leading_unicode_space(std::string_view text);   // bytes of a White_Space code point at the start, or 0
std::size_t trailing_unicode_space(std::string_view text);  // bytes of a White_Space code point at the end, or 0
inline bool is_ascii_unicode_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
}  // namespace detail

// Removes Unicode White_Space characters from the start / the end / both ends.
inline std::string_view xml_trim_start(std::string_view text) {
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text.front());
        if (c < 0x80) {
            if (!detail::is_ascii_unicode_space(c)) break;
            text.remove_prefix(1);
            continue;
        }
        const std::size_t n = detail::leading_unicode_space(text);
        if (n == 0) break;
        text.remove_prefix(n);
    }
    return text;
}

inline std::string_view xml_trim_end(std::string_view text) {
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text.back());
        if (c < 0x80) {
            if (!detail::is_ascii_unicode_space(c)) break;
            text.remove_suffix(1);
            continue;
        }
        const std::size_t n = detail::trailing_unicode_space(text);
        if (n == 0) break;
        text.remove_suffix(n);
    }
    return text;
}

inline std::string_view xml_trim(std::string_view text) { return xml_trim_end(xml_trim_start(text)); }

// Appends the UTF-8 form of a Unicode scalar value.
inline void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// An unsigned decimal number: one optional '+', then ASCII digits only, within the type's range.
template <typename U>
std::optional<U> parse_xml_unsigned(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    U value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const U digit = static_cast<U>(c - '0');
        if (value > (std::numeric_limits<U>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}
inline std::optional<std::uint32_t> parse_xml_u32(std::string_view text) { return parse_xml_unsigned<std::uint32_t>(text); }
inline std::optional<std::uint64_t> parse_xml_u64(std::string_view text) { return parse_xml_unsigned<std::uint64_t>(text); }

// True when the text is well-formed UTF-8 (no overlongs, surrogates or values above U+10FFFF).
bool is_valid_utf8(std::string_view text);

}  // namespace vantrel
