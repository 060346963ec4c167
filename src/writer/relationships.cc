// The Relationship element and the relationships part as a save writes them.
// Must never drop a relationship's TargetMode: without it a link to another file reads as a part.
#include "writer/relationships.h"

#include "writer/cell_text.h"
#include "xml/xml_escape.h"

namespace vantrel {

void append_relationship_xml(std::string& out, const Relationship& relationship) {
    out += "<Relationship Id=\"";
    append_xml_escaped(out, relationship.id);
    out += "\" Type=\"";
    append_xml_escaped(out, relationship.type);
    out += "\" Target=\"";
    append_xml_escaped(out, relationship.target);
    if (!relationship.target_mode.empty()) {
        out += "\" TargetMode=\"";
        append_xml_escaped(out, relationship.target_mode);
    }
    out += "\"/>";
}

std::string relationships_part_xml(std::span<const Relationship> relationships, std::string_view separator) {
    std::string out(kXmlDeclaration);
    out += "<Relationships xmlns=\"";
    out += kPackageRelationshipsNamespace;
    out += "\">";
    out += separator;
    for (const Relationship& relationship : relationships) {
        append_relationship_xml(out, relationship);
        out += separator;
    }
    out += "</Relationships>\n";
    return out;
}

}  // namespace vantrel
