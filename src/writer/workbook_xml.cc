// The workbook part, its relationships, and the source elements it keeps.
// Must never write a relationship id, sheet index or sheet state that names nothing in the saved package.
#include "writer/workbook_xml.h"

#include <algorithm>
#include <span>

#include <fmt/format.h>

#include "formula/rewrite.h"
#include "reader/cell_values.h"
#include "reader/package_scan.h"
#include "types/unicode.h"
#include "vm/kept_formulas.h"
#include "vm/run_time_names.h"
#include "writer/cell_text.h"
#include "writer/kept_edit_replay.h"
#include "writer/namespaces.h"
#include "writer/relationships.h"
#include "writer/worksheet_xml.h"
#include "xml/raw_xml.h"
#include "xml/xml_namespaces.h"
#include "xml/xml_escape.h"
#include "xml/xml_reader.h"
#include "xml/xml_text.h"

namespace vantrel {
namespace {

// Linear search of the model's sheet order; the index it returns is the worksheet's place in that
// order, not its written position, which SheetPlacement gives.
std::optional<std::size_t> position_in_order(const Vm& vm, std::string_view key) {
    const auto found = std::find(vm.sheet_order.begin(), vm.sheet_order.end(), key);
    if (found == vm.sheet_order.end()) return std::nullopt;
    return static_cast<std::size_t>(found - vm.sheet_order.begin());
}

// The start tag's attribute whose local name is `local`, by its name as written.
std::optional<std::string> attribute_named(std::string_view element_text, std::string_view local) {
    // Returns the attribute's name as written, prefix included (for example "r:id" for local name
    // "id"), so that xml_set_root_attribute can overwrite that same attribute rather than add an
    // unprefixed twin.
    const auto tag = xml_next_start_tag(element_text, 0);
    if (!tag) return std::nullopt;
    for (XmlOwnedAttribute& attribute : parse_xml_attributes(element_text.substr(tag->attr_start(), tag->attr_len))) {
        if (xml_local_name(attribute.name) == local) return std::move(attribute.name);
    }
    return std::nullopt;
}

// The model's sheet whose source entry has that relationship id, by its index in the model's order.
std::optional<std::size_t> worksheet_of(const Vm& vm, std::string_view rel_id) {
    // The first sheet info with that relationship id and a part path decides the result, even when
    // its key is missing from sheet_order and the result is then none.
    for (const auto& [key, info] : vm.sheet_infos) {
        if (info.rel_id == rel_id && info.part_path) return position_in_order(vm, key);
    }
    return std::nullopt;
}

// The container with each child's relationship id renumbered; children whose relationship is not kept are
// left out, and so is the container when none is left.
std::optional<std::string> renumber_children(std::string_view source_workbook, std::string_view container,
                                             std::string_view child, const RelationshipIdMap& ids) {
    // Without the container in the source there is nothing to renumber. The written container is
    // rebuilt bare, without the source container's attributes.
    if (!xml_extract_element(source_workbook, container)) return std::nullopt;
    std::string children;
    for (const std::string_view item : xml_collect_children(source_workbook, container, child)) {
        const auto name = attribute_named(item, "id");
        const auto old_id = xml_first_element_attr(item, "id");
        const auto new_id = old_id ? ids.find(*old_id) : ids.end();
        // A child is dropped when it has no id attribute or when its old id is not in the map,
        // that is, when its relationship is not written.
        if (!name || new_id == ids.end()) continue;
        // A child whose id is unchanged is copied byte for byte. Otherwise only the id is
        // rewritten under its written name, so `<pivotCache cacheId="1" r:id="rId5"/>` with rId5
        // mapped to rId9 becomes `... r:id="rId9"/>`.
        children += new_id->second == *old_id ? std::string(item) : xml_set_root_attribute(item, *name, new_id->second);
    }
    if (children.empty()) return std::nullopt;
    return fmt::format("<{0}>{1}</{0}>", container, children);
}

// The sheet states as written: every sheet's own, except that the active sheet is shown when all would be
// hidden (a workbook must show a sheet).
std::vector<SheetState> written_states(const std::vector<SheetPartPlan>& plans, const Vm& vm) {
    // One state per plan, in plan order; a sheet with no recorded state counts as visible.
    std::vector<SheetState> states;
    states.reserve(plans.size());
    for (const SheetPartPlan& plan : plans) {
        const auto found = vm.sheet_states.find(plan.key);
        states.push_back(found == vm.sheet_states.end() ? SheetState::Visible : found->second);
    }
    // When the active sheet is not among the plans, every sheet keeps its hidden state.
    if (std::none_of(states.begin(), states.end(), [](SheetState s) { return s == SheetState::Visible; })) {
        for (std::size_t i = 0; i < plans.size(); ++i) {
            if (plans[i].key == vm.active_sheet) states[i] = SheetState::Visible;
        }
    }
    return states;
}

// The first workbookView's attribute set to `value` (an absent attribute reading as `absent`); the text is
// unchanged when it already says so.
std::string with_view_attribute(std::string book_views, std::string_view attribute, std::string_view value,
                                std::string_view absent) {
    // The view is a slice of `book_views`, so its offset is found by pointer difference and the
    // patch replaces it in place.
    const auto view = xml_extract_element(book_views, "workbookView");
    if (!view) return book_views;
    // With `absent` given as "0", asking for activeTab="0" on a view without activeTab counts as
    // already set, and the text stays as is.
    if (xml_first_element_attr(*view, attribute).value_or(std::string(absent)) == value) return book_views;
    const auto name = attribute_named(*view, attribute);
    const std::size_t at = static_cast<std::size_t>(view->data() - book_views.data());
    const std::size_t size = view->size();
    const std::string patched = xml_set_root_attribute(*view, name.value_or(std::string(attribute)), value);
    return book_views.replace(at, size, patched);
}

// The book views opening at sheet `tab` of `sheet_count`, with a first visible tab that still exists.
std::string book_views_for(std::optional<std::string> book_views, std::size_t tab, std::size_t sheet_count) {
    // No source bookViews and tab 0 gives an empty string, which write_workbook_xml takes as
    // "write no bookViews".
    if (!book_views) {
        if (tab == 0) return {};
        return fmt::format("<bookViews><workbookView activeTab=\"{}\"/></bookViews>", tab);
    }
    const auto view = xml_extract_element(*book_views, "workbookView");
    // A source bookViews without a workbookView gets a minimal one appended inside it.
    if (!view) return xml_append_to_root(*book_views, fmt::format("<workbookView activeTab=\"{}\"/>", tab));
    // firstSheet is read before `*book_views` is moved away, because `view` points into that text.
    const auto first = xml_first_element_attr(*view, "firstSheet");
    const auto first_index = first ? parse_xml_u32(*first) : std::nullopt;
    std::string views = with_view_attribute(std::move(*book_views), "activeTab", std::to_string(tab), "0");
    // A first visible tab beyond the written sheets goes back to 0: firstSheet="5" with three
    // sheets written becomes firstSheet="0"; a value that does not parse is left alone.
    if (first_index && *first_index >= sheet_count) views = with_view_attribute(std::move(views), "firstSheet", "0", "0");
    return views;
}

// Skips absent elements, so optional parts of the workbook vanish from the output without leaving
// an empty line.
void append_line(std::string& out, const std::optional<std::string>& text) {
    if (!text) return;
    out += *text;
    out += '\n';
}

// The definedNames element with the names each copy of a sheet took, after the edits since the copy and
// local to the copy's written place.
std::optional<std::string> with_copied_names(const Vm& vm, const SheetPlacement& placement,
                                             std::optional<std::string> names) {
    // The copies are visited in sheet order. Each copied name is rebuilt from its saved start and
    // end tags around its current text, then scoped by localSheetId to where that copy is written.
    std::string added;
    for (std::size_t i = 0; i < vm.sheet_order.size(); ++i) {
        const auto copied = vm.copied_names.find(vm.sheet_order[i]);
        if (copied == vm.copied_names.end()) continue;
        const std::string position = std::to_string(placement.worksheet_position(i));
        for (const CopiedName& name : copied->second) {
            std::string element = name.start_tag;
            append_cell_text(element, copied_name_now(vm, name));
            element += name.end_tag;
            added += xml_set_root_attribute(element, "localSheetId", position);
        }
    }
    // The new names go after the kept ones; a workbook without a definedNames element gets a new
    // one holding only them.
    if (added.empty()) return names;
    if (!names) return "<definedNames>" + added + "</definedNames>";
    return xml_append_to_root(*names, added);
}

// The definedNames element with the names the runs defined after the kept ones, each in place of a name of
// the whole workbook that the source spelled the same, letter case aside (a macro's name replaces it).
std::optional<std::string> with_run_time_names(const Vm& vm, const std::optional<std::string>& names) {
    // vba_names is matched by lower-cased spelling. Only workbook-wide names are replaced, and one
    // scoped to a sheet by localSheetId stays even when it has the same spelling.
    if (vm.vba_names.empty()) return names;
    std::string elements;
    if (names) {
        for (const DefinedNameElement& name : collect_defined_name_elements(*names)) {
            const auto spelling = xml_first_element_attr(name.text, "name");
            const bool local = attribute_named(name.text, "localSheetId").has_value();
            if (!local && spelling && vm.vba_names.contains(to_lower(*spelling))) continue;
            elements += name.text;
        }
    }
    // The run-time names follow every kept name, each with its spelling escaped as attribute text.
    for (const auto& [spelling, formula] : run_time_name_formulas(vm)) {
        elements += "<definedName name=\"";
        append_xml_escaped(elements, spelling);
        elements += "\">";
        append_cell_text(elements, formula);
        elements += "</definedName>";
    }
    return "<definedNames>" + elements + "</definedNames>";
}

}  // namespace

// Gives the source workbook root's attributes, with the relationships namespace ensured, for reuse
// on the written root. None means the caller writes its own default root.
std::optional<std::string> kept_root_attributes(std::string_view part_text, std::string_view root_name) {
    const auto attributes = xml_root_attributes_if_named(part_text, root_name);
    if (!attributes) return std::nullopt;
    auto with_r = ensure_relationships_namespace(*attributes);
    if (!with_r) return std::nullopt;
    // Only the first default namespace declaration is looked at: a different default namespace
    // means the root cannot be reused, since the written elements carry no prefix.
    for (const XmlOwnedAttribute& attribute : parse_xml_attributes(*with_r)) {
        if (attribute.name != "xmlns") continue;
        if (attribute.value != kMainNamespace) return std::nullopt;
        return with_r;
    }
    // A root that binds the main namespace to a prefix only: our own elements are unprefixed.
    fmt::format_to(std::back_inserter(*with_r), " xmlns=\"{}\"", kMainNamespace);
    return with_r;
}

// The ids must match the ones write_workbook_rels_xml hands out, where N sheets come first, then
// sharedStrings (rId{N+1}), styles (rId{N+2}) and, when kept, the VBA project (rId{N+3}). With two
// sheets and no VBA project the kept relationships start at rId5. Both must walk `kept` in the
// same order.
RelationshipIdMap renumber_workbook_relationships(std::size_t sheet_count, bool keep_vba_project,
                                                  const std::vector<Relationship>& kept) {
    RelationshipIdMap ids;
    std::size_t next = sheet_count + (keep_vba_project ? 4 : 3);
    for (const Relationship& relationship : kept) {
        const std::string id = fmt::format("rId{}", next++);
        // An entry with an empty id still uses up a number, as it does in write_workbook_rels_xml.
        // When an old id repeats, the first mapping stays.
        if (!relationship.id.empty()) ids.try_emplace(relationship.id, id);
    }
    return ids;
}

// Lays the sheets out with an empty id map, so no chartsheet is placed, and names local to a
// chartsheet are dropped.
std::optional<std::string> remap_defined_names(std::string_view source_workbook, const Vm& vm) {
    return remap_defined_names(source_workbook, place_sheets(source_workbook, vm, {}));
}

// Moves each sheet-local name to its sheet's written position through source_positions, which is
// indexed by source <sheet> order.
std::optional<std::string> remap_defined_names(std::string_view source_workbook, const SheetPlacement& placement) {
    const auto container = xml_extract_element(source_workbook, "definedNames");
    if (!container) return std::nullopt;
    const std::vector<std::optional<std::size_t>>& positions = placement.source_positions;
    bool changed = false;
    std::string names;
    for (const DefinedNameElement& name : collect_defined_name_elements(*container)) {
        const auto scope_attribute = attribute_named(name.text, "localSheetId");
        // Only a localSheetId that parses as a number scopes the name; an absent or unreadable one
        // leaves the name as it is.
        const auto scope = scope_attribute ? parse_xml_u32(*xml_first_element_attr(name.text, "localSheetId"))
                                           : std::nullopt;
        if (!scope) {
            names += name.text;
            continue;
        }
        // A source index past the entries, or an entry that is not written (a dropped chartsheet,
        // a sheet gone from the model), drops the name.
        const std::optional<std::size_t> now = *scope < positions.size() ? positions[*scope] : std::nullopt;
        if (!now) {
            changed = true;
            continue;
        }
        if (*now == *scope) {
            names += name.text;
            continue;
        }
        changed = true;
        // For example, a name local to source sheet 2 whose worksheet is now written first gets
        // localSheetId="0".
        names += xml_set_root_attribute(name.text, *scope_attribute, std::to_string(*now));
    }
    // When nothing moved or went, the source container comes back verbatim, attributes included.
    // When every name went, there is no container.
    if (!changed) return std::string(*container);
    if (names.empty()) return std::nullopt;
    return "<definedNames>" + names + "</definedNames>";
}

// Fixes where every sheet is written: each model worksheet in model order, with each kept
// chartsheet after the worksheet that preceded it in the source.
SheetPlacement place_sheets(std::string_view source_workbook, const Vm& vm, const RelationshipIdMap& ids) {
    const std::size_t worksheets = vm.sheet_order.size();
    // Each source entry as a worksheet of the model (its index in the model's order) or a kept chartsheet.
    struct Entry {
        std::optional<std::size_t> worksheet;
        std::optional<std::string> chartsheet;
        std::optional<std::size_t> after;  // the worksheet a chartsheet follows
    };
    std::vector<Entry> entries;
    std::optional<std::size_t> last_worksheet;
    for (const std::string_view sheet : xml_collect_children(source_workbook, "sheets", "sheet")) {
        Entry entry;
        const auto rel_id = xml_first_element_attr(sheet, "id");
        // A source entry is a worksheet when a model sheet has its relationship id; any other
        // entry with an id is a possible chartsheet.
        if (rel_id) entry.worksheet = worksheet_of(vm, *rel_id);
        if (entry.worksheet) {
            last_worksheet = entry.worksheet;
        } else if (rel_id) {
            const auto attribute = attribute_named(sheet, "id");
            const auto new_id = ids.find(*rel_id);
            const auto name = xml_first_element_attr(sheet, "name");
            // A chartsheet whose name a worksheet now holds is left out: two sheets cannot share a name.
            if (attribute && new_id != ids.end() && name && !vm.sheets.contains(sheet_key(*name))) {
                entry.chartsheet = xml_set_root_attribute(sheet, *attribute, new_id->second);
                // `after` is the model index of the last worksheet before it in source order,
                // which need not be the worksheet before it in model order.
                entry.after = last_worksheet;
            }
        }
        entries.push_back(std::move(entry));
    }
    // The written order: chartsheets that followed no worksheet, then each worksheet with those after it.
    SheetPlacement placement;
    placement.worksheet_positions.assign(worksheets, 0);
    std::vector<std::optional<std::size_t>> chart_positions(entries.size());
    std::vector<std::vector<std::size_t>> charts_after(worksheets + 1);  // slot 0: before every worksheet
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Slot w+1 holds the chartsheets that follow worksheet w, and slot 0 those that came
        // before any worksheet.
        if (entries[i].chartsheet) charts_after[entries[i].after ? *entries[i].after + 1 : 0].push_back(i);
    }
    std::size_t next = 0;
    const auto place_charts = [&](std::size_t slot) {
        for (const std::size_t i : charts_after[slot]) {
            chart_positions[i] = next;
            placement.chartsheets.emplace_back(next++, std::move(*entries[i].chartsheet));
        }
    };
    // Example: source [Chart1, A, Chart2, B] with model order [B, A]. Chart1 goes at 0, B at 1, A
    // at 2, and Chart2, which followed A, at 3. So chartsheets is filled in rising position order,
    // which write_workbook_xml relies on.
    place_charts(0);
    for (std::size_t w = 0; w < worksheets; ++w) {
        placement.worksheet_positions[w] = next++;
        place_charts(w + 1);
    }
    // Also one entry per source <sheet>: its written position, or none when it is not written.
    // remap_defined_names and source_opening_tab map source indexes through this.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        placement.source_positions.push_back(entries[i].worksheet ? std::optional(placement.worksheet_positions[*entries[i].worksheet])
                                                                  : chart_positions[i]);
    }
    return placement;
}

