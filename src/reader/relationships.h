// A package's relationships as read: every Relationship element of a relationships part, and the one rule
// by which a relationship's target names a part. Pure functions of their text; none fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "types/hash_map.h"

namespace vantrel {

// The officeDocument relationships namespace: the types of a workbook's relationships start with it, and
// so does the namespace of the r: attributes that name them.
inline constexpr std::string_view kRelationshipsNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The type of a workbook relationship of that name ("worksheet", "styles", "table", ...).
std::string office_relationship_type(std::string_view name);

// One Relationship element, values as written (entity-unescaped); an attribute the element lacks is empty.
struct Relationship {
    std::string id;
    std::string type;
    std::string target;
    std::string target_mode = {};  // "External" for a target outside the package; empty when not written

    bool external() const { return target_mode == "External"; }
    friend bool operator==(const Relationship&, const Relationship&) = default;
};

// Every Relationship element of a relationships part, start or self-closing, in document order.
std::vector<Relationship> parse_relationships(std::string_view xml);

// Id to Target of the relationships with an Id and a Target whose Type ends with `type_suffix` (a later
// Id replaces an earlier one).
HashMap<std::string, std::string> relationship_targets_by_id(const std::vector<Relationship>& relationships,
                                                             std::string_view type_suffix);
HashMap<std::string, std::string> parse_relationship_targets_by_id(std::string_view xml, std::string_view type_suffix);

// The first Id that two relationships share, of any Type; nothing when every Id is one element's.
std::optional<std::string> repeated_relationship_id(const std::vector<Relationship>& relationships);

// The folder of a part name, up to and including its last '/'; empty for a part at the root.
std::string_view part_folder(std::string_view part_name);
// The relationships part of the part `part_name`: "{folder}_rels/{name}.rels".
std::string relationships_part_of(std::string_view part_name);
// The folder of the part whose relationships the part `rels_name` holds: up to and including the '/'
// before its "_rels/" folder; empty for one at the top ("_rels/.rels").
std::string_view relationships_source_folder(std::string_view rels_name);

// A target of a part in `folder`: from the package root when it begins with '/', else relative to the
// folder; empty and "." segments dropped, ".." removing the segment before it, no leading '/'. `escaped`,
// when given, is set when a ".." had no segment left to remove.
std::string resolve_part_target(std::string_view folder, std::string_view target, bool* escaped = nullptr);
// The part a relationship of the relationships part `rels_name` names; none for a target outside the
// package (TargetMode "External") or no target at all.
std::optional<std::string> related_part(std::string_view rels_name, const Relationship& relationship);
// The same for a target text alone, whatever its mode.
std::string resolve_relationship_target(std::string_view rels_name, std::string_view target);

// Where a package keeps its workbook: the target of the officeDocument relationship of the package
// relationships part (_rels/.rels), else xl/workbook.xml, the name every producer uses.
inline constexpr std::string_view kDefaultWorkbookPart = "xl/workbook.xml";
std::string workbook_part_from_root_rels(std::optional<std::string_view> root_rels);

// The workbook's own parts by relationship type: the part of the first relationship whose Type ends with
// `type_suffix` ("/sharedStrings", "/styles"), else the name in `fallback`.
std::string workbook_related_part(const std::vector<Relationship>& workbook_relationships,
                                  std::string_view workbook_part, std::string_view type_suffix,
                                  std::string_view fallback);

}  // namespace vantrel
