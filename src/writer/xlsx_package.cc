// The spine of an .xlsx/.xlsm save: shared strings, source package, plan, carried parts, then the entries
// in their fixed order. Must never change the model, nor let a part name reach the archive twice.
#include "writer/xlsx_package.h"

#include <algorithm>
#include <map>

#include "reader/package.h"
#include "reader/relationships.h"
#include "reader/style_patch.h"
#include "reader/workbook_parts.h"
#include "types/ascii.h"
#include "types/failure.h"
#include "vm/stale_values.h"
#include "writer/archive.h"
#include "writer/array_formulas.h"
#include "writer/copied_sheet_parts.h"
#include "writer/package_parts.h"
#include "writer/shared_strings.h"
#include "writer/sheet_cells.h"
#include "writer/sheet_plan.h"
#include "writer/styles.h"
#include "writer/table_parts.h"
#include "writer/workbook_xml.h"
#include "writer/cell_text.h"
#include "writer/kept_edit_replay.h"
#include "writer/namespaces.h"
#include "writer/relationships.h"
#include "writer/worksheet_xml.h"
#include "xml/raw_xml.h"
#include "xml/xml_escape.h"
#include "xml/xml_reader.h"
#include "xml/xml_text.h"

namespace vantrel {
namespace {

// The relationships part of a workbook part that stood in `folder`, its relative targets made absolute
// for the part's new place in xl/. Targets outside the package stay as written.
std::string with_absolute_targets(std::string_view rels, std::string_view folder) {
    std::vector<Relationship> relationships = parse_relationships(rels);
    for (Relationship& relationship : relationships) {
        if (!relationship.external() && !relationship.target.empty() && !relationship.target.starts_with('/')) {
            relationship.target = "/" + resolve_part_target(folder, relationship.target);
        }
    }
    return relationships_part_xml(relationships, "\n");
}

// The styles and shared-strings parts under the names the save writes them as, wherever the workbook's
// relationships placed them: the save patches the styles the load read.
void canonicalize_workbook_parts(SourceParts& package) {
    constexpr std::string_view rels_name = "xl/_rels/workbook.xml.rels";
    const auto rels = package.utf8(rels_name);
    if (!rels) return;
    const std::vector<Relationship> relationships = parse_relationships(*rels);
    for (const auto& [suffix, usual] : {std::pair<std::string_view, std::string_view>{"/styles", "xl/styles.xml"},
                                        {"/sharedStrings", "xl/sharedStrings.xml"}}) {
        const std::string target = workbook_related_part(relationships, kDefaultWorkbookPart, suffix, usual);
        if (target != usual && package.contains(target)) package.rename(target, std::string(usual));
    }
}

// A Strict package is saved transitional throughout: its XML parts are read with the transitional names.
void make_transitional(SourceParts& package) {
    const auto workbook = package.utf8(kDefaultWorkbookPart);
    if (!workbook || !uses_strict_namespaces(*workbook)) return;
    std::vector<std::string> names;
    for (const auto& [name, entry] : package) {
        if (name.ends_with(".xml") || name.ends_with(".rels") || name.ends_with(".vml")) names.push_back(name);
    }
    for (const std::string& name : names) {
        const auto text = package.utf8(name);
        if (text && uses_strict_namespaces(*text)) package.replace(name, transitional_namespaces(*text));
    }
}

// Part names are case-insensitive: the entries the save regenerates or looks up by name are renamed to the
// spelling the save uses, so that none is both written anew and carried over. A workbook part that the
// package relationships place elsewhere is taken as xl/workbook.xml, with its relationships part.
void canonicalize_part_names(SourceParts& package, const Vm& vm) {
    std::vector<std::string> wanted = {"[Content_Types].xml", "_rels/.rels"};
    const std::string* root_rels = package.bytes("_rels/.rels");
    std::string workbook = workbook_part_from_root_rels(
        root_rels == nullptr ? std::nullopt : std::optional<std::string_view>(*root_rels));
    wanted.push_back(std::string(kDefaultWorkbookPart));
    wanted.push_back("xl/_rels/workbook.xml.rels");
    wanted.push_back("xl/styles.xml");
    wanted.push_back("xl/sharedStrings.xml");
    for (const auto& [key, info] : vm.sheet_infos) {
        if (!info.part_path) continue;
        wanted.push_back(*info.part_path);
        wanted.push_back(relationships_part_of(*info.part_path));
    }
    // A loaded table's part takes its edits by the name its relationship gave it.
    for (const auto& [key, tables] : vm.tables) {
        for (const Table& table : tables) {
            if (!table.part_path.empty()) wanted.push_back(table.part_path);
        }
    }
    std::map<std::string, std::string> by_lower;
    for (const std::string& name : wanted) by_lower.emplace(ascii_lowered(name), name);
    std::vector<std::pair<std::string, std::string>> renames;
    for (const auto& [name, bytes] : package) {
        const auto found = by_lower.find(ascii_lowered(name));
        if (found != by_lower.end() && found->second != name) renames.emplace_back(name, found->second);
    }
    for (const auto& [from, to] : renames) package.rename(from, to);
    const std::string lower_workbook = ascii_lowered(workbook);
    if (lower_workbook != ascii_lowered(kDefaultWorkbookPart) && !package.contains(std::string(kDefaultWorkbookPart))) {
        for (const auto& [name, bytes] : package) {
            if (ascii_lowered(name) == lower_workbook) {
                workbook = name;
                break;
            }
        }
        const std::string lower_rels = ascii_lowered(relationships_part_of(workbook));
        std::optional<std::string> workbook_rels;
        for (const auto& [name, bytes] : package) {
            if (ascii_lowered(name) == lower_rels) workbook_rels = name;
        }
        package.rename(workbook, std::string(kDefaultWorkbookPart));
        if (workbook_rels) {
            package.rename(*workbook_rels, "xl/_rels/workbook.xml.rels");
            const std::string folder(part_folder(workbook));
            if (folder != "xl/") {
                if (const auto rels = package.utf8("xl/_rels/workbook.xml.rels")) {
                    package.replace("xl/_rels/workbook.xml.rels", with_absolute_targets(*rels, folder));
                }
            }
        }
    }
    canonicalize_workbook_parts(package);
}

std::optional<SourceParts> source_parts(const Vm& vm) {
    if (!vm.source_package) return std::nullopt;
    SourceParts package(*vm.source_package);
    canonicalize_part_names(package, vm);
    make_transitional(package);
    return package;
}

// Document properties of a workbook made here, as spreadsheet applications write them: without them
// LibreOffice takes the file for one that no spreadsheet application wrote, and reads some texts otherwise.
constexpr std::string_view kAppXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
    "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
    "<Application>Microsoft Excel</Application><DocSecurity>0</DocSecurity><ScaleCrop>false</ScaleCrop>"
    "<LinksUpToDate>false</LinksUpToDate><SharedDoc>false</SharedDoc>"
    "<HyperlinksChanged>false</HyperlinksChanged><AppVersion>16.0300</AppVersion></Properties>\n";
constexpr std::string_view kCoreXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<cp:coreProperties "
    "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
    "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
    "</cp:coreProperties>\n";

void add_document_properties(CarriedParts& carried) {
    carried.package_relationships.push_back(
        Relationship{"", "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
                     "docProps/core.xml"});
    carried.package_relationships.push_back(Relationship{
        "", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties", "docProps/app.xml"});
    carried.overrides.push_back(
        ContentTypeOverride{"/docProps/app.xml", "application/vnd.openxmlformats-officedocument.extended-properties+xml"});
    carried.overrides.push_back(
        ContentTypeOverride{"/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml"});
    carried.made.emplace("docProps/app.xml", kAppXml);
    carried.made.emplace("docProps/core.xml", kCoreXml);
}

// The names of the carried-over parts, ascending bytewise, each once: the source entries carried over and
// the parts this save made.
std::vector<std::string> carried_part_names(const CarriedParts& carried) {
    std::vector<std::string> names = carried.names;
    for (const auto& [name, bytes] : carried.made) names.push_back(name);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// What the save writes, loading must read: a package of more entries than the reader takes is refused here.
void check_entry_count(std::size_t sheets, std::size_t carried) {
    // Content types, package and workbook relationships, the workbook, shared strings and styles.
    constexpr std::size_t regenerated = 6;
    const std::uint64_t entries = std::uint64_t{regenerated} + sheets + carried;
    if (entries > PackageLimits::max_entries) {
        fail("too many parts to save: the package would have {} entries (maximum is {})", entries,
             PackageLimits::max_entries);
    }
}

// The source entries carried over as stored are copied without being inflated: a damaged one would be
// written with a checksum the reader refuses, or, stored without compression, given a fresh one. Checked
// before the archive is begun.
void check_carried_entries(const SourceParts* package, const CarriedParts& carried,
                           const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        if (carried.made.contains(name) || package->replaced(name)) continue;
        check_stored_entry(name, *package->stored(name));
    }
}

// Each carried-over part with the bytes this save made for it or, failing that, its source entry as stored.
void add_carried_parts(ZipBuilder& archive, const SourceParts* package, CarriedParts& carried,
                       const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        if (const auto made = carried.made.find(name); made != carried.made.end()) {
            archive.add(name, std::move(made->second));
        } else if (package->replaced(name)) {
            archive.add(name, *package->read(name));
        } else {
            archive.add_stored(name, *package->stored(name));
        }
    }
}

// The highest sheetId of the source's sheet list, chartsheets included, so no new sheet takes one of theirs.
std::uint32_t highest_source_sheet_id(std::optional<std::string_view> workbook) {
    std::uint32_t highest = 0;
    if (!workbook) return highest;
    for (const std::string_view sheet : xml_collect_children(*workbook, "sheets", "sheet")) {
        highest = std::max(highest, xml_first_element_attr_u32(sheet, "sheetId"));
    }
    return highest;
}

// The parts a sheet's relationships lead to that hold cell positions (comments, their notes' drawing, the
// drawing of charts, pictures and shapes) and every chart's formulas, brought up to date with the edits
// since the load. Only parts carried over as they were are patched, and only when their text changes.
void replay_kept_parts(const SourceParts& package, const Vm& vm, const std::vector<SheetPartPlan>& plans,
                       CarriedParts& carried) {
    const auto is_carried = [&](const std::string& name) {
        return std::binary_search(carried.names.begin(), carried.names.end(), name) && !carried.made.contains(name);
    };
    const auto patch = [&](const std::string& name, auto&& replay) {
        if (!is_carried(name)) return;
        const auto text = package.utf8(name);
        if (!text) return;
        std::string replayed = replay(*text);
        if (replayed != *text) carried.made.insert_or_assign(name, std::move(replayed));
    };
    for (const SheetPartPlan& plan : plans) {
        const auto log = vm.kept_edits.find(plan.key);
        if (!plan.has_source_part || log == vm.kept_edits.end() || log->second.empty()) continue;
        if (!is_carried(plan.rels_part_name)) continue;
        const auto rels = package.utf8(plan.rels_part_name);
        if (!rels) continue;
        for (const Relationship& rel : parse_relationships(*rels)) {
            const auto related = related_part(plan.rels_part_name, rel);
            if (!related) continue;
            const std::string& target = *related;
            if (rel.type.ends_with("/comments")) {
                patch(target, [&](std::string_view text) { return replayed_comments(text, log->second); });
            } else if (rel.type.ends_with("/vmlDrawing")) {
                patch(target, [&](std::string_view text) { return replayed_vml_drawing(text, log->second); });
            } else if (rel.type.ends_with("/drawing")) {
                patch(target, [&](std::string_view text) { return replayed_drawing_anchors(text, log->second); });
            }
        }
    }
    if (vm.workbook_kept_edits.empty()) return;
    for (const std::string& name : carried.names) {
        if (name.find("/charts/chart") == std::string::npos || !name.ends_with(".xml")) continue;
        patch(name, [&](std::string_view text) { return replayed_chart_formulas(text, vm); });
    }
}

// A chartsheet's tab is selected as a worksheet's is; its part is patched only when it says otherwise.
void select_chartsheet_tabs(const SourceParts& package, CarriedParts& carried, const SheetPlacement& placement,
                            const RelationshipIdMap& ids, std::size_t opening, bool keep_selected) {
    for (const auto& [position, entry] : placement.chartsheets) {
        const auto id = xml_first_element_attr(entry, "id");
        if (!id) continue;
        for (const Relationship& rel : carried.workbook_relationships) {
            const auto renumbered = ids.find(rel.id);
            if (renumbered == ids.end() || renumbered->second != *id) continue;
            const std::string part = resolve_relationship_target("xl/_rels/workbook.xml.rels", rel.target);
            if (!std::binary_search(carried.names.begin(), carried.names.end(), part) || carried.made.contains(part)) break;
            const auto text = package.utf8(part);
            const auto views = text ? xml_extract_element(*text, "sheetViews") : std::nullopt;
            if (!views) break;
            const auto selected = with_selection(std::string(*views), position == opening, opening, keep_selected);
            if (!selected || *selected == *views) break;
            std::string patched(*text);
            patched.replace(static_cast<std::size_t>(views->data() - text->data()), views->size(), *selected);
            carried.made.insert_or_assign(part, std::move(patched));
            break;
        }
    }
}

// The cm value that marks a dynamic array: a loaded one's (it names the record of the metadata part
// carried over), else the first record, which the metadata part this save adds holds. A carried part
// that no loaded formula names may hold no such record (value metadata only): the new formulas are then
// written as plain array formulas, which every reader takes.
std::string dynamic_array_cm(const Vm& vm, const SourceParts* package) {
    for (const auto& [key, marks] : vm.array_formulas) {
        for (const auto& [pos, mark] : marks) {
            if (!mark.cm.empty()) return mark.cm;
        }
    }
    if (package != nullptr && package->contains(kMetadataPart)) return {};
    return "1";
}

// The metadata part a dynamic-array mark names, added when the source package carries none.
void add_dynamic_array_metadata(CarriedParts& carried) {
    const std::string name(kMetadataPart);
    if (std::binary_search(carried.names.begin(), carried.names.end(), name) || carried.made.contains(name)) return;
    carried.made.emplace(name, std::string(dynamic_array_metadata_xml()));
    carried.overrides.push_back(ContentTypeOverride{"/" + name, std::string(kMetadataContentType)});
    std::sort(carried.overrides.begin(), carried.overrides.end(),
              [](const ContentTypeOverride& a, const ContentTypeOverride& b) { return a.part_name < b.part_name; });
    auto& relationships = carried.workbook_relationships;
    const auto at = std::upper_bound(relationships.begin(), relationships.end(), std::string_view("metadata.xml"),
                                     [](std::string_view target, const Relationship& r) { return target < r.target; });
    relationships.insert(at, Relationship{"", std::string(kMetadataRelationship), "metadata.xml"});
}

PlanCounters plan_counters(const SourceParts* package, const Vm& vm) {
    PlanCounters counters;
    bool numbered = false;
    if (package != nullptr) {
        for (const auto& [name, bytes] : *package) {
            if (const auto n = sheet_part_number(name)) {
                counters.part_number = std::max(counters.part_number, *n);
                numbered = true;
            }
        }
    }
    if (!numbered) counters.part_number = highest_info_part_number(vm);
    const auto workbook = package != nullptr ? package->utf8("xl/workbook.xml") : std::nullopt;
    counters.sheet_id = std::max(highest_sheet_id(vm), highest_source_sheet_id(workbook));
    return counters;
}

}  // namespace

bool has_named_style(const Vm& vm, std::string_view name) {
    const std::optional<SourceParts> source = source_parts(vm);
    const std::optional<std::string> styles = source ? source->read("xl/styles.xml") : std::nullopt;
    return find_named_style_xf_id(styles ? std::string_view(*styles) : kDefaultStylesXml, name).has_value();
}

std::string build_xlsx_package(const Vm& vm, bool macro_enabled) {
    std::optional<SourceParts> source = source_parts(vm);
    const SourceParts* package = source ? &*source : nullptr;
    // The styles step gives each cell its format index, so it runs before the cells are ordered.
    std::optional<std::string> source_styles;
    if (package != nullptr) source_styles = package->read("xl/styles.xml");
    StylesStep styles = run_styles_step(vm, std::move(source_styles));

    // Every sheet's cells in order: a cell outside the grid refuses the save before anything is built.
    std::vector<SheetRows> sheet_rows;
    std::vector<SheetArrayFormulas> sheet_arrays(vm.sheet_order.size());
    sheet_rows.reserve(vm.sheet_order.size());
    const std::string new_cm = dynamic_array_cm(vm, package);
    bool dynamic_arrays = false;
    for (std::size_t i = 0; i < vm.sheet_order.size(); ++i) {
        const std::string& key = vm.sheet_order[i];
        const CellMap* cells = vm.sheet_cells(key);
        if (cells == nullptr) {
            sheet_rows.push_back(SheetRows{{}, {0}, {}});
            continue;
        }
        const auto marks = vm.array_formulas.find(key);
        const auto extents = vm.array_extents.find(key);
        sheet_arrays[i] = sheet_array_formulas(*cells, marks == vm.array_formulas.end() ? nullptr : &marks->second,
                                               extents == vm.array_extents.end() ? nullptr : &extents->second, new_cm);
        dynamic_arrays = dynamic_arrays || sheet_arrays[i].dynamic;
        sheet_rows.push_back(sort_sheet_cells(key, *cells, styled_map(styles.cell_styles, vm.cell_style_ids, key)));
    }
    const bool keep_vba_project =
        macro_enabled && package != nullptr &&
        std::any_of(package->begin(), package->end(), [](const auto& entry) { return entry.first.starts_with("xl/vbaProject"); });

    const std::vector<SheetPartPlan> plans = plan_sheet_parts(vm, plan_counters(package, vm));
    const DroppedTableParts dropped_tables =
        package != nullptr ? dropped_table_parts(*package, vm, plans) : DroppedTableParts{};
    CarriedParts carried = package != nullptr
                               ? carry_over_parts(*package, vm, plans, macro_enabled, dropped_tables.parts)
                               : CarriedParts{};
    if (package == nullptr) add_document_properties(carried);
    if (package != nullptr) {
        unrelate_dropped_table_parts(*package, dropped_tables, plans, carried);
        patch_edited_table_parts(*package, vm, carried);
        replay_kept_parts(*package, vm, plans, carried);
    }
    // Before the table parts, which relate theirs after the copies' own relationships.
    const CopiedSheets copied_sheets = package != nullptr ? add_copied_sheet_parts(*package, vm, plans, carried) : CopiedSheets{};
    const NewTableParts new_table_parts = add_new_table_parts(package, vm, plans, carried);
    if (dynamic_arrays) add_dynamic_array_metadata(carried);
    const std::vector<std::string> carried_names = carried_part_names(carried);
    check_entry_count(plans.size(), carried_names.size());
    check_carried_entries(package, carried, carried_names);

    ZipBuilder archive;
    archive.add("[Content_Types].xml", write_content_types_xml(plans, macro_enabled, carried.overrides));
    archive.add("_rels/.rels", write_root_rels_xml(carried.package_relationships));

    KeptWorkbookElements kept_workbook;
    const auto source_workbook = package != nullptr ? package->utf8("xl/workbook.xml") : std::nullopt;
    const RelationshipIdMap relationship_ids =
        renumber_workbook_relationships(plans.size(), keep_vba_project, carried.workbook_relationships);
    if (const auto workbook = source_workbook) {
        kept_workbook = keep_workbook_elements(*workbook, vm, relationship_ids);
    }
    if (formula_values_stale(vm)) kept_workbook.calc_pr = with_full_calc_on_load(kept_workbook.calc_pr);
    archive.add("xl/workbook.xml", write_workbook_xml(plans, vm, kept_workbook));
    archive.add("xl/_rels/workbook.xml.rels",
                write_workbook_rels_xml(plans, keep_vba_project, carried.workbook_relationships));

    // The tab that opens is selected. The tabs selected with it in the source stay selected (a group of
    // sheets) while it opens where the source did; otherwise it is selected alone.
    const std::size_t opening = opening_tab(plans, vm, kept_workbook);
    const bool keep_selected = source_opening_tab(plans, vm, kept_workbook).has_value();
    if (package != nullptr) {
        select_chartsheet_tabs(*package, carried, kept_workbook.placement, relationship_ids, opening, keep_selected);
    }
    SharedStringTable shared_strings;
    for (std::size_t i = 0; i < plans.size(); ++i) {
        const SheetPartPlan& plan = plans[i];
        KeptSheetElements kept;
        const auto log = vm.kept_edits.find(plan.key);
        if (package != nullptr && plan.has_source_part) {
            if (const auto text = package->read(plan.part_name); text && is_valid_utf8(*text)) {
                const bool rels_carried =
                    std::binary_search(carried.names.begin(), carried.names.end(), plan.rels_part_name);
                kept = keep_sheet_elements(*text, rels_carried);
                if (log != vm.kept_edits.end()) replay_kept_edits(kept, log->second);
            }
        } else if (const auto copy = copied_sheets.find(plan.key); copy != copied_sheets.end()) {
            // A copy of a loaded sheet keeps what its source's part held, as its source's own save does.
            if (const auto text = package->read(copy->second.source_part); text && is_valid_utf8(*text)) {
                kept = keep_copied_sheet_elements(*text, copy->second.related_ids);
                if (log != vm.kept_edits.end()) replay_kept_edits(kept, log->second);
            }
        }
        const auto dropped_ids = dropped_tables.relationship_ids.find(plan.key);
        if (dropped_ids != dropped_tables.relationship_ids.end()) {
            kept.table_parts = table_parts_without(kept.table_parts, dropped_ids->second);
        }
        if (const auto added = new_table_parts.find(plan.key); added != new_table_parts.end()) {
            kept.table_parts = table_parts_with(kept.table_parts, added->second);
        }
        kept.sheet_views =
            with_selection(kept.sheet_views, kept_workbook.placement.worksheet_position(i) == opening, opening, keep_selected);
        SheetLayout layout = sheet_layout(vm, plan.key);
        layout.row_styles = styled_map(styles.row_styles, vm.row_style_ids, plan.key);
        layout.column_styles = styled_map(styles.column_styles, vm.column_style_spans, plan.key);
        layout.array_formulas = &sheet_arrays[i].anchors;
        std::string part = write_worksheet_xml(sheet_rows[i], layout, kept, shared_strings);
        sheet_rows[i] = SheetRows{};
        archive.add(plan.part_name, std::move(part));
    }
    archive.add("xl/sharedStrings.xml", write_shared_strings_xml(shared_strings.texts, shared_strings.rich));
    archive.add("xl/styles.xml", std::move(styles.styles));
    add_carried_parts(archive, package, carried, carried_names);
    return archive.finish();
}

}  // namespace vantrel