// Rewrites the text of each name that source_formula_now reports as changed by edits since
// loading, keeping its tags. A name with no current formula keeps its text.
std::string current_defined_names(const Vm& vm, std::string_view defined_names) {
    std::string names;
    bool changed = false;
    for (const DefinedNameElement& name : collect_defined_name_elements(defined_names)) {
        const std::string_view text = name.text;
        const auto current = source_formula_now(vm, defined_name_text(name));
        if (!current) {
            names += text;
            continue;
        }
        changed = true;
        names += text.substr(0, name.content_start);
        append_cell_text(names, *current);
        names += text.substr(name.content_end);
    }
    // The input comes back unchanged when no formula moved; otherwise the container is rebuilt
    // without its attributes.
    if (!changed) return std::string(defined_names);
    return "<definedNames>" + names + "</definedNames>";
}

KeptWorkbookElements keep_workbook_elements(std::string_view source_workbook, const Vm& vm,
                                            const RelationshipIdMap& relationship_ids) {
    KeptWorkbookElements kept;
    kept.root_attributes = kept_root_attributes(source_workbook, "workbook");
    kept.source_root_attributes = xml_root_attributes_if_named(source_workbook, "workbook");
    // The root's own children: a workbookView holds an extLst of its own.
    const std::vector<XmlRootChild> children = xml_root_children(source_workbook);
    const auto element = [&](std::string_view, std::string_view local) -> std::optional<std::string> {
        const auto found = find_root_child(children, local);
        return found ? std::optional<std::string>(*found) : std::nullopt;
    };
    kept.file_sharing = element(source_workbook, "fileSharing");
    kept.workbook_protection = element(source_workbook, "workbookProtection");
    // The placement must exist before the defined names, which are rescoped through it.
    kept.placement = place_sheets(source_workbook, vm, relationship_ids);
    kept.workbook_pr = element(source_workbook, "workbookPr");
    kept.book_views = element(source_workbook, "bookViews");
    kept.function_groups = element(source_workbook, "functionGroups");
    kept.external_references =
        renumber_children(source_workbook, "externalReferences", "externalReference", relationship_ids);
    // Defined names go through three passes in this order: rescoping, then current formulas, then
    // names of copied sheets. Run-time names are added only when the workbook is written.
    kept.defined_names = remap_defined_names(source_workbook, kept.placement);
    if (kept.defined_names) kept.defined_names = current_defined_names(vm, *kept.defined_names);
    if (!vm.copied_names.empty()) kept.defined_names = with_copied_names(vm, kept.placement, std::move(kept.defined_names));
    kept.calc_pr = element(source_workbook, "calcPr");
    kept.ole_size = element(source_workbook, "oleSize");
    kept.custom_workbook_views = element(source_workbook, "customWorkbookViews");
    kept.pivot_caches = renumber_children(source_workbook, "pivotCaches", "pivotCache", relationship_ids);
    kept.smart_tag_pr = element(source_workbook, "smartTagPr");
    kept.smart_tag_types = element(source_workbook, "smartTagTypes");
    kept.web_publishing = element(source_workbook, "webPublishing");
    kept.file_recovery_pr = element(source_workbook, "fileRecoveryPr");
    kept.web_publish_objects = element(source_workbook, "webPublishObjects");
    kept.ext_lst = element(source_workbook, "extLst");
    return kept;
}

