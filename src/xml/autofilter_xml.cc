// Rendering autoFilter and filterColumn elements as text.
// Must never evaluate criteria; every text written passes through the escaping rule.
#include "xml/autofilter_xml.h"

#include <cmath>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <variant>

#include "types/number_text.h"
#include "xml/raw_xml.h"
#include "xml/start_tags.h"
#include "xml/xml_escape.h"

namespace vantrel {
namespace {

// Writes the attribute only when the value is present, using std::to_string, so an unset date part
// is left out of the element.
template <typename T>
void append_optional_number(std::string& out, std::string_view name, const std::optional<T>& value) {
    if (value) append_xml_attribute(out, name, std::to_string(*value));
}

// Chooses the child markup from whichever alternative the criteria variant holds. The final else
// branch takes every alternative not matched above, and it reads `items`, so that alternative must
// be the date-group kind.
void append_criteria(std::string& out, const FilterCriteria& criteria) {
    std::visit(
        [&](const auto& kind) {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, FilterCriteria::Values>) {
                out += "<filters>";
                // Writes one filter element per stored value, in stored order. An empty list gives
                // an empty filters element.
                for (const std::string& value : kind.values) {
                    out += "<filter";
                    append_xml_attribute(out, "val", value);
                    out += "/>";
                }
                out += "</filters>";
            } else if constexpr (std::is_same_v<Kind, FilterCriteria::Custom>) {
                out += "<customFilters";
                append_xml_attribute(out, "and", kind.and_ ? "1" : "0");
                out += "><customFilter";
                append_xml_attribute(out, "operator", kind.operator_);
                append_xml_attribute(out, "val", kind.value);
                out += "/>";
                // The second customFilter is written only when both its operator and its value are
                // present. If only one of them is set, that condition is dropped.
                if (kind.operator2 && kind.value2) {
                    out += "<customFilter";
                    append_xml_attribute(out, "operator", *kind.operator2);
                    append_xml_attribute(out, "val", *kind.value2);
                    out += "/>";
                }
                out += "</customFilters>";
            } else if constexpr (std::is_same_v<Kind, FilterCriteria::Blank>) {
                out += "<filters blank=\"1\"/>";
            } else if constexpr (std::is_same_v<Kind, FilterCriteria::Top10>) {
                out += "<top10";
                append_xml_attribute(out, "top", kind.top ? "1" : "0");
                append_xml_attribute(out, "percent", kind.percent ? "1" : "0");
                append_xml_attribute(out, "val", top10_val_text(kind.val));
                out += "/>";
            } else {
                // The calendarType is always written as gregorian, whatever the source stated.
                out += "<filters calendarType=\"gregorian\">";
                for (const DateGroupItem& item : kind.items) {
                    out += "<dateGroupItem";
                    append_optional_number(out, "year", item.year);
                    append_optional_number(out, "month", item.month);
                    append_optional_number(out, "day", item.day);
                    append_optional_number(out, "hour", item.hour);
                    append_optional_number(out, "minute", item.minute);
                    append_optional_number(out, "second", item.second);
                    append_xml_attribute(out, "dateTimeGrouping", item.grouping);
                    out += "/>";
                }
                out += "</filters>";
            }
        },
        criteria.kind);
}

}  // namespace

std::string top10_val_text(double val) {
    // NaN is tested before infinity, and it falls back to "0" rather than reaching float_text.
    if (std::isnan(val)) return "0";
    if (std::isinf(val)) return val > 0 ? "INF" : "-INF";
    return float_text(val);
}

// colId is always written. hiddenButton appears only when set, and showButton only when false, so
// default flags produce no attributes.
std::string write_filter_column_xml(const FilterColumn& column) {
    std::string out = "<filterColumn";
    append_xml_attribute(out, "colId", std::to_string(column.col_id));
    if (column.hidden_button) out += " hiddenButton=\"1\"";
    if (!column.show_button) out += " showButton=\"0\"";
    out += ">";
    append_criteria(out, column.criteria);
    out += "</filterColumn>";
    return out;
}

// Each column takes one of three paths. With no stored text it is generated from its fields. With
// stored text and a renumbered column, only the root colId is rewritten. Otherwise the stored text
// is copied unchanged.
std::string write_filter_columns_xml(std::span<const FilterColumn> columns) {
    std::string out;
    for (const FilterColumn& column : columns) {
        if (!column.source_xml) {
            out += write_filter_column_xml(column);
        } else if (column.col_id_changed) {
            out += xml_set_root_attribute(*column.source_xml, "colId", std::to_string(column.col_id));
        } else {
            out += *column.source_xml;
        }
    }
    return out;
}

// Appends to the caller's buffer instead of returning a string, and it ignores source_xml
// completely.
void write_table_filter_columns(std::span<const FilterColumn> columns, std::string& out) {
    for (const FilterColumn& column : columns) out += write_filter_column_xml(column);
}

// The start tag keeps the kept tag's attributes and sets ref. An empty column text closes the tag
// as `/>` at once, so no empty element pair is written.
std::string write_autofilter_xml(const std::optional<std::string_view>& kept, std::string_view ref,
                                 std::string_view filter_columns) {
    std::string out = xml_kept_start_tag(kept, "autoFilter", "ref", ref);
    if (filter_columns.empty()) return out.append("/>");
    out.append(">").append(filter_columns).append("</autoFilter>");
    return out;
}

}  // namespace vantrel
