// Namespace scopes for pull passes, and the root-children lookup every reader and writer of a part shares.
#include "xml/xml_namespaces.h"

#include "xml/raw_xml.h"

namespace vantrel {

bool is_spreadsheet_element(const XmlElementNamespace& ns) {
    return ns.bound && (ns.uri.empty() || ns.uri == kSpreadsheetNamespace || ns.uri == kStrictSpreadsheetNamespace);
}

XmlElementNamespace XmlNamespaceScope::enter(const XmlEvent& event) {
    ++depth_;
    for (const XmlAttribute& attribute : event.attributes) {
        const std::string_view name = attribute.name;
        if (!name.starts_with("xmlns")) continue;
        if (name.size() == 5) {
            bindings_.push_back({std::string(), std::string(attribute.value), depth_});
        } else if (name[5] == ':') {
            bindings_.push_back({std::string(name.substr(6)), std::string(attribute.value), depth_});
        }
    }
    const std::size_t colon = event.name.find(':');
    const std::string_view prefix = colon == std::string_view::npos ? std::string_view() : event.name.substr(0, colon);
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
        if (it->prefix == prefix) return {it->uri, true};
    }
    // No declaration: an unprefixed name is in no namespace, a prefixed one is unbound.
    return {std::string_view(), prefix.empty()};
}

void XmlNamespaceScope::bind(std::string_view prefix, std::string_view uri) {
    bindings_.insert(bindings_.begin(), Binding{std::string(prefix), std::string(uri), 0});
}

void XmlNamespaceScope::leave() {
    if (depth_ == 0) return;
    while (!bindings_.empty() && bindings_.back().depth == depth_) bindings_.pop_back();
    --depth_;
}

namespace {

// Where the end tag of a sheetData whose content starts at `from` begins. Rows run to millions of tags, so
// the last end tag of that name stands for it unless a comment, processing instruction or CDATA section
// (which could hold that text) lies between: then the content is scanned in order.
std::optional<std::size_t> sheet_data_end(std::string_view text, std::string_view name, std::size_t from) {
    const std::string end_tag = "</" + std::string(name) + ">";
    const std::size_t last = text.rfind(end_tag);
    if (last == std::string_view::npos || last < from) return std::nullopt;
    const std::string_view rows = text.substr(from, last - from);
    const auto opens_markup = [&](char mark) {
        for (std::size_t at = rows.find(mark); at != std::string_view::npos; at = rows.find(mark, at + 1)) {
            if (at > 0 && rows[at - 1] == '<') return true;
        }
        return false;
    };
    if (!opens_markup('!') && !opens_markup('?')) return last;
    const auto close = xml_find_end_tag(text, name, from);
    if (!close) return std::nullopt;
    return close->begin;
}

}  // namespace

std::vector<XmlRootChild> xml_root_children(std::string_view text) {
    std::vector<XmlRootChild> children;
    XmlReader reader(text);
    XmlEvent event;
    XmlNamespaceScope scope;
    std::optional<std::size_t> start;  // of the child being read
    std::string_view child_name;       // its name as written
    XmlRootChild child;
    const auto offset_of_name = [&](std::string_view name) {
        return static_cast<std::size_t>(name.data() - text.data()) - 1;
    };
    while (xml_next_event(reader, event)) {
        if (event.kind == XmlEventKind::Text) continue;
        const std::size_t consumed = text.size() - reader.cursor.size();
        if (event.kind == XmlEventKind::End) {
            // A child closed by another element's end tag has no end: the text is broken there.
            if (start && scope.depth() == 2 && event.name != child_name) break;
            scope.leave();
            if (start && scope.depth() == 1) {
                child.text = text.substr(*start, consumed - *start);
                children.push_back(child);
                start.reset();
            }
            if (scope.depth() == 0) break;
            continue;
        }
        const XmlElementNamespace ns = scope.enter(event);
        if (scope.depth() == 2 && !start) {
            child.local = event.local_name();
            child.spreadsheet = is_spreadsheet_element(ns);
            child.alternate_content = ns.uri == kMarkupCompatibilityNamespace && child.local == "AlternateContent";
            if (event.kind == XmlEventKind::Empty) {
                const std::size_t at = offset_of_name(event.name);
                children.push_back({child.local, text.substr(at, consumed - at), child.spreadsheet,
                                    child.alternate_content});
            } else {
                start = offset_of_name(event.name);
                child_name = event.name;
                if (child.spreadsheet && child.local == "sheetData") {
                    // Straight to its end tag, rows unread.
                    if (const auto close = sheet_data_end(text, event.name, consumed)) {
                        reader.cursor = text.substr(*close);
                    }
                }
            }
        }
        if (event.kind == XmlEventKind::Empty) scope.leave();
    }
    return children;
}

std::optional<std::string_view> find_root_child(const std::vector<XmlRootChild>& children, std::string_view local) {
    for (const XmlRootChild& child : children) {
        if (child.spreadsheet && child.local == local) return child.text;
    }
    return std::nullopt;
}

std::optional<std::string_view> alternate_content_element(std::string_view alternate_content) {
    // The fragment's prefixes were declared on the document's root: unprefixed names are ours.
    const std::vector<XmlRootChild> choices = xml_root_children(alternate_content);
    if (choices.empty()) return std::nullopt;
    for (const XmlRootChild& child : xml_root_children(choices.front().text)) {
        if (child.spreadsheet) return child.local;
    }
    return std::nullopt;
}

}  // namespace vantrel
