// Style patch merges and the raw-text patchers of font, border, alignment and protection records.
// Must never touch a child or attribute that the patch does not name: a bold edit keeps a theme colour.
#include "reader/style_patch.h"

#include <array>
#include <string>

#include "types/number_text.h"
#include "xml/raw_xml.h"
#include "xml/xml_escape.h"
#include "xml/xml_reader.h"
#include "xml/xml_text.h"

namespace vantrel {
namespace {

// A newer kTriUnchanged keeps the accumulated value; any other value overwrites it, so a later
// explicit false undoes an earlier true (into true, newer false: false; newer unchanged: true
// stays).
void merge_tri(TriState& into, TriState newer) {
    if (newer != kTriUnchanged) into = newer;
}

// An empty newer optional keeps the accumulated value and a set one replaces it whole, so a merge
// can never return a field to unset.
template <typename T>
void merge_opt(std::optional<T>& into, const std::optional<T>& newer) {
    if (newer) into = newer;
}

// Only kTriTrue gives "1"; every caller checks for kTriUnchanged first, because that value would
// also print "0" here.
const char* flag_text(TriState value) { return value == kTriTrue ? "1" : "0"; }

// `<{name} {attribute}="{value}"/>`, the value escaped.
std::string value_element(std::string_view name, std::string_view attribute, std::string_view value) {
    // Only the value is escaped; name and attribute go out as given. For example, ("sz", "val",
    // "11") gives `<sz val="11"/>`.
    std::string out = "<";
    out.append(name).append(" ").append(attribute).append("=\"");
    append_xml_attribute_escaped(out, value);
    return out.append("\"/>");
}

// The index order matches the `sides` array in patch_border_xml, which pairs each optional side
// with its element name. The same array is also the child order passed to
// xml_upsert_child_ordered, so a missing side is inserted in its schema position.
constexpr std::array<std::string_view, 5> kBorderSides{"left", "right", "top", "bottom", "diagonal"};

}  // namespace

// Each field is merged on its own: a newer patch that sets only bold leaves the accumulated size,
// colour and name as they were.
void merge_font_patch(FontPatch& into, const FontPatch& newer) {
    merge_tri(into.bold, newer.bold);
    merge_tri(into.italic, newer.italic);
    merge_tri(into.underline, newer.underline);
    merge_tri(into.strike, newer.strike);
    merge_opt(into.size, newer.size);
    merge_opt(into.color, newer.color);
    merge_opt(into.name, newer.name);
}

void merge_alignment_patch(AlignmentPatch& into, const AlignmentPatch& newer) {
    merge_opt(into.horizontal, newer.horizontal);
    merge_opt(into.vertical, newer.vertical);
    merge_tri(into.wrap_text, newer.wrap_text);
    merge_opt(into.indent, newer.indent);
}

// Each side is one optional, so a newer side that gives only a style replaces the accumulated
// side, colour included.
void merge_border_patch(BorderPatch& into, const BorderPatch& newer) {
    merge_opt(into.left, newer.left);
    merge_opt(into.right, newer.right);
    merge_opt(into.top, newer.top);
    merge_opt(into.bottom, newer.bottom);
    merge_opt(into.diagonal, newer.diagonal);
}

void merge_protection_patch(ProtectionPatch& into, const ProtectionPatch& newer) {
    merge_tri(into.locked, newer.locked);
    merge_tri(into.hidden, newer.hidden);
}

// Each put rewrites the whole text, and the puts run in a fixed order, so children that are
// missing get appended in the order b, i, u, strike, sz, color, name.
std::string patch_font_xml(std::string_view font, const FontPatch& patch) {
    std::string text(font);
    const auto put = [&](std::string_view name, const std::string& element) {
        text = xml_replace_or_append_child(text, name, element);
    };
    if (patch.bold != kTriUnchanged) put("b", value_element("b", "val", flag_text(patch.bold)));
    if (patch.italic != kTriUnchanged) put("i", value_element("i", "val", flag_text(patch.italic)));
    if (patch.underline != kTriUnchanged) {
        // Underline takes the words "single" or "none" instead of the 1/0 flag that the other
        // toggles use.
        put("u", value_element("u", "val", patch.underline == kTriTrue ? "single" : "none"));
    }
    if (patch.strike != kTriUnchanged) put("strike", value_element("strike", "val", flag_text(patch.strike)));
    if (patch.size) put("sz", value_element("sz", "val", float_text(*patch.size)));
    // The colour always goes out as an rgb attribute on the new color element.
    if (patch.color) put("color", value_element("color", "rgb", *patch.color));
    if (patch.name) put("name", value_element("name", "val", *patch.name));
    return text;
}

// For example, side "left" with style "thin" and colour "FF000000" gives `<left
// style="thin"><color rgb="FF000000"/></left>`. A patch with neither gives `<left/>`.
std::string format_border_side_xml(std::string_view side, const BorderSidePatch& patch) {
    std::string out = "<";
    out.append(side);
    if (patch.style) {
        out.append(" style=\"");
        append_xml_attribute_escaped(out, *patch.style);
        out.append("\"");
    }
    if (!patch.color) return out.append("/>");
    out.append(">").append(value_element("color", "rgb", *patch.color));
    return out.append("</").append(side).append(">");
}

std::string patch_border_xml(std::string_view border, const BorderPatch& patch) {
    std::string text(border);
    // Pointers let an unset side be skipped without a copy; entry i belongs to kBorderSides[i].
    const std::array<const std::optional<BorderSidePatch>*, 5> sides{&patch.left, &patch.right, &patch.top,
                                                                     &patch.bottom, &patch.diagonal};
    for (std::size_t i = 0; i < sides.size(); ++i) {
        if (!*sides[i]) continue;
        text = xml_upsert_child_ordered(text, kBorderSides[i], kBorderSides, format_border_side_xml(kBorderSides[i], **sides[i]));
    }
    return text;
}

// Returns the alignment child alone, taken from the xf or started empty, not the xf itself.
// Attributes the patch does not set, such as textRotation, stay because only named attributes are
// set.
std::string patch_alignment_xml(std::string_view xf, const AlignmentPatch& patch) {
    const auto existing = xml_extract_element(xf, "alignment");
    std::string text(existing ? *existing : std::string_view("<alignment/>"));
    if (patch.horizontal) text = xml_set_root_attribute(text, "horizontal", *patch.horizontal);
    if (patch.vertical) text = xml_set_root_attribute(text, "vertical", *patch.vertical);
    if (patch.wrap_text != kTriUnchanged) text = xml_set_root_attribute(text, "wrapText", flag_text(patch.wrap_text));
    // The indent is written as a plain decimal integer.
    if (patch.indent) text = xml_set_root_attribute(text, "indent", std::to_string(*patch.indent));
    return text;
}

// Follows the same pattern as the alignment patch: only the protection child is returned, with
// unnamed attributes kept.
std::string patch_protection_xml(std::string_view xf, const ProtectionPatch& patch) {
    const auto existing = xml_extract_element(xf, "protection");
    std::string text(existing ? *existing : std::string_view("<protection/>"));
    if (patch.locked != kTriUnchanged) text = xml_set_root_attribute(text, "locked", flag_text(patch.locked));
    if (patch.hidden != kTriUnchanged) text = xml_set_root_attribute(text, "hidden", flag_text(patch.hidden));
    return text;
}

// Entries are scanned in document order and names are compared exactly. A match whose xfId is
// missing or unreadable does not end the search, so a later entry with the same name can still
// answer.
std::optional<std::uint32_t> find_named_style_xf_id(std::string_view styles, std::string_view name) {
    for (const std::string_view style : xml_collect_children(styles, "cellStyles", "cellStyle")) {
        const auto found = xml_first_element_attr(style, "name");
        if (!found || *found != name) continue;
        const auto xf_id = xml_first_element_attr(style, "xfId");
        if (!xf_id) continue;
        if (const auto id = parse_xml_u32(*xf_id)) return id;
    }
    return std::nullopt;
}

}  // namespace vantrel
