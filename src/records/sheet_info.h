// What is known of a sheet beyond its cells: its source identity, display name and visibility.
// Plain data; the sheet key (the lower-cased name) that indexes these lives with the workbook model.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// Sheets added after loading have none of the three source texts.
struct SheetInfo {
    std::optional<std::string> sheet_id;   // sheetId of the source workbook part
    std::optional<std::string> rel_id;     // relationship id in the source workbook part
    std::optional<std::string> part_path;  // package path of the source worksheet part
    std::string display_name;              // as the file or the caller spelled it
    // A copy of a loaded sheet (or of such a copy): the source worksheet part whose elements the cells do
    // not hold (conditional formats, links, notes, views, print settings) the copy carries too.
    std::optional<std::string> copied_part;
    friend bool operator==(const SheetInfo&, const SheetInfo&) = default;
};

enum class SheetState : std::uint8_t { Visible = 0, Hidden = 1, VeryHidden = 2 };

// "visible", "hidden", "veryHidden".
constexpr std::string_view sheet_state_text(SheetState state) {
    switch (state) {
        case SheetState::Hidden: return "hidden";
        case SheetState::VeryHidden: return "veryHidden";
        case SheetState::Visible: break;
    }
    return "visible";
}

}  // namespace vantrel