// Returns a plan index, not a written position: the active sheet if it is shown, else the first
// shown sheet, else 0.
std::size_t active_tab(const std::vector<SheetPartPlan>& plans, const Vm& vm) {
    const std::vector<SheetState> states = written_states(plans, vm);
    for (std::size_t i = 0; i < plans.size(); ++i) {
        if (plans[i].key == vm.active_sheet && states[i] == SheetState::Visible) return i;
    }
    const auto visible = std::find(states.begin(), states.end(), SheetState::Visible);
    return visible == states.end() ? 0 : static_cast<std::size_t>(visible - states.begin());
}

// The source's opening tab is preferred while the active sheet is the one loaded. Otherwise the
// active plan index is turned into its written position.
std::size_t opening_tab(const std::vector<SheetPartPlan>& plans, const Vm& vm, const KeptWorkbookElements& kept) {
    if (const auto tab = source_opening_tab(plans, vm, kept)) return *tab;
    return kept.placement.worksheet_position(active_tab(plans, vm));
}

std::optional<std::size_t> source_opening_tab(const std::vector<SheetPartPlan>& plans, const Vm& vm,
                                              const KeptWorkbookElements& kept) {
    const SheetPlacement& placement = kept.placement;
    // Once the active sheet has changed, the source's activeTab says nothing about it.
    if (vm.active_sheet != vm.loaded_active_sheet) return std::nullopt;
    std::uint32_t source_tab = 0;
    if (kept.book_views) {
        if (const auto view = xml_extract_element(*kept.book_views, "workbookView")) {
            // Without a bookViews or a workbookView the source tab counts as 0.
            source_tab = xml_first_element_attr_u32(*view, "activeTab");
        }
    }
    const std::vector<std::optional<std::size_t>>& positions = placement.source_positions;
    // The source tab is a source <sheet> index, so it goes through source_positions; a tab past
    // the entries, or one naming an entry not written, gives none.
    if (source_tab >= positions.size() || !positions[source_tab]) return std::nullopt;
    const std::size_t tab = *positions[source_tab];
    const std::vector<SheetState> states = written_states(plans, vm);
    // Only worksheets are checked for visibility; a kept chartsheet at that position is accepted
    // as the opening tab.
    for (std::size_t i = 0; i < plans.size(); ++i) {
        if (placement.worksheet_position(i) == tab && states[i] != SheetState::Visible) return std::nullopt;
    }
    return tab;
}

