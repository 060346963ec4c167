// The well-formedness check of a whole XML document, for parts that a load must take whole or not at all.
// The pull reader stays forgiving; this is the one place that judges a document, in one pass, without a tree.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// Elements nested deeper than this are refused: no part of a spreadsheet comes near, and the check's
// stack of open elements stays small whatever the input.
inline constexpr std::size_t kMaxXmlDepth = 1000;

struct XmlFault {
    std::size_t offset = 0;  // byte offset into the text where the fault was seen
    std::string what;
};

// The first place where the UTF-8 text fails to be a well-formed XML 1.0 document: one root element, tags
// that match, attribute lists without repeats, references to the predefined entities or to characters
// XML allows, no forbidden characters, comments, processing instructions and CDATA sections closed, an XML
// declaration only at the very start (after an optional byte order mark). Namespace prefixes are not
// checked. A document type declaration is refused: packages may not hold one, and without it no entity
// beyond the predefined ones exists. None when the text is well-formed.
std::optional<XmlFault> find_xml_fault(std::string_view text);

// "line {}, column {}: {what}" for a fault of `text`, lines and columns counted from 1 in characters.
std::string describe_xml_fault(std::string_view text, const XmlFault& fault);

}  // namespace vantrel
