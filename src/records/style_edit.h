// StyleEdit and its patches: a pending style change of a cell, row or column, kept until a save applies it.
// Plain data; merging belongs to the model, turning a patch into styles-part text to the writer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vantrel {

// A setting a patch may leave alone: 0 false, 1 true, 2 unchanged.
using TriState = std::uint8_t;
inline constexpr TriState kTriFalse = 0;
inline constexpr TriState kTriTrue = 1;
inline constexpr TriState kTriUnchanged = 2;

inline TriState tri_state(bool value) { return value ? kTriTrue : kTriFalse; }

// Colours are eight upper-case hex digits of ARGB text; an absent field leaves the style as it is.
struct FontPatch {
    TriState bold = kTriUnchanged;
    TriState italic = kTriUnchanged;
    TriState underline = kTriUnchanged;
    TriState strike = kTriUnchanged;
    std::optional<double> size;  // points, always finite
    std::optional<std::string> color;
    std::optional<std::string> name;
    friend bool operator==(const FontPatch&, const FontPatch&) = default;
};

struct AlignmentPatch {
    std::optional<std::string> horizontal;
    std::optional<std::string> vertical;
    TriState wrap_text = kTriUnchanged;
    std::optional<std::uint32_t> indent;
    friend bool operator==(const AlignmentPatch&, const AlignmentPatch&) = default;
};

// One side of a border, replaced whole when given: a side with neither field clears that side.
struct BorderSidePatch {
    std::optional<std::string> style;
    std::optional<std::string> color;
    friend bool operator==(const BorderSidePatch&, const BorderSidePatch&) = default;
};

struct BorderPatch {
    std::optional<BorderSidePatch> left;
    std::optional<BorderSidePatch> right;
    std::optional<BorderSidePatch> top;
    std::optional<BorderSidePatch> bottom;
    std::optional<BorderSidePatch> diagonal;
    friend bool operator==(const BorderPatch&, const BorderPatch&) = default;
};

struct ProtectionPatch {
    TriState locked = kTriUnchanged;
    TriState hidden = kTriUnchanged;
    friend bool operator==(const ProtectionPatch&, const ProtectionPatch&) = default;
};

// The accumulated patch of one cell, row or column. A part that is present is applied at save even when it
// sets nothing (it still gives the record its id and apply flag); an absent part is not applied at all.
struct StyleEdit {
    std::optional<FontPatch> font;
    std::optional<std::string> fill_color;   // the whole fill becomes a solid fill of this colour
    std::optional<std::string> named_style;  // applied first, the other parts on top of it
    std::optional<AlignmentPatch> alignment;
    std::optional<BorderPatch> border;
    std::optional<ProtectionPatch> protection;
    friend bool operator==(const StyleEdit&, const StyleEdit&) = default;
};

// The model keeps each pending edit behind a shared pointer to an edit that never changes once stored: the
// cells of one call share one edit, and the writer builds each distinct edit once per base format.
using SharedStyleEdit = std::shared_ptr<const StyleEdit>;

}  // namespace vantrel
