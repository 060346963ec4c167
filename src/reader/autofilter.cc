// Reading filterColumn elements, one pass of the pull reader per element.
// Must never fail or guess: malformed numbers fall back to their defaults, unknown kinds give no column.
#include "reader/autofilter.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "formula/convert.h"
#include "reader/worksheet.h"
#include "xml/raw_xml.h"
#include "xml/xml_namespaces.h"
#include "xml/xml_reader.h"

namespace vantrel {
namespace {

// Optional '+' (or '-' when signed), then ASCII digits only, within the type's range.
template <typename T>
std::optional<T> parse_whole(std::string_view text) {
    // A single leading '+' is dropped, so "+42" reads as 42. Empty text, or text that was only
    // '+', gives nothing.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    const bool negative = text.front() == '-';
    // A minus sign on an unsigned type gives nothing, so "-1" for a std::uint32_t month is refused
    // here and never reaches from_chars.
    if (negative && !std::is_signed_v<T>) return std::nullopt;
    const std::string_view digits = negative ? text.substr(1) : text;
    // Digits-only is required because from_chars would stop early and accept "12a" as 12. The end
    // check below also catches that.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    T value{};
    // from_chars reads the minus sign itself for signed types. A value out of range, such as
    // "4294967296" for std::uint32_t, gives an error and so nothing.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

template <typename T>
std::optional<T> whole_attribute(const XmlEvent& event, std::string_view name) {
    // A missing attribute and a malformed one both read as nothing.
    const auto text = event.attribute(name);
    return text ? parse_whole<T>(*text) : std::nullopt;
}

// Collects everything found among one filterColumn's tags. chosen_criteria then picks a single
// kind of criteria from it.
struct Seen {
    std::vector<std::string> values;
    bool blank = false;
    bool and_ = true;  // custom filters without a customFilters element are joined with and
    // Operator and value pairs in document order.
    std::vector<std::pair<std::string, std::string>> custom;
    std::optional<FilterCriteria::Top10> top10;
    std::vector<DateGroupItem> dates;
};

// Dispatches on the local name, so any namespace prefix is ignored. Tags not named here, including
// filterColumn itself, add nothing.
void take_tag(const XmlEvent& event, Seen& seen) {
    const std::string_view name = event.local_name();
    if (name == "filters") {
        // Only the exact text "1" marks blanks; "true" or any other text leaves blank false.
        if (event.attribute("blank") == std::optional<std::string_view>("1")) seen.blank = true;
    } else if (name == "filter") {
        // A filter tag without val adds no value.
        if (const auto val = event.attribute("val")) seen.values.emplace_back(*val);
    } else if (name == "customFilters") {
        // Once a customFilters tag is seen, only and="1" joins with and. A missing attribute gives
        // or, replacing the default of true.
        seen.and_ = event.attribute("and") == std::optional<std::string_view>("1");
    } else if (name == "customFilter") {
        // A missing operator reads as "equal" and a missing val as an empty text.
        seen.custom.emplace_back(std::string(event.attribute("operator").value_or("equal")),
                                 std::string(event.attribute("val").value_or("")));
    } else if (name == "top10") {
        FilterCriteria::Top10 top10;
        // top is true unless the attribute is exactly "0"; percent is true only for exactly "1".
        top10.top = event.attribute("top") != std::optional<std::string_view>("0");
        top10.percent = event.attribute("percent") == std::optional<std::string_view>("1");
        // NaN is no number to rank by; it reads as the default like any other text that is none.
        const auto val = event.attribute("val");
        const auto number = val ? parse_number_text(*val) : std::nullopt;
        top10.val = number && !std::isnan(*number) ? *number : 0.0;
        // A later top10 tag replaces an earlier one.
        seen.top10 = top10;
    } else if (name == "dateGroupItem") {
        DateGroupItem item;
        // A missing dateTimeGrouping reads as an empty text. Each date part is absent when its
        // attribute is missing or not a valid whole number.
        item.grouping = std::string(event.attribute("dateTimeGrouping").value_or(""));
        item.year = whole_attribute<std::int32_t>(event, "year");
        item.month = whole_attribute<std::uint32_t>(event, "month");
        item.day = whole_attribute<std::uint32_t>(event, "day");
        item.hour = whole_attribute<std::uint32_t>(event, "hour");
        item.minute = whole_attribute<std::uint32_t>(event, "minute");
        item.second = whole_attribute<std::uint32_t>(event, "second");
        seen.dates.push_back(std::move(item));
    }
}

// Fixed priority: top10, then custom, then dates, then blank, then values. A filters tag with
// blank="1" and two filter values gives Blank, and its values are dropped.
std::optional<FilterCriteria> chosen_criteria(Seen& seen) {
    if (seen.top10) return FilterCriteria{*seen.top10};
    if (!seen.custom.empty()) {
        FilterCriteria::Custom custom;
        // Only the first two customFilter tags are kept; a third is ignored.
        custom.operator_ = std::move(seen.custom[0].first);
        custom.value = std::move(seen.custom[0].second);
        if (seen.custom.size() > 1) {
            custom.operator2 = std::move(seen.custom[1].first);
            custom.value2 = std::move(seen.custom[1].second);
        }
        custom.and_ = seen.and_;
        return FilterCriteria{std::move(custom)};
    }
    if (!seen.dates.empty()) return FilterCriteria{FilterCriteria::DateGroup{std::move(seen.dates)}};
    if (seen.blank) return FilterCriteria{FilterCriteria::Blank{}};
    if (!seen.values.empty()) return FilterCriteria{FilterCriteria::Values{std::move(seen.values)}};
    return std::nullopt;
}

}  // namespace

// The outer start tag's attributes are read on their own first, then the whole element is read a
// second time for its criteria.
std::optional<FilterColumn> parse_filter_column_xml(std::string_view element) {
    const auto tag = xml_next_start_tag(element, 0);
    if (!tag) return std::nullopt;
    std::string_view attribute_text = element.substr(tag->attr_start(), tag->attr_len);
    // Trailing white space and the '/' of a self-closing tag are trimmed, so for <filterColumn
    // colId="2"/> parse_xml_attributes sees only colId="2".
    while (!attribute_text.empty() && (attribute_text.back() == ' ' || attribute_text.back() == '\t' ||
                                       attribute_text.back() == '\n' || attribute_text.back() == '\r')) {
        attribute_text.remove_suffix(1);
    }
    if (attribute_text.ends_with('/')) attribute_text.remove_suffix(1);
    const std::vector<XmlOwnedAttribute> attributes = parse_xml_attributes(attribute_text);
    // A tag with no attributes cannot have a colId, so it gives nothing right away.
    if (attributes.empty()) return std::nullopt;
    const auto find = [&](std::string_view wanted) -> const std::string* {
        for (const XmlOwnedAttribute& attribute : attributes) {
            if (xml_attribute_matches(attribute.name, wanted)) return &attribute.value;
        }
        return nullptr;
    };
    const std::string* col_id_text = find("colId");
    if (col_id_text == nullptr) return std::nullopt;
    // colId must be a whole number in std::uint32_t range, or the column is dropped.
    const auto col_id = parse_whole<std::uint32_t>(*col_id_text);
    if (!col_id) return std::nullopt;
    FilterColumn column;
    column.col_id = *col_id;
    const std::string* hidden = find("hiddenButton");
    // hiddenButton counts only when it is exactly "1"; showButton is true unless it is exactly
    // "0".
    column.hidden_button = hidden != nullptr && *hidden == "1";
    const std::string* shown = find("showButton");
    column.show_button = shown == nullptr || *shown != "0";

    Seen seen;
    // The reader walks the whole element, outer tag included, and take_tag ignores the
    // filterColumn name itself.
    XmlReader reader(element);
    XmlEvent event;
    while (xml_next_event(reader, event)) {
        if (event.is_start_or_empty()) take_tag(event, seen);
    }
    auto criteria = chosen_criteria(seen);
    if (!criteria) return std::nullopt;
    column.criteria = std::move(*criteria);
    // The whole element text is kept with the record. col_id_changed starts false because col_id
    // is the value read from that text.
    column.source_xml = std::string(element);
    column.col_id_changed = false;
    return column;
}

std::optional<std::string_view> find_worksheet_child(std::string_view worksheet, std::string_view local_name) {
    return find_root_child(xml_root_children(worksheet), local_name);
}

std::optional<AutoFilter> read_sheet_autofilter(std::string_view worksheet) {
    // A worksheet without an autoFilter child, or whose ref is missing or cannot be parsed, has no
    // filter.
    const auto element = find_worksheet_child(worksheet, "autoFilter");
    if (!element) return std::nullopt;
    const auto ref_text = xml_first_element_attr(*element, "ref");
    if (!ref_text) return std::nullopt;
    const auto ref = parse_xml_range_ref(*ref_text);
    if (!ref) return std::nullopt;
    AutoFilter filter{*ref, {}};
    // A column that fails to parse is skipped. The rest are kept in document order.
    for (const std::string_view text : xml_collect_children(*element, "autoFilter", "filterColumn")) {
        if (auto column = parse_filter_column_xml(text)) filter.columns.push_back(std::move(*column));
    }
    return filter;
}

}  // namespace vantrel
