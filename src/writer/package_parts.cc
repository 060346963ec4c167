// The carried-over parts of a save and the package-level parts that list them.
// Must never carry a part that only deleted sheets or dropped tables reach, nor keep a relationship whose
// target is not copied.
#include "writer/package_parts.h"

#include <algorithm>

#include <fmt/format.h>

#include "types/failure.h"
#include "writer/cell_text.h"
#include "writer/relationships.h"
#include "xml/xml_escape.h"
#include "xml/xml_reader.h"
#include "xml/xml_text.h"

namespace vantrel {
namespace {

using NameSet = std::set<std::string, std::less<>>;

// Parts the save writes anew, so carry_over_parts never copies these names from the source; the
// match is on the exact bytes of the name.
constexpr std::string_view kRegeneratedParts[] = {
    "[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
    "xl/styles.xml",       "xl/sharedStrings.xml",
};

bool is_regenerated(std::string_view name) {
    return std::find(std::begin(kRegeneratedParts), std::end(kRegeneratedParts), name) != std::end(kRegeneratedParts);
}

// A prefix test, so "xl/vbaProject.bin" and any other entry whose name starts with "xl/vbaProject"
// count as VBA project parts.
bool is_vba_project_part(std::string_view name) { return name.starts_with("xl/vbaProject"); }

// Collects the part names a relationships part points at, each resolved against `rels_name` by
// related_part; a relationship it cannot resolve adds nothing, and a missing, unreadable or
// non-UTF-8 relationships part gives an empty set.
NameSet rels_targets(const SourceParts& package, std::string_view rels_name) {
    NameSet targets;
    const auto text = package.utf8(rels_name);
    if (!text) return targets;
    for (const Relationship& relationship : parse_relationships(*text)) {
        if (auto part = related_part(rels_name, relationship)) targets.insert(std::move(*part));
    }
    return targets;
}

// Every part reachable from `start` through relationships parts, the relationships parts included; targets
// in `stop` are neither entered nor followed.
NameSet reach_from(const SourceParts& package, NameSet start, const NameSet* stop) {
    // A depth-first worklist; the start parts are already in `reach`, so they are never queued a
    // second time.
    std::vector<std::string> pending(start.begin(), start.end());
    NameSet reach = std::move(start);
    while (!pending.empty()) {
        const std::string part = std::move(pending.back());
        pending.pop_back();
        const std::string rels = relationships_part_of(part);
        // A part without a relationships part in the package leads nowhere further.
        if (!package.contains(rels)) continue;
        reach.insert(rels);
        for (const std::string& target : rels_targets(package, rels)) {
            // A stopped target is not even added to `reach`, so a path that passes through a
            // dropped part does not make what lies behind it reachable.
            if (stop != nullptr && stop->contains(target)) continue;
            // insert() reports false for a part already seen, which is what ends the walk on
            // cycles such as A to B to A.
            if (reach.insert(target).second) pending.push_back(target);
        }
    }
    return reach;
}

// Keeps a source relationship only when its type is non-empty and not excluded, and its resolved
// target is among the copied parts; the result is sorted by Target string, stably, so equal
// targets keep their source order.
std::vector<Relationship> kept_relationships(const SourceParts& package, std::string_view rels_name,
                                             std::initializer_list<std::string_view> excluded_types,
                                             const NameSet& copied) {
    std::vector<Relationship> kept;
    const auto text = package.utf8(rels_name);
    if (!text) return kept;
    for (Relationship& relationship : parse_relationships(*text)) {
        const auto excluded = std::find(excluded_types.begin(), excluded_types.end(), relationship.type);
        if (relationship.type.empty() || excluded != excluded_types.end()) continue;
        const auto part = related_part(rels_name, relationship);
        if (!part || !copied.contains(*part)) continue;
        kept.push_back(std::move(relationship));
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Relationship& a, const Relationship& b) { return a.target < b.target; });
    return kept;
}

// Both attribute values are escaped, so a part name or content type containing quotes or
// ampersands still yields well-formed XML.
void append_override(std::string& out, std::string_view part_name, std::string_view content_type) {
    out += "<Override PartName=\"";
    append_xml_escaped(out, part_name);
    out += "\" ContentType=\"";
    append_xml_escaped(out, content_type);
    out += "\"/>\n";
}

}  // namespace

SourceParts::SourceParts(const SourcePackage& package) {
    // Holds pointers into `package.entries`, so the SourcePackage must outlive this object; the
    // hint only speeds insertion and does not change the order, which the map keeps by name.
    for (const auto& [name, entry] : package.entries) entries_.emplace_hint(entries_.end(), name, &entry);
}

