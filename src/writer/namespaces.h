// Namespace declarations for regenerated root elements: every prefix that the kept source elements use
// must be declared on the root we write, or conforming readers refuse the part.
// Never removes or rebinds a declaration already in the root's attribute text.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantrel {

// `root_attributes` with a declaration appended for every prefix used by an element or attribute name in
// `kept` that neither the root nor that kept text itself declares. The namespace comes from the source
// root's attribute text when it declares the prefix, else from the prefixes spreadsheet files commonly use;
// a prefix known to neither stays undeclared.
std::string declare_used_prefixes(std::string root_attributes, std::span<const std::string_view> kept,
                                  std::optional<std::string_view> source_root_attributes);

// True when the text names a namespace or relationship type of the Strict form of the file format.
bool uses_strict_namespaces(std::string_view text);
// The text with each Strict namespace and relationship type replaced by its transitional twin: a saved
// package speaks the transitional form throughout, as the parts this writer makes do.
std::string transitional_namespaces(std::string_view text);

}  // namespace vantrel
