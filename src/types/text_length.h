// Text lengths as Excel counts them, and the longest text a cell holds.
// Counting never fails and never allocates; only a refusal's message is built.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// The longest text a cell holds, in UTF-16 units: Excel's limit, past which readers cut or refuse the file.
inline constexpr std::size_t kMaxCellText = 32'767;

// The length of a UTF-8 text in UTF-16 units: a character beyond the Basic Multilingual Plane counts two.
inline std::size_t utf16_length(std::string_view text) {
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

// "a text of {} characters is longer than the {} a cell holds" for a text no cell holds; nothing for one it
// does, found without counting when the text is short.
std::optional<std::string> overlong_cell_text(std::string_view text);

}  // namespace vantrel
