// Replaying a sheet's structural edits on the hyperlinks and conditional formats a save copies from its
// source part as text. Only reference text changes; an element nothing moved is written as it was read.
#include "writer/kept_edit_replay.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "formula/rewrite.h"
#include "types/a1.h"
#include "types/failure.h"
#include "vm/band_shift.h"
#include "xml/raw_xml.h"
#include "xml/xml_escape.h"
#include "xml/xml_reader.h"

namespace vantrel {
namespace {

bool inside(const CellRect& rect, const CellRect& area) {
    return rect.first_row >= area.first_row && rect.last_row <= area.last_row && rect.first_col >= area.first_col &&
           rect.last_col <= area.last_col;
}

CellRect moved(const CellRect& rect, const KeptMove& move) {
    return {static_cast<std::uint32_t>(rect.first_row + move.dr), static_cast<std::uint32_t>(rect.first_col + move.dc),
            static_cast<std::uint32_t>(rect.last_row + move.dr), static_cast<std::uint32_t>(rect.last_col + move.dc)};
}

std::optional<CellRect> parse_area(std::string_view text) {
    const auto range = parse_a1_range(text);
    if (!range) return std::nullopt;
    return CellRect{std::min(range->row1, range->row2), std::min(range->col1, range->col2),
                    std::max(range->row1, range->row2), std::max(range->col1, range->col2)};
}

// Areas parted by white space; none when a piece is no cell or range, so that the element is left alone.
std::optional<std::vector<CellRect>> parse_areas(std::string_view text) {
    std::vector<CellRect> areas;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = std::min(text.find_first_of(" \t\r\n", pos), text.size());
        if (end > pos) {
            const auto area = parse_area(text.substr(pos, end - pos));
            if (!area) return std::nullopt;
            areas.push_back(*area);
        }
        pos = end + 1;
    }
    if (areas.empty()) return std::nullopt;
    return areas;
}

std::string area_text(const CellRect& rect) {
    return rect.first_row == rect.last_row && rect.first_col == rect.last_col ? a1_cell_text(rect.first_row, rect.first_col)
                                                                              : format_range_a1(rect);
}

// A formula's text after one edit; none when it keeps its text (no change, no parse, or a range with one
// corner in a moved area).
std::optional<std::string> replayed_formula(std::string_view text, const KeptEdit& entry) {
    try {
        if (const auto* band = std::get_if<KeptBandEdit>(&entry)) {
            auto body = rewrite_refs_for_band_edit(text, band->host_key, band->edited_key, band->axis, band->edit);
            if (body) return restore_formula_sign(text, std::move(*body));
        } else if (const auto* move = std::get_if<KeptMove>(&entry)) {
            MoveRewrite rewrite = rewrite_refs_for_move(text, move->host_key, move->source, move->dr, move->dc);
            if (rewrite.kind == MoveRewrite::Kind::Rewritten) return restore_formula_sign(text, std::move(rewrite.body));
        } else {
            const auto& rename = std::get<KeptRename>(entry);
            auto body = rewrite_refs_for_sheet_rename(text, rename.old_key, rename.new_name);
            if (body) return restore_formula_sign(text, std::move(*body));
        }
    } catch (const Failure&) {
    }
    return std::nullopt;
}

// The areas after one edit: a band edit of the host shifts them, dropping those it deletes; a move takes
// the areas wholly inside the moved cells along and drops those wholly under the destination, which the
// moved cells replace.
std::vector<CellRect> replayed_areas(const std::vector<CellRect>& areas, const KeptEdit& entry) {
    if (const auto* band = std::get_if<KeptBandEdit>(&entry)) {
        if (band->host_key != band->edited_key) return areas;
        return shift_rects(areas, band->axis, band->edit);
    }
    if (const auto* move = std::get_if<KeptMove>(&entry)) {
        const CellRect destination = moved(move->source, *move);
        std::vector<CellRect> out;
        out.reserve(areas.size());
        for (const CellRect& area : areas) {
            if (inside(area, move->source)) {
                out.push_back(moved(area, *move));
            } else if (!inside(area, destination)) {
                out.push_back(area);
            }
        }
        return out;
    }
    return areas;
}

// The value span of an attribute of the element's start tag, by local name.
std::optional<std::pair<std::size_t, std::size_t>> attribute_span(std::string_view element, std::string_view local) {
    const auto tag = xml_next_start_tag(element, 0);
    if (!tag) return std::nullopt;
    std::size_t pos = tag->attr_start();
    const std::size_t end = tag->attr_end();
    while (pos < end) {
        while (pos < end && (element[pos] == ' ' || element[pos] == '\t' || element[pos] == '\r' || element[pos] == '\n')) ++pos;
        const std::size_t name_start = pos;
        while (pos < end && element[pos] != '=' && element[pos] != ' ' && element[pos] != '/') ++pos;
        const std::string_view name = element.substr(name_start, pos - name_start);
        while (pos < end && element[pos] != '=') {
            if (element[pos] == '/') return std::nullopt;
            ++pos;
        }
        ++pos;
        while (pos < end && element[pos] != '"' && element[pos] != '\'') ++pos;
        if (pos >= end) return std::nullopt;
        const char quote = element[pos];
        const std::size_t value_start = ++pos;
        const std::size_t value_end = element.find(quote, value_start);
        if (value_end == std::string_view::npos || value_end > end) return std::nullopt;
        if (!name.empty() && xml_local_name(name) == local) return std::pair{value_start, value_end};
        pos = value_end + 1;
    }
    return std::nullopt;
}

std::optional<std::string> attribute_text(std::string_view element, std::string_view local) {
    const auto span = attribute_span(element, local);
    if (!span) return std::nullopt;
    return unescape_xml_entities(element.substr(span->first, span->second - span->first));
}

void set_attribute_text(std::string& element, std::string_view local, std::string_view value) {
    const auto span = attribute_span(element, local);
    if (span) element.replace(span->first, span->second - span->first, xml_escape(value));
}

// The content spans of the descendants whose local name is one of `names` and that hold text only.
std::vector<std::pair<std::size_t, std::size_t>> text_children(std::string_view element,
                                                               std::initializer_list<std::string_view> names) {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    std::size_t pos = 1;
    while (const auto tag = xml_next_start_tag(element, pos)) {
        pos = tag->attr_end() + 1;
        if (pos > element.size()) break;
        const std::string_view local = xml_local_name(tag->name);
        if (std::find(names.begin(), names.end(), local) == names.end()) continue;
        if (tag->attr_len > 0 && element[tag->attr_end() - 1] == '/') continue;
        const std::size_t close = element.find('<', pos);
        if (close == std::string_view::npos || element.compare(close, 2, "</") != 0) continue;
        spans.emplace_back(pos, close);
    }
    return spans;
}

// One conditionalFormatting element (the worksheet's, with a sqref attribute, or an extension's, with an
// sqref child) after the edits; none when every area it covered was deleted.
std::optional<std::string> replayed_conditional_formatting(std::string_view element, std::span<const KeptEdit> log) {
    const auto sqref_attribute = attribute_span(element, "sqref");
    const auto sqref_children = sqref_attribute ? decltype(text_children(element, {})){} : text_children(element, {"sqref"});
    if (!sqref_attribute && sqref_children.size() != 1) return std::string(element);
    const auto sqref_span = sqref_attribute ? *sqref_attribute : sqref_children.front();
    const auto parsed = parse_areas(unescape_xml_entities(element.substr(sqref_span.first, sqref_span.second - sqref_span.first)));
    if (!parsed) return std::string(element);
    std::vector<CellRect> areas = *parsed;
    const auto formula_spans = text_children(element, {"formula", "f"});
    std::vector<std::string> formulas;
    for (const auto& [start, end] : formula_spans) formulas.push_back(unescape_xml_entities(element.substr(start, end - start)));
    bool formulas_changed = false;
    for (const KeptEdit& entry : log) {
        areas = replayed_areas(areas, entry);
        if (areas.empty()) return std::nullopt;
        for (std::string& formula : formulas) {
            if (auto text = replayed_formula(formula, entry)) {
                formula = std::move(*text);
                formulas_changed = true;
            }
        }
    }
    if (areas == *parsed && !formulas_changed) return std::string(element);
    // Replaced from the last span back, so the earlier offsets stay good.
    struct Replace {
        std::pair<std::size_t, std::size_t> span;
        std::string text;
    };
    std::vector<Replace> replaces;
    std::string sqref;
    for (const CellRect& area : areas) {
        if (!sqref.empty()) sqref += ' ';
        sqref += area_text(area);
    }
    replaces.push_back({sqref_span, xml_escape(sqref)});
    for (std::size_t i = 0; i < formulas.size(); ++i) replaces.push_back({formula_spans[i], xml_escape(formulas[i])});
    std::sort(replaces.begin(), replaces.end(), [](const Replace& a, const Replace& b) { return a.span.first > b.span.first; });
    std::string out(element);
    for (const Replace& r : replaces) out.replace(r.span.first, r.span.second - r.span.first, r.text);
    return out;
}

// One hyperlink element after the edits: its ref follows the cells, and a location naming cells follows
// them too; none when its cells were deleted, or replaced by moved ones.
std::optional<std::string> replayed_hyperlink(std::string_view element, std::span<const KeptEdit> log) {
    const auto ref = attribute_text(element, "ref");
    std::optional<CellRect> area = ref ? parse_area(*ref) : std::nullopt;
    if (!area) return std::string(element);
    const CellRect original = *area;
    std::optional<std::string> location = attribute_text(element, "location");
    bool location_changed = false;
    for (const KeptEdit& entry : log) {
        const std::vector<CellRect> areas = replayed_areas({*area}, entry);
        if (areas.empty()) return std::nullopt;
        area = areas.front();
        if (!location) continue;
        if (auto text = replayed_formula(*location, entry)) {
            location = std::move(*text);
            location_changed = true;
        }
    }
    if (*area == original && !location_changed) return std::string(element);
    std::string out(element);
    // The location stands anywhere among the attributes: it is set first, then ref found again.
    if (location_changed) set_attribute_text(out, "location", *location);
    set_attribute_text(out, "ref", area_text(*area));
    return out;
}

}  // namespace

