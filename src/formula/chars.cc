// Character counting for formula texts, over the UTF-8 decoder of the value types.
// Never fails and never allocates.
#include "formula/chars.h"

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

std::size_t b_width(std::string_view text) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) width += next_code_point(text, i) < 0x80 ? 1 : 2;
    return width;
}

}  // namespace vantrel