std::optional<std::string> with_selection(const std::optional<std::string>& sheet_views, bool selected,
                                          std::size_t opening, bool keep_selected) {
    // With no sheetViews and the opening tab at 0, nothing is written.
    if (!sheet_views && opening == 0) return sheet_views;
    // A sheet not asked to be selected may stay selected when `keep_selected` holds.
    if (!selected && keep_selected) return sheet_views;
    bool now = false;
    if (sheet_views) {
        const std::string_view views = *sheet_views;
        std::size_t pos = 0;
        while (const auto tag = xml_next_start_tag(views, pos)) {
            // Moves past each start tag's attributes, capped at the text's end so the next search
            // never starts beyond it.
            pos = std::min(tag->attr_end() + 1, views.size());
            if (xml_local_name(tag->name) != "sheetView") continue;
            const auto flag = xml_first_element_attr(views.substr(tag->tag_start, pos - tag->tag_start), "tabSelected");
            // The sheet counts as selected when any sheetView has tabSelected "1" or "true".
            now = now || flag == "1" || flag == "true";
        }
    }
    if (now == selected) return sheet_views;
    return with_tab_selected(sheet_views, selected);
}

// Makes calcPr ask for a full recalculation on load, changing no other attribute.
std::string with_full_calc_on_load(const std::optional<std::string>& calc_pr) {
    static constexpr std::string_view kOn = " fullCalcOnLoad=\"1\"";
    if (!calc_pr) return fmt::format("<calcPr{}/>", kOn);
    const std::string_view text = *calc_pr;
    const std::optional<StartTagScan> tag = xml_next_start_tag(text, 0);
    if (!tag) return fmt::format("<calcPr{}/>", kOn);
    // Attribute by attribute: name, '=', a quoted value.
    std::size_t insert_at = tag->attr_start();
    std::size_t at = insert_at;
    const std::size_t end = tag->attr_end();
    while (at < end) {
        const std::size_t name_start = text.find_first_not_of(" \t\r\n", at);
        // The scan stops at the first attribute it cannot read as name, '=', quoted value; the
        // insertion point found so far is used.
        if (name_start >= end || text[name_start] == '/' || text[name_start] == '>') break;
        const std::size_t equals = text.find('=', name_start);
        if (equals >= end) break;
        const std::size_t quote = text.find_first_of("\"'", equals);
        if (quote >= end) break;
        const std::size_t close = text.find(text[quote], quote + 1);
        if (close >= end) break;
        const std::string_view name =
            text.substr(name_start, text.find_last_not_of(" \t\r\n", equals - 1) + 1 - name_start);
        if (name == "fullCalcOnLoad") {
            const std::string_view value = text.substr(quote + 1, close - quote - 1);
            if (value == "1" || value == "true") return *calc_pr;
            // An existing fullCalcOnLoad that is not "1" or "true" has its value replaced by 1
            // inside its own quotes.
            return std::string(text.substr(0, quote + 1)).append("1").append(text.substr(close));
        }
        // The new attribute goes after the last calcId or calcMode seen, else first: `<calcPr
        // calcId="5" iterate="1"/>` becomes `<calcPr calcId="5" fullCalcOnLoad="1" iterate="1"/>`.
        if (name == "calcId" || name == "calcMode") insert_at = close + 1;
        at = close + 1;
    }
    return std::string(text.substr(0, insert_at)).append(kOn).append(text.substr(insert_at));
}