void replay_kept_edits(KeptSheetElements& kept, std::span<const KeptEdit> log) {
    if (log.empty()) return;
    std::vector<std::string> links;
    for (const std::string& link : kept.hyperlinks) {
        if (auto replayed = replayed_hyperlink(link, log)) links.push_back(std::move(*replayed));
    }
    kept.hyperlinks = std::move(links);
    std::vector<std::string> formats;
    for (const std::string& format : kept.conditional_formattings) {
        if (auto replayed = replayed_conditional_formatting(format, log)) formats.push_back(std::move(*replayed));
    }
    kept.conditional_formattings = std::move(formats);
    if (kept.ext_lst) kept.ext_lst = replayed_extension_formats(*kept.ext_lst, log);
}

std::string replayed_extension_formats(std::string_view ext_lst, std::span<const KeptEdit> log) {
    std::string out;
    std::size_t copied = 0;
    std::size_t pos = 0;
    while (const auto tag = xml_next_start_tag(ext_lst, pos)) {
        pos = tag->attr_end() + 1;
        if (pos > ext_lst.size()) break;
        if (xml_local_name(tag->name) != "conditionalFormatting") continue;
        const std::string close = "</" + std::string(tag->name) + ">";
        const std::size_t end = ext_lst.find(close, pos);
        if (end == std::string_view::npos) break;
        const std::size_t element_end = end + close.size();
        const std::string_view element = ext_lst.substr(tag->tag_start, element_end - tag->tag_start);
        out += ext_lst.substr(copied, tag->tag_start - copied);
        if (auto replayed = replayed_conditional_formatting(element, log)) out += *replayed;
        copied = element_end;
        pos = element_end;
    }
    out += ext_lst.substr(copied);
    return out;
}

}  // namespace vantrel
