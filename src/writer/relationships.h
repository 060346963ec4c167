// Writing relationships parts: the one form every Relationship element a save writes takes, whether the
// part is made anew, patched or regenerated. Pure; values are escaped, nothing is checked.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "reader/relationships.h"

namespace vantrel {

// The namespace of relationships parts; the types of a workbook's relationships live under the reader's
// kRelationshipsNamespace.
inline constexpr std::string_view kPackageRelationshipsNamespace =
    "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr std::string_view kVbaProjectRelationship =
    "http://schemas.microsoft.com/office/2006/relationships/vbaProject";

// One self-closing Relationship element: Id, Type, Target and, when the relationship has one, TargetMode.
void append_relationship_xml(std::string& out, const Relationship& relationship);

// A whole relationships part: the XML declaration, the root, each relationship and the end tag, with
// `separator` after the root's start tag and after each element.
std::string relationships_part_xml(std::span<const Relationship> relationships, std::string_view separator = {});

}  // namespace vantrel
