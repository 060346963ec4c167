// The pieces of a StyleEdit at work: merging a newer patch into the accumulated one, and patching the font,
// border, alignment and protection texts of a styles part. Patchers change only what a patch names.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/style_edit.h"

namespace vantrel {

// Where the alignment and protection children of a cell format go (xml_upsert_child_ordered).
inline constexpr std::array<std::string_view, 2> kXfChildOrder{"alignment", "protection"};

// Merges: the accumulated record takes every field the newer one sets; nothing is ever cleared.
void merge_font_patch(FontPatch& into, const FontPatch& newer);
void merge_alignment_patch(AlignmentPatch& into, const AlignmentPatch& newer);
// A side the newer patch gives replaces the accumulated side whole, style and colour together.
void merge_border_patch(BorderPatch& into, const BorderPatch& newer);
void merge_protection_patch(ProtectionPatch& into, const ProtectionPatch& newer);

// The font element with one child per set field replaced in place or appended (b, i, u, strike, sz, color,
// name, in that order); every other child stays.
std::string patch_font_xml(std::string_view font, const FontPatch& patch);
// The border element with each given side rebuilt whole, in place or in the order left, right, top, bottom,
// diagonal.
std::string patch_border_xml(std::string_view border, const BorderPatch& patch);
std::string format_border_side_xml(std::string_view side, const BorderSidePatch& patch);
// The new alignment, or protection, child of the xf: its old attributes kept, the set ones written last.
std::string patch_alignment_xml(std::string_view xf, const AlignmentPatch& patch);
std::string patch_protection_xml(std::string_view xf, const ProtectionPatch& patch);

// The xfId of the first cellStyle of cellStyles named exactly `name` with a valid xfId; none otherwise.
std::optional<std::uint32_t> find_named_style_xf_id(std::string_view styles, std::string_view name);

}  // namespace vantrel
