// The checked reads of XML parts; the check itself is the XML layer's.
#include "reader/xml_part.h"

#include "types/failure.h"

namespace vantrel {

void fail_malformed_xml(std::string_view name, std::string_view text, const XmlFault& fault) {
    fail("{}: malformed XML at {}", name, describe_xml_fault(text, fault));
}

void check_xml_part(std::string_view name, std::string_view text) {
    // The text is passed on with the fault so that describe_xml_fault can place it in the text; a
    // well-formed part passes without effect.
    if (const auto fault = find_xml_fault(text)) fail_malformed_xml(name, text, *fault);
}

std::optional<std::string> read_optional_xml_part(ZipArchive& archive, std::string_view name) {
    auto text = read_optional_package_entry(archive, name);
    // An absent part is not checked and comes back empty, as read_optional_package_entry gave it.
    if (text) check_xml_part(name, *text);
    return text;
}

std::string read_required_xml_part(ZipArchive& archive, std::string_view name) {
    std::string text = read_required_package_entry(archive, name);
    // The read's failure comes before the check's.
    check_xml_part(name, text);
    return text;
}

}  // namespace vantrel
