// Replaying a sheet's structural edits on the hyperlinks and conditional formats a save copies from its
// source part as text. Only reference text changes; an element nothing moved is written as it was read.
#include "writer/kept_edit_replay.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "formula/rewrite.h"
#include "formula/shift.h"
#include "types/a1.h"
#include "vm/band_shift.h"
#include "vm/state.h"
#include "vm/table_references.h"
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

// The areas after one edit: a band edit of the host shifts them, dropping those it deletes; a move takes
// the areas wholly inside the moved cells along and drops those wholly under the destination, which the
// moved cells replace.
std::vector<CellRect> replayed_areas(const std::vector<CellRect>& areas, const KeptEdit& entry) {
    if (const auto* band = std::get_if<KeptBandEdit>(&entry)) {
        if (band->host_key != band->edited_key) return areas;
        return shift_rects(areas, band->axis, band->edit);
    }
    if (const auto* sort = std::get_if<KeptRowSort>(&entry)) {
        // A sort moves what belongs to one cell's row (a link, a note); areas of several rows stay.
        std::vector<CellRect> out = areas;
        for (CellRect& area : out) {
            if (area.first_row == area.last_row && inside(area, CellRect{area.first_row, sort->band.first_col, area.first_row,
                                                                          sort->band.last_col}) &&
                area.first_row >= sort->band.first_row && area.first_row <= sort->band.last_row) {
                area.first_row = area.last_row = sort->target_of(area.first_row);
            }
        }
        return out;
    }
    if (const auto* move = std::get_if<KeptMove>(&entry)) {
        std::vector<CellRect> out;
        out.reserve(areas.size());
        for (const CellRect& area : areas) {
            if (const auto after = area_after_move(area, *move)) out.push_back(*after);
        }
        return out;
    }
    return areas;
}

