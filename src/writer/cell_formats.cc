// Building a cell format record from a base format and a pending StyleEdit.
// Must never change a record in place: cells sharing a format keep it, edited cells get a new or equal one.
#include "writer/cell_formats.h"

#include <string>

#include "reader/style_patch.h"
#include "types/failure.h"
#include "xml/raw_xml.h"
#include "xml/xml_escape.h"

namespace vantrel {
namespace {

// The border a patch starts from when the base format's borderId is past the list, so all five
// sides exist to edit.
constexpr std::string_view kEmptyBorder = "<border><left/><right/><top/><bottom/><diagonal/></border>";

// Builds a fresh fill from the color alone rather than patching the base's fill, so the pattern
// and background are always solid and indexed 64, whatever the base had.
std::string solid_fill(std::string_view color) {
    std::string out = "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"";
    append_xml_attribute_escaped(out, color);
    return out.append("\"/><bgColor indexed=\"64\"/></patternFill></fill>");
}

// Points the record at `index` through its id attribute and sets the apply flag after it.
std::string with_record_id(std::string_view record, std::string_view id_name, std::uint32_t index,
                           std::string_view apply_name) {
    return xml_set_root_attribute(xml_set_root_attribute(record, id_name, std::to_string(index)), apply_name, "1");
}

// Steps run in a fixed order. A named style first replaces the whole record with that style's
// cellStyleXfs entry, so the base's ids and flags are dropped. The later font, border and
// alignment patches then read their starting ids from that replaced record, not from the base.
std::uint32_t build(StylePassLists& lists, std::uint32_t base, const StyleEdit& edit) {
    // A base index past the list builds from an empty format.
    std::string record(lists.cell_xfs.at_or(base, "<xf/>"));
    if (edit.named_style) {
        const auto xf_id = find_named_style_xf_id(lists.styles, *edit.named_style);
        if (!xf_id) fail("named style '{}' not found in this file's <cellStyles>", *edit.named_style);
        // An xfId past cellStyleXfs still becomes the record's xfId; only the starting record
        // falls back to an empty one.
        const std::string_view named =
            *xf_id < lists.cell_style_xfs.size() ? lists.cell_style_xfs[*xf_id] : std::string_view("<xf/>");
        record = xml_set_root_attribute(named, "xfId", std::to_string(*xf_id));
    }
    if (edit.font) {
        const std::string_view font = lists.fonts.at_or(xml_first_element_attr_u32(record, "fontId"), "<font/>");
        // Interning means two cells given the same font patch share one font record, and a patch
        // that yields an existing font reuses its index.
        const std::uint32_t index = lists.fonts.intern(patch_font_xml(font, *edit.font));
        record = with_record_id(record, "fontId", index, "applyFont");
    }
    if (edit.fill_color) {
        const std::uint32_t index = lists.fills.intern(solid_fill(*edit.fill_color));
        record = with_record_id(record, "fillId", index, "applyFill");
    }
    if (edit.border) {
        const std::string_view border = lists.borders.at_or(xml_first_element_attr_u32(record, "borderId"), kEmptyBorder);
        const std::uint32_t index = lists.borders.intern(patch_border_xml(border, *edit.border));
        record = with_record_id(record, "borderId", index, "applyBorder");
    }
    if (edit.alignment) {
        // The alignment patch reads the record's current alignment child; the upsert keeps the
        // children in kXfChildOrder, so an added alignment lands before protection or extensions.
        record = xml_upsert_child_ordered(record, "alignment", kXfChildOrder, patch_alignment_xml(record, *edit.alignment));
        record = xml_set_root_attribute(record, "applyAlignment", "1");
    }
    if (edit.protection) {
        record = xml_upsert_child_ordered(record, "protection", kXfChildOrder,
                                          patch_protection_xml(record, *edit.protection));
        record = xml_set_root_attribute(record, "applyProtection", "1");
    }
    // A built record equal to an existing format returns that format's index. For example, an edit
    // whose result matches format 3 answers 3 and adds nothing.
    return lists.cell_xfs.intern(std::move(record));
}

}  // namespace

RecordList::RecordList(std::vector<std::string> records) : records_(std::move(records)) {
    first_.reserve(records_.size());
    // try_emplace keeps the first index of duplicates. For records A, B, A, first_ maps A to 0 and
    // B to 1, so intern(A) answers 0.
    for (std::size_t i = 0; i < records_.size(); ++i) first_.try_emplace(records_[i], static_cast<std::uint32_t>(i));
}

std::uint32_t RecordList::intern(std::string record) {
    // The key is copied from `record` before the move. The move happens only when the record is
    // new, so a found record is left in place.
    const auto [entry, inserted] = first_.try_emplace(record, static_cast<std::uint32_t>(records_.size()));
    if (inserted) records_.push_back(std::move(record));
    return entry->second;
}

StylePassLists::StylePassLists(std::string_view text)
    : StylePassLists(text, collect_style_records(text)) {}

// The lists own copies of the records, but `styles` and cell_style_xfs are views: the text must
// outlive the lists.
StylePassLists::StylePassLists(std::string_view text, StyleRecords records)
    : styles(text),
      fonts(std::move(records.fonts)),
      fills(std::move(records.fills)),
      borders(std::move(records.borders)),
      cell_xfs(std::move(records.cell_xfs)),
      cell_style_xfs(xml_collect_children(text, "cellStyleXfs", "xf")) {}

std::string StylePassLists::write_back() const {
    // Only the four record lists go back into the text; cellStyleXfs is read, never changed.
    return append_style_records(styles, StyleRecords{fonts.records(), fills.records(), borders.records(), cell_xfs.records()});
}

std::uint32_t build_cell_xf(StylePassLists& lists, std::uint32_t base, const StyleEdit& edit) {
    // The key holds the edit's address, not its contents. Two equal edits at different addresses
    // each build once, yet interning still gives them the same index.
    const auto key = std::pair{base, &edit};
    if (const auto found = lists.built.find(key); found != lists.built.end()) return found->second;
    const std::uint32_t index = build(lists, base, edit);
    lists.built.emplace(key, index);
    return index;
}

}  // namespace vantrel