const StoredEntry* SourceParts::stored(std::string_view name) const {
    const auto found = entries_.find(name);
    return found == entries_.end() ? nullptr : found->second;
}

std::optional<std::string> SourceParts::read(std::string_view name) const {
    // A replaced name always has text in `plain_`, because replace and rename put it there
    // together with the mark in `replaced_`.
    if (replaced_.contains(name)) return *plain_.find(name)->second;
    const StoredEntry* entry = stored(name);
    if (entry == nullptr) return std::nullopt;
    try {
        return inflate_stored_entry(name, *entry);
    } catch (const Failure&) {
        return std::nullopt;
    }
}

const std::string* SourceParts::bytes(std::string_view name) const {
    auto found = plain_.find(name);
    // The outcome is cached even when it is a failure (nullopt), so a damaged entry is inflated at
    // most once; `plain_` is mutable for this reason.
    if (found == plain_.end()) found = plain_.emplace(std::string(name), read(name)).first;
    return found->second ? &*found->second : nullptr;
}

std::optional<std::string_view> SourceParts::utf8(std::string_view name) const {
    const std::string* text = bytes(name);
    if (text == nullptr || !is_valid_utf8(*text)) return std::nullopt;
    // The view points into a node of `plain_`, whose address map insertions do not move.
    return std::string_view(*text);
}

void SourceParts::rename(const std::string& from, const std::string& to) {
    // A no-op when nothing changes or `to` is taken, so an existing entry is never overwritten.
    if (from == to || entries_.contains(to)) return;
    auto node = entries_.extract(from);
    if (node.empty()) return;
    node.key() = to;
    entries_.insert(std::move(node));
    // Cached bytes under `from` are dropped, and any cache under `to` is erased, so the next read
    // of `to` inflates the renamed entry. Only replaced text moves across, since it cannot be read
    // back from the stored entry.
    auto text = plain_.extract(from);
    plain_.erase(to);
    if (replaced_.erase(from) != 0) {
        text.key() = to;
        plain_.insert(std::move(text));
        replaced_.insert(to);
    }
}

void SourceParts::replace(const std::string& name, std::string text) {
    // Only an existing entry can be replaced; the text goes into the same cache that bytes() and
    // read() consult.
    if (!entries_.contains(name)) return;
    plain_.insert_or_assign(name, std::move(text));
    replaced_.insert(name);
}

NameSet excluded_parts(const SourceParts& package, const Vm& vm, const std::vector<SheetPartPlan>& plans,
                       const NameSet& dropped_tables) {
    NameSet planned;
    for (const SheetPartPlan& plan : plans) planned.insert(plan.part_name);
    NameSet dropped = dropped_tables;
    for (const auto& [key, info] : vm.sheet_infos) {
        // A loaded sheet that has a part but no plan was deleted since the load, so its part is
        // dropped.
        if (info.part_path && !planned.contains(*info.part_path)) dropped.insert(*info.part_path);
    }
    constexpr std::string_view workbook_rels = "xl/_rels/workbook.xml.rels";
    if (const auto text = package.utf8(workbook_rels)) {
        const std::string worksheet_type = office_relationship_type("worksheet");
        for (const Relationship& relationship : parse_relationships(*text)) {
            if (relationship.type != worksheet_type) continue;
            auto part = related_part(workbook_rels, relationship);
            // Also drops source worksheets that no sheet in the workbook still refers to.
            if (part && !planned.contains(*part)) dropped.insert(std::move(*part));
        }
    }
    if (dropped.empty()) return {};
    // The roots are the planned sheets plus everything the workbook and package relationships
    // point at, minus the dropped parts.
    NameSet roots = planned;
    roots.merge(rels_targets(package, workbook_rels));
    roots.merge(rels_targets(package, "_rels/.rels"));
    for (const std::string& part : dropped) roots.erase(part);
    const NameSet kept_reach = reach_from(package, std::move(roots), &dropped);
    NameSet excluded;
    // Excluded means reachable from a dropped part but not from any kept root. For example, a
    // drawing used only by a dropped sheet goes, while an image that a kept sheet's drawing also
    // reaches stays.
    for (const std::string& part : reach_from(package, dropped, nullptr)) {
        if (!kept_reach.contains(part) && package.contains(part)) excluded.insert(part);
    }
    return excluded;
}

