// The one message for a text longer than a cell holds, shared by every way a value reaches a cell.
#include "types/text_length.h"

#include <fmt/format.h>

namespace vantrel {

std::optional<std::string> overlong_cell_text(std::string_view text) {
    // UTF-8 never takes fewer bytes than UTF-16 units.
    if (text.size() <= kMaxCellText) return std::nullopt;
    const std::size_t length = utf16_length(text);
    if (length <= kMaxCellText) return std::nullopt;
    return fmt::format("a text of {} characters is longer than the {} a cell holds", length, kMaxCellText);
}

}  // namespace vantrel
