// Character counting for formula texts: lengths and positions count Unicode scalar values, not bytes.
// Pure functions over UTF-8; an invalid byte counts as one character, never as an error.
#pragma once

#include <cstddef>
#include <string_view>

namespace vantrel {

std::size_t char_count(std::string_view text);

// The byte offset just after the first n characters; the text's size when it has fewer.
std::size_t char_offset(std::string_view text, std::size_t n);

// The width that LENB and its siblings count: 1 for U+0000 to U+007F, 2 for every other character.
std::size_t b_width(std::string_view text);

}  // namespace vantrel