std::optional<std::string> content_type_of_part(std::string_view name, const ContentTypeEntries& source) {
    // Part names compare without letter case: a save may write a part as its relationship spells it.
    const std::string part_name = part_name_key("/" + std::string(name));
    for (const auto& [overridden, content_type] : source.overrides) {
        if (part_name_key(overridden) == part_name) return content_type;
    }
    const std::size_t dot = name.rfind('.');
    // A name without a dot is compared as a whole against the Default extensions.
    const std::string_view extension = dot == std::string_view::npos ? name : name.substr(dot + 1);
    // "rels" and "xml" are skipped because write_content_types_xml always writes those two
    // Defaults itself; an .xml part with no matching Override therefore gets no entry.
    if (extension != "rels" && extension != "xml") {
        for (const auto& [default_extension, content_type] : source.defaults) {
            if (default_extension == extension) return content_type;
        }
    }
    // The VBA fallback applies even when the source lists no type for the part.
    if (is_vba_project_part(name)) return std::string("application/vnd.ms-office.vbaProject");
    return std::nullopt;
}

CarriedParts carry_over_parts(const SourceParts& package, const Vm& vm, const std::vector<SheetPartPlan>& plans,
                              bool is_xlsm_target, const NameSet& dropped_tables) {
    const NameSet excluded = excluded_parts(package, vm, plans, dropped_tables);
    NameSet planned;
    for (const SheetPartPlan& plan : plans) planned.insert(plan.part_name);
    ContentTypeEntries source_types;
    // When the source content types part is missing or unreadable, every lookup falls through to
    // the VBA fallback.
    if (const auto text = package.utf8("[Content_Types].xml")) source_types = parse_content_types_xml(*text);

    CarriedParts carried;
    NameSet copied;
    // The iteration is ascending by name, which makes `names` and `overrides` ascending as
    // documented.
    for (const auto& [name, bytes] : package) {
        // A part no relationship names stays: only the sheets written anew and the parts of dropped ones go.
        if (is_regenerated(name) || planned.contains(name) || name == "xl/calcChain.xml" ||
            (!is_xlsm_target && is_vba_project_part(name)) || excluded.contains(name)) {
            continue;
        }
        carried.names.push_back(name);
        copied.insert(name);
        if (auto content_type = content_type_of_part(name, source_types)) {
            carried.overrides.push_back(ContentTypeOverride{"/" + name, std::move(*content_type)});
        }
    }
    carried.workbook_relationships =
        kept_relationships(package, "xl/_rels/workbook.xml.rels",
                           {office_relationship_type("worksheet"), office_relationship_type("sharedStrings"),
                            office_relationship_type("styles"), kVbaProjectRelationship},
                           copied);
    carried.package_relationships =
        kept_relationships(package, "_rels/.rels", {office_relationship_type("officeDocument")}, copied);
    return carried;
}

std::string write_content_types_xml(const std::vector<SheetPartPlan>& plans, bool is_xlsm_target,
                                    const std::vector<ContentTypeOverride>& overrides) {
    std::string out(kXmlDeclaration);
    out += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n"
           "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>\n"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>\n";
    // The workbook's content type depends only on whether the target is macro-enabled.
    append_override(out, "/xl/workbook.xml",
                    is_xlsm_target ? "application/vnd.ms-excel.sheet.macroEnabled.main+xml"
                                   : "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
    for (const SheetPartPlan& plan : plans) {
        // The sheets are listed in plan order, after the workbook and before the fixed
        // sharedStrings and styles entries and the carried overrides.
        append_override(out, "/" + plan.part_name,
                        "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");
    }
    out += "<Override PartName=\"/xl/sharedStrings.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>\n"
           "<Override PartName=\"/xl/styles.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>\n";
    for (const ContentTypeOverride& entry : overrides) append_override(out, entry.part_name, entry.content_type);
    out += "</Types>\n";
    return out;
}

std::string write_root_rels_xml(const std::vector<Relationship>& kept) {
    std::vector<Relationship> relationships;
    relationships.reserve(kept.size() + 1);
    // rId1 is always the workbook. Kept relationships are renumbered from rId2 in their given
    // order, so two kept ones become rId2 and rId3; their source Ids are not reused, but their
    // target mode is.
    relationships.push_back(
        Relationship{"rId1", office_relationship_type("officeDocument"), std::string(kDefaultWorkbookPart)});
    for (const Relationship& relationship : kept) {
        relationships.push_back(Relationship{fmt::format("rId{}", relationships.size() + 1), relationship.type,
                                             relationship.target, relationship.target_mode});
    }
    return relationships_part_xml(relationships, "\n");
}

}  // namespace vantrel