std::string write_workbook_xml(const std::vector<SheetPartPlan>& plans, const Vm& vm, const KeptWorkbookElements& kept) {
    std::string out(kXmlDeclaration);
    const SheetPlacement& placement = kept.placement;
    // The views are built first because their text, like every kept element and chartsheet, is
    // passed to declare_used_prefixes, so that each prefix they use is declared on the root.
    const std::string views =
        book_views_for(kept.book_views, opening_tab(plans, vm, kept), placement.written_count(plans.size()));
    std::vector<std::string_view> kept_texts;
    for (const auto* text :
         {&kept.file_sharing, &kept.workbook_pr, &kept.workbook_protection, &kept.function_groups,
          &kept.external_references, &kept.defined_names, &kept.calc_pr, &kept.ole_size, &kept.custom_workbook_views,
          &kept.pivot_caches, &kept.smart_tag_pr, &kept.smart_tag_types, &kept.web_publishing,
          &kept.file_recovery_pr, &kept.web_publish_objects, &kept.ext_lst}) {
        if (*text) kept_texts.push_back(**text);
    }
    kept_texts.push_back(views);
    for (const auto& [position, sheet] : placement.chartsheets) kept_texts.push_back(sheet);
    // Without reusable source root attributes, the root declares the main and relationships
    // namespaces itself.
    const std::string root = declare_used_prefixes(
        kept.root_attributes ? *kept.root_attributes
                             : fmt::format("xmlns=\"{}\" xmlns:r=\"{}\"", kMainNamespace, kRelationshipsNamespace),
        kept_texts, kept.source_root_attributes);
    fmt::format_to(std::back_inserter(out), "<workbook {}>\n", root);
    // The elements follow the order of the SpreadsheetML workbook element, with sheets between
    // bookViews and functionGroups.
    append_line(out, kept.file_sharing);
    append_line(out, kept.workbook_pr);
    append_line(out, kept.workbook_protection);
    if (!views.empty()) append_line(out, views);
    out += "<sheets>\n";
    const std::vector<SheetState> states = written_states(plans, vm);
    auto chartsheet = placement.chartsheets.begin();
    // Writes every chartsheet placed before `position`; the iterator only advances, so
    // placement.chartsheets must be in rising position order.
    const auto charts_before = [&](std::size_t position) {
        for (; chartsheet != placement.chartsheets.end() && chartsheet->first < position; ++chartsheet) {
            append_line(out, chartsheet->second);
        }
    };
    for (std::size_t i = 0; i < plans.size(); ++i) {
        charts_before(placement.worksheet_position(i));
        out += "<sheet name=\"";
        append_xml_escaped(out, plans[i].display_name);
        out += "\" sheetId=\"";
        append_xml_escaped(out, plans[i].sheet_id);
        fmt::format_to(std::back_inserter(out), "\" r:id=\"{}\"", plans[i].rel_id);
        // Only a sheet that is not shown gets a state attribute.
        if (states[i] != SheetState::Visible) fmt::format_to(std::back_inserter(out), " state=\"{}\"", sheet_state_text(states[i]));
        out += "/>\n";
    }
    // Chartsheets placed after the last worksheet are written here.
    charts_before(placement.written_count(plans.size()));
    out += "</sheets>\n";
    append_line(out, kept.function_groups);
    append_line(out, kept.external_references);
    // Run-time names are merged in only now, after defined names were rescoped and rewritten in
    // keep_workbook_elements.
    append_line(out, with_run_time_names(vm, kept.defined_names));
    append_line(out, kept.calc_pr);
    append_line(out, kept.ole_size);
    append_line(out, kept.custom_workbook_views);
    append_line(out, kept.pivot_caches);
    append_line(out, kept.smart_tag_pr);
    append_line(out, kept.smart_tag_types);
    append_line(out, kept.web_publishing);
    append_line(out, kept.file_recovery_pr);
    append_line(out, kept.web_publish_objects);
    append_line(out, kept.ext_lst);
    out += "</workbook>\n";
    return out;
}