// Where the cell that is the first of the areas (the top-left of the first area) after the edit stood
// before it; a rule over the areas counts its relative references from that cell. A delete over the old
// first cell hands the role to the first cell after the band, a move that replaces the first area to the
// next area that stays; areas the edit removes whole answer their own first cell.
CellPos first_cell_source(const std::vector<CellRect>& areas, const KeptEdit& entry) {
    const CellPos first{areas.front().first_row, areas.front().first_col};
    if (const auto* band = std::get_if<KeptBandEdit>(&entry)) {
        if (band->host_key != band->edited_key) return first;
        return first_cell_before(areas, band->axis, band->edit).value_or(first);
    }
    if (const auto* move = std::get_if<KeptMove>(&entry)) {
        const CellRect destination = moved(move->source, *move);
        for (const CellRect& area : areas) {
            if (inside(area, move->source) || !inside(area, destination)) return {area.first_row, area.first_col};
        }
    }
    return first;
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
        // Rules cover ranges, which a sort leaves where they are.
        if (std::holds_alternative<KeptRowSort>(entry)) continue;
        const CellPos anchor = first_cell_source(areas, entry);
        const std::int64_t dr = std::int64_t{anchor.row} - areas.front().first_row;
        const std::int64_t dc = std::int64_t{anchor.col} - areas.front().first_col;
        areas = replayed_areas(areas, entry);
        if (areas.empty()) return std::nullopt;
        for (std::string& formula : formulas) {
            // Counted first from the cell that becomes the areas' first, then following the edit.
            auto counted = shift_formula_text(formula, dr, dc);
            auto text = replayed_formula(counted ? *counted : formula, entry);
            if (!text) text = std::move(counted);
            if (text) {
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

// The elements of `text` whose local name is `local`, each given to `replace`, which answers the text to
// put in its place (none to leave it out); elements nested in another of the same name are not told apart.
template <typename Replace>
std::string replace_elements(std::string_view text, std::string_view local, Replace&& replace) {
    std::string out;
    std::size_t copied = 0;
    std::size_t pos = 0;
    while (const auto tag = xml_next_start_tag(text, pos)) {
        pos = tag->attr_end() + 1;
        if (pos > text.size()) break;
        if (xml_local_name(tag->name) != local) continue;
        std::size_t element_end = pos;
        if (!(tag->attr_len > 0 && text[tag->attr_end() - 1] == '/')) {
            const std::string close = "</" + std::string(tag->name) + ">";
            const std::size_t end = text.find(close, pos);
            if (end == std::string_view::npos) break;
            element_end = end + close.size();
        }
        out += text.substr(copied, tag->tag_start - copied);
        if (auto replaced = replace(text.substr(tag->tag_start, element_end - tag->tag_start))) out += *replaced;
        copied = element_end;
        pos = element_end;
    }
    if (copied == 0) return std::string(text);
    out += text.substr(copied);
    return out;
}

// The text with each span replaced, the spans taken from the last back so that earlier offsets hold.
std::string with_spans_replaced(std::string_view text, std::vector<std::pair<std::pair<std::size_t, std::size_t>, std::string>> spans) {
    std::sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) { return a.first.first > b.first.first; });
    std::string out(text);
    for (const auto& [span, replacement] : spans) out.replace(span.first, span.second - span.first, replacement);
    return out;
}

std::optional<std::uint32_t> parse_number(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\n' || text.front() == '\r' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    std::uint32_t n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
}

// A row or column counted from 0 (as drawings count them) after the band edits of its axis: one inside
// a deleted band lands on the first row after it.
std::uint32_t replayed_anchor_index(std::uint32_t index, BandAxis axis, std::span<const KeptEdit> log) {
    std::uint64_t number = std::uint64_t{index} + 1;
    for (const KeptEdit& entry : log) {
        const auto* band = std::get_if<KeptBandEdit>(&entry);
        if (band == nullptr || band->axis != axis || band->host_key != band->edited_key || number > 0xFFFF'FFFFu) continue;
        const auto moved = shift_number(static_cast<std::uint32_t>(number), band->edit);
        number = moved ? *moved : band->edit.at;
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(number, 0xFFFF'FFFFu) - 1);
}

}  // namespace

std::optional<CellPos> replayed_cell(CellPos pos, std::span<const KeptEdit> log) {
    std::vector<CellRect> areas{CellRect{pos.row, pos.col, pos.row, pos.col}};
    for (const KeptEdit& entry : log) {
        areas = replayed_areas(areas, entry);
        if (areas.empty()) return std::nullopt;
    }
    return CellPos{areas.front().first_row, areas.front().first_col};
}

std::string replayed_comments(std::string_view part, std::span<const KeptEdit> log) {
    return replace_elements(part, "comment", [&](std::string_view element) -> std::optional<std::string> {
        const auto ref = attribute_text(element, "ref");
        const auto cell = ref ? parse_a1_cell(*ref) : std::nullopt;
        if (!cell) return std::string(element);
        const auto moved = replayed_cell(CellPos{cell->row, cell->col}, log);
        if (!moved) return std::nullopt;
        if (moved->row == cell->row && moved->col == cell->col) return std::string(element);
        std::string out(element);
        set_attribute_text(out, "ref", a1_cell_text(moved->row, moved->col));
        return out;
    });
}

std::string replayed_vml_drawing(std::string_view part, std::span<const KeptEdit> log) {
    return replace_elements(part, "shape", [&](std::string_view element) -> std::optional<std::string> {
        const auto spans = text_children(element, {"Row", "Column"});
        std::optional<std::pair<std::size_t, std::size_t>> row_span, col_span;
        for (const auto& span : spans) {
            const std::size_t open = element.rfind('<', span.first);
            const auto tag = xml_next_start_tag(element, open);
            if (!tag) continue;
            (xml_local_name(tag->name) == "Row" ? row_span : col_span) = span;
        }
        if (!row_span || !col_span) return std::string(element);
        const auto row = parse_number(element.substr(row_span->first, row_span->second - row_span->first));
        const auto col = parse_number(element.substr(col_span->first, col_span->second - col_span->first));
        if (!row || !col || *row >= kMaxRows || *col >= kMaxCols) return std::string(element);
        const auto moved = replayed_cell(CellPos{*row + 1, *col + 1}, log);
        if (!moved) return std::nullopt;
        const std::int64_t dr = std::int64_t{moved->row} - 1 - *row;
        const std::int64_t dc = std::int64_t{moved->col} - 1 - *col;
        if (dr == 0 && dc == 0) return std::string(element);
        std::vector<std::pair<std::pair<std::size_t, std::size_t>, std::string>> replaces;
        replaces.push_back({*row_span, std::to_string(moved->row - 1)});
        replaces.push_back({*col_span, std::to_string(moved->col - 1)});
        // The note's box keeps its place beside the cell: its corner columns and rows move alike.
        const auto anchors = text_children(element, {"Anchor"});
        if (anchors.size() == 1) {
            const std::string_view text = element.substr(anchors.front().first, anchors.front().second - anchors.front().first);
            std::string anchor;
            std::size_t start = 0;
            for (int i = 0;; ++i) {
                const std::size_t comma = text.find(',', start);
                const std::string_view piece = text.substr(start, comma == std::string_view::npos ? comma : comma - start);
                const std::int64_t shift = i % 4 == 0 ? dc : i % 4 == 2 ? dr : 0;
                const auto value = parse_number(piece);
                if (value && shift != 0) {
                    anchor += piece.substr(0, std::min(piece.find_first_not_of(" \t\r\n"), piece.size()));
                    anchor += std::to_string(std::max<std::int64_t>(0, std::int64_t{*value} + shift));
                } else {
                    anchor += piece;
                }
                if (comma == std::string_view::npos) break;
                anchor += ',';
                start = comma + 1;
            }
            replaces.push_back({anchors.front(), anchor});
        }
        return with_spans_replaced(element, std::move(replaces));
    });
}

std::string replayed_drawing_anchors(std::string_view part, std::span<const KeptEdit> log) {
    bool any = false;
    for (const KeptEdit& entry : log) {
        const auto* band = std::get_if<KeptBandEdit>(&entry);
        any = any || (band != nullptr && band->host_key == band->edited_key);
    }
    if (!any) return std::string(part);
    const auto corner = [&](std::string_view element) -> std::optional<std::string> {
        std::vector<std::pair<std::pair<std::size_t, std::size_t>, std::string>> replaces;
        for (const auto& span : text_children(element, {"row", "col"})) {
            const auto tag = xml_next_start_tag(element, element.rfind('<', span.first));
            const auto value = parse_number(element.substr(span.first, span.second - span.first));
            if (!tag || !value) continue;
            const BandAxis axis = xml_local_name(tag->name) == "row" ? BandAxis::Rows : BandAxis::Columns;
            const std::uint32_t moved = replayed_anchor_index(*value, axis, log);
            if (moved != *value) replaces.emplace_back(span, std::to_string(moved));
        }
        if (replaces.empty()) return std::string(element);
        return with_spans_replaced(element, std::move(replaces));
    };
    return replace_elements(replace_elements(part, "from", corner), "to", corner);
}

std::string replayed_table_formulas(std::string_view part, const Vm& vm, std::string_view sheet_key) {
    return replayed_part_formulas(part, vm, {"calculatedColumnFormula", "totalsRowFormula"}, sheet_key);
}

std::string replayed_chart_formulas(std::string_view part, const Vm& vm) {
    return replayed_part_formulas(part, vm, {"f"});
}

std::string replayed_part_formulas(std::string_view part, const Vm& vm, std::initializer_list<std::string_view> elements,
                                   std::string_view host_key) {
    if (vm.workbook_kept_edits.empty()) return std::string(part);
    std::vector<std::pair<std::pair<std::size_t, std::size_t>, std::string>> replaces;
    for (const auto& span : text_children(part, elements)) {
        const std::string text = unescape_xml_entities(part.substr(span.first, span.second - span.first));
        if (const auto now = source_formula_now(vm, text, host_key)) replaces.emplace_back(span, xml_escape(*now));
    }
    if (replaces.empty()) return std::string(part);
    return with_spans_replaced(part, std::move(replaces));
}

std::string replayed_breaks(std::string_view element, BandAxis axis, std::span<const KeptEdit> log) {
    bool changed = false;
    std::size_t kept = 0;
    std::size_t manual = 0;
    std::string out = replace_elements(element, "brk", [&](std::string_view brk) -> std::optional<std::string> {
        const auto id = attribute_text(brk, "id");
        const auto number = id ? parse_number(*id) : std::nullopt;
        const auto man = attribute_text(brk, "man");
        const bool is_manual = man == "1" || man == "true";
        if (!number) {
            ++kept;
            manual += is_manual;
            return std::string(brk);
        }
        std::optional<std::uint32_t> moved = *number;
        for (const KeptEdit& entry : log) {
            const auto* band = std::get_if<KeptBandEdit>(&entry);
            if (band == nullptr || band->axis != axis || band->host_key != band->edited_key || !moved) continue;
            moved = shift_number(*moved, band->edit);
        }
        // A break after a deleted row or column goes with it.
        if (!moved) {
            changed = true;
            return std::nullopt;
        }
        ++kept;
        manual += is_manual;
        if (*moved == *number) return std::string(brk);
        changed = true;
        std::string shifted(brk);
        set_attribute_text(shifted, "id", std::to_string(*moved));
        return shifted;
    });
    if (!changed) return std::string(element);
    if (kept == 0) return {};
    if (attribute_span(out, "count")) set_attribute_text(out, "count", std::to_string(kept));
    if (attribute_span(out, "manualBreakCount")) set_attribute_text(out, "manualBreakCount", std::to_string(manual));
    return out;
}

void replay_kept_edits(KeptSheetElements& kept, std::span<const KeptEdit> log) {
    if (log.empty()) return;
    // Their cell references are not rewritten: once the sheet's cells moved, a scenario would write into
    // other cells than its own, so these go rather than point astray.
    if (std::any_of(log.begin(), log.end(), moves_own_cells)) {
        kept.scenarios.reset();
        kept.cell_watches.reset();
        kept.data_consolidate.reset();
    }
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
    for (auto [breaks, axis] : {std::pair{&kept.row_breaks, BandAxis::Rows}, std::pair{&kept.col_breaks, BandAxis::Columns}}) {
        if (!*breaks) continue;
        std::string replayed = replayed_breaks(**breaks, axis, log);
        if (replayed.empty()) {
            breaks->reset();
        } else {
            *breaks = std::move(replayed);
        }
    }
}

std::string replayed_extension_formats(std::string_view ext_lst, std::span<const KeptEdit> log) {
    std::string out;
    std::size_t copied = 0;
    std::size_t pos = 0;
    while (const auto tag = xml_next_start_tag(ext_lst, pos)) {
        pos = tag->attr_end() + 1;
        if (pos > ext_lst.size()) break;
        // Validations in the extension list (lists on another sheet) have the same shape: an sqref child
        // and formulas.
        const std::string_view local = xml_local_name(tag->name);
        if (local != "conditionalFormatting" && local != "dataValidation") continue;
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
