// Reading relationships parts and resolving their targets: one event pass per part, one path rule.
// Never fails and never reads a part: what a relationship leads to is the caller's to open.
#include "reader/relationships.h"

#include <fmt/format.h>

#include "reader/package.h"
#include "xml/xml_reader.h"

namespace vantrel {

std::string office_relationship_type(std::string_view name) {
    // For example, "worksheet" gives the namespace followed by "/worksheet".
    return fmt::format("{}/{}", kRelationshipsNamespace, name);
}

std::vector<Relationship> parse_relationships(std::string_view xml) {
    std::vector<Relationship> relationships;
    XmlReader reader(xml);
    XmlEvent event;
    while (xml_next_event(reader, event)) {
        // Start and self-closing Relationship elements are both taken, matched by local name
        // whatever their prefix.
        if (!event.is_start_or_empty() || event.local_name() != "Relationship") continue;
        // An attribute the element lacks becomes an empty string.
        const auto text = [&](std::string_view name) { return std::string(event.attribute(name).value_or("")); };
        relationships.push_back(Relationship{text("Id"), text("Type"), text("Target"), text("TargetMode")});
    }
    return relationships;
}

HashMap<std::string, std::string> relationship_targets_by_id(const std::vector<Relationship>& relationships,
                                                             std::string_view type_suffix) {
    HashMap<std::string, std::string> targets;
    for (const Relationship& relationship : relationships) {
        // Relationships without an Id or a Target are skipped; matching by suffix lets
        // "/worksheet" also catch the same type under the strict namespace.
        if (relationship.id.empty() || relationship.target.empty()) continue;
        if (relationship.type.ends_with(type_suffix)) targets.insert_or_assign(relationship.id, relationship.target);
    }
    return targets;
}

HashMap<std::string, std::string> parse_relationship_targets_by_id(std::string_view xml, std::string_view type_suffix) {
    return relationship_targets_by_id(parse_relationships(xml), type_suffix);
}

std::optional<std::string> repeated_relationship_id(const std::vector<Relationship>& relationships) {
    HashSet<std::string_view> ids;
    for (const Relationship& relationship : relationships) {
        // The set holds views into the relationships' own strings, valid while the vector lives;
        // empty Ids never count as repeats.
        if (!relationship.id.empty() && !ids.insert(relationship.id).second) return relationship.id;
    }
    return std::nullopt;
}

std::string_view part_folder(std::string_view part_name) {
    const std::size_t slash = part_name.rfind('/');
    // For example, "xl/worksheets/sheet1.xml" gives "xl/worksheets/", and "workbook.xml" gives an
    // empty folder.
    return slash == std::string_view::npos ? std::string_view() : part_name.substr(0, slash + 1);
}

std::string relationships_part_of(std::string_view part_name) {
    const std::string_view folder = part_folder(part_name);
    // For example, "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels", and "foo.xml" at the root
    // gives "_rels/foo.xml.rels".
    return fmt::format("{}_rels/{}.rels", folder, part_name.substr(folder.size()));
}

std::string_view relationships_source_folder(std::string_view rels_name) {
    const std::size_t at = rels_name.rfind("/_rels/");
    // For example, "xl/_rels/workbook.xml.rels" gives "xl/"; "_rels/.rels" has no "/_rels/" and
    // gives an empty folder.
    return at == std::string_view::npos ? std::string_view() : rels_name.substr(0, at + 1);
}

std::string resolve_part_target(std::string_view folder, std::string_view target, bool* escaped) {
    // A target from the root ignores the folder, and normalize_part_path drops the leading '/'.
    if (target.starts_with('/')) return normalize_part_path(target, escaped);
    std::string joined(folder);
    // For example, folder "xl/worksheets/" and target "../media/image1.png" normalize to
    // "xl/media/image1.png".
    joined += target;
    return normalize_part_path(joined, escaped);
}

std::optional<std::string> related_part(std::string_view rels_name, const Relationship& relationship) {
    // An external target, such as a web address, names no part of the package.
    if (relationship.external() || relationship.target.empty()) return std::nullopt;
    return resolve_relationship_target(rels_name, relationship.target);
}

std::string resolve_relationship_target(std::string_view rels_name, std::string_view target) {
    return resolve_part_target(relationships_source_folder(rels_name), target);
}

std::string workbook_part_from_root_rels(std::optional<std::string_view> root_rels) {
    if (!root_rels) return std::string(kDefaultWorkbookPart);
    for (const Relationship& relationship : parse_relationships(*root_rels)) {
        // The strict form of the format names the relationship under another namespace with the same ending.
        if (!relationship.type.ends_with("/officeDocument") || relationship.target.empty()) continue;
        // Targets resolve from the package root; one that normalizes to nothing, such as "/" or
        // ".", is passed over for the next relationship.
        std::string part = resolve_part_target("", relationship.target);
        if (!part.empty()) return part;
    }
    return std::string(kDefaultWorkbookPart);
}

std::string workbook_related_part(const std::vector<Relationship>& workbook_relationships,
                                  std::string_view workbook_part, std::string_view type_suffix,
                                  std::string_view fallback) {
    for (const Relationship& relationship : workbook_relationships) {
        if (relationship.type.ends_with(type_suffix) && !relationship.target.empty()) {
            // The first match wins, resolved against the workbook's folder: "styles.xml" beside
            // "xl/workbook.xml" gives "xl/styles.xml"; the fallback is returned as given,
            // unresolved.
            return resolve_part_target(part_folder(workbook_part), relationship.target);
        }
    }
    return std::string(fallback);
}

}  // namespace vantrel
