// Start tags the writers assemble: one attribute appended, and a regenerated container element's start
// tag that keeps the attributes of its source element. Pure text work; never parses a document.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// Appends ` name="value"`, the value escaped as an attribute value.
void append_xml_attribute(std::string& out, std::string_view name, std::string_view value);

// A start tag of `element` keeping the attributes of the kept text's first tag (when that text begins
// with "<element" and holds a '>'), with `name` set to `value` and standing last. It ends after the last
// attribute, so the caller closes it with ">" or "/>".
std::string xml_kept_start_tag(std::optional<std::string_view> kept, std::string_view element, std::string_view name,
                               std::string_view value);

}  // namespace vantrel
