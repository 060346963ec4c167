// Namespaces of elements met in a pull pass, and the root's own children told apart by namespace and place.
// SpreadsheetML names its elements briefly ("row", "c", "col"), and the drawing and extension vocabularies
// a part nests inside them reuse those names: only the namespace and the parent tell them apart.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xml/xml_reader.h"

namespace vantrel {

inline constexpr std::string_view kSpreadsheetNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr std::string_view kStrictSpreadsheetNamespace = "http://purl.oclc.org/ooxml/spreadsheetml/main";
inline constexpr std::string_view kMarkupCompatibilityNamespace =
    "http://schemas.openxmlformats.org/markup-compatibility/2006";

// The namespace of an element's name. A name in no namespace counts as SpreadsheetML: parts written
// without any declaration still name our elements. A prefix that nothing binds names no namespace at all.
struct XmlElementNamespace {
    std::string_view uri;  // empty for no namespace
    bool bound = true;     // false for a prefix no declaration in scope binds
};
bool is_spreadsheet_element(const XmlElementNamespace& ns);

// The declarations in scope at each point of a pass: call enter() for every Start and Empty event in
// document order, and leave() for every End event and right after enter() for an Empty one.
class XmlNamespaceScope {
public:
    XmlElementNamespace enter(const XmlEvent& event);
    void leave();
    // Binds the prefix (empty for the default namespace) outside every element: for a fragment cut out of
    // a document whose declarations it does not hold.
    void bind(std::string_view prefix, std::string_view uri);
    std::size_t depth() const { return depth_; }

private:
    struct Binding {
        std::string prefix;  // empty for the default namespace
        std::string uri;
        std::size_t depth;
    };
    std::vector<Binding> bindings_;
    std::size_t depth_ = 0;
};

// One child element of the root: its local name, its text from '<' through its end tag (or the '>' of a
// self-closing tag), and whether it is a SpreadsheetML element.
struct XmlRootChild {
    std::string_view local;
    std::string_view text;
    bool spreadsheet = false;
    bool alternate_content = false;  // an mc:AlternateContent, which offers its content in choices
};

// The root's element children in document order. The content of a SpreadsheetML sheetData child is passed
// over unread (up to its last end tag): the rows of a large sheet are no business of this lookup. A child
// whose end the text lacks ends the list.
std::vector<XmlRootChild> xml_root_children(std::string_view text);

// The first SpreadsheetML child of that local name.
std::optional<std::string_view> find_root_child(const std::vector<XmlRootChild>& children, std::string_view local);

// The local name of the SpreadsheetML element an mc:AlternateContent's first choice holds ("controls" for
// Excel's form controls); none when it holds none.
std::optional<std::string_view> alternate_content_element(std::string_view alternate_content);

}  // namespace vantrel
