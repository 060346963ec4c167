// Character counting, letters and the Windows-1252 code page for formula texts, over the UTF-8 decoder of
// the value types. Never fails and never allocates.
#include "formula/chars.h"

#include <unicode/uchar.h>

#include "types/unicode.h"

namespace vantrel {

std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) next_code_point(text, i);
    return count;
}

std::size_t char_offset(std::string_view text, std::size_t n) {
    std::size_t i = 0;
    for (; i < text.size() && n > 0; --n) next_code_point(text, i);
    return i;
}

namespace {

// Bytes 0x80 to 0x9F; every other byte is the code point of the same number.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

bool is_letter(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }

char32_t windows_1252_char(std::uint8_t byte) {
    return byte >= 0x80 && byte <= 0x9F ? kWindows1252High[byte - 0x80] : char32_t{byte};
}

std::uint8_t windows_1252_code(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<std::uint8_t>(c);
    for (std::size_t k = 0; k < 32; ++k) {
        if (kWindows1252High[k] == c) return static_cast<std::uint8_t>(0x80 + k);
    }
    return '?';
}

std::size_t b_width(std::string_view text) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) width += next_code_point(text, i) < 0x80 ? 1 : 2;
    return width;
}

}  // namespace vantrel
