// Character counting for formula texts: lengths and positions count Unicode scalar values, not bytes.
// Pure functions over UTF-8; an invalid byte counts as one character, never as an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vantrel {

std::size_t char_count(std::string_view text);

// The byte offset just after the first n characters; the text's size when it has fewer.
std::size_t char_offset(std::string_view text, std::size_t n);

// The width that LENB and its siblings count: 1 for U+0000 to U+007F, 2 for every other character.
std::size_t b_width(std::string_view text);

// Letters of every script (the Unicode Alphabetic property); digits and punctuation are not.
bool is_letter(char32_t c);

// The character of a Windows-1252 byte (1 to 255). The five bytes the code page leaves undefined (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) give the control characters of the same number, as Windows maps them.
char32_t windows_1252_char(std::uint8_t byte);

// The Windows-1252 byte of a character; 63 ("?"), Windows' stand-in, for one the code page has not.
std::uint8_t windows_1252_code(char32_t c);

}  // namespace vantrel