std::string write_workbook_rels_xml(const std::vector<SheetPartPlan>& plans, bool keep_vba_project,
                                    const std::vector<Relationship>& kept) {
    std::vector<Relationship> relationships;
    // Sheets keep their plan's relationship id. Every later entry is numbered by its place in the
    // list, the scheme renumber_workbook_relationships must match.
    relationships.reserve(plans.size() + 3 + kept.size());
    for (const SheetPartPlan& plan : plans) {
        // A part outside xl/ is named from the package root: relative to xl/ it would name another part.
        std::string target = std::string_view(plan.part_name).starts_with("xl/") ? plan.part_name.substr(3)
                                                                                 : "/" + plan.part_name;
        relationships.push_back(Relationship{plan.rel_id, office_relationship_type("worksheet"), std::move(target)});
    }
    const auto add = [&](std::string type, std::string target, std::string mode = {}) {
        relationships.push_back(Relationship{fmt::format("rId{}", relationships.size() + 1), std::move(type),
                                             std::move(target), std::move(mode)});
    };
    add(office_relationship_type("sharedStrings"), "sharedStrings.xml");
    add(office_relationship_type("styles"), "styles.xml");
    if (keep_vba_project) add(std::string(kVbaProjectRelationship), "vbaProject.bin");
    // Kept relationships keep their type, target and target mode, and only get new ids, in the
    // order of `kept`.
    for (const Relationship& relationship : kept) add(relationship.type, relationship.target, relationship.target_mode);
    return relationships_part_xml(relationships, "\n");
}

}  // namespace vantrel
