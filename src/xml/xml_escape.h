// xml_escape: the one escaping rule for texts and attribute values the system writes into XML.
// Pure; it never drops or re-orders characters.
#pragma once

#include <string>
#include <string_view>

namespace vantrel {

// Replaces & < > " ' by their predefined entities (the ampersand first, so an entity in the text is escaped
// again); line feeds and tabs stay as they are.
std::string xml_escape(std::string_view text);
void append_xml_escaped(std::string& out, std::string_view text);
// The same for an attribute value, where tab, line feed and carriage return become character references
// (a reader would read them back as spaces).
void append_xml_attribute_escaped(std::string& out, std::string_view text);

// A text for SpreadsheetML element content or an attribute value, escaped as above, with the characters
// XML cannot carry or would change on reading (control characters other than tab and line feed, carriage
// return included, and U+FFFE, U+FFFF) as _xHHHH_. An underscore that starts a _xHHHH_ pattern of the text
// itself is written as _x005F_, so that a reader decoding the escapes gets back exactly this text.
void append_ooxml_text(std::string& out, std::string_view text);
void append_ooxml_attribute(std::string& out, std::string_view text);

// True when the UTF-8 text holds a character that XML 1.0 forbids outright, which no escaping can carry:
// a control character other than tab, line feed and carriage return, or U+FFFE or U+FFFF.
bool holds_xml_forbidden_character(std::string_view text);

}  // namespace vantrel
