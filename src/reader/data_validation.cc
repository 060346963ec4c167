// Reading dataValidation elements into rules, one pass of the pull reader per element.
// Must never drop a rule for a malformed attribute value: only a text without the element gives none.
#include "reader/data_validation.h"

#include <string>

#include "reader/autofilter.h"
#include "types/a1.h"
#include "types/unicode.h"
#include "xml/raw_xml.h"
#include "xml/xml_reader.h"

namespace vantrel {
namespace {

std::optional<std::string> optional_text(const XmlEvent& event, std::string_view name) {
    const auto value = event.attribute(name);
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

// Pieces between runs of white space, each read as one cell or one range with its corners as written.
std::vector<CellRect> parse_sqref(std::string_view text) {
    std::vector<CellRect> areas;
    for (const std::string_view piece : split_at_white_space(text)) {
        if (const auto range = parse_a1_range(piece)) {
            areas.push_back(CellRect{range->row1, range->col1, range->row2, range->col2});
        }
    }
    return areas;
}

DataValidation rule_from_tag(const XmlEvent& event, std::string_view element) {
    DataValidation rule;
    rule.validation_type = std::string(event.attribute("type").value_or("none"));
    rule.operator_ = optional_text(event, "operator");
    rule.allow_blank = event.attribute_is_true("allowBlank");
    rule.show_input_message = event.attribute_is_true("showInputMessage");
    rule.prompt_title = optional_text(event, "promptTitle");
    rule.prompt = optional_text(event, "prompt");
    rule.show_error_message = event.attribute_is_true("showErrorMessage");
    rule.error_style = optional_text(event, "errorStyle");
    rule.error_title = optional_text(event, "errorTitle");
    rule.error = optional_text(event, "error");
    if (const auto sqref = event.attribute("sqref")) rule.sqref = parse_sqref(*sqref);
    rule.xml = std::string(element);
    return rule;
}

}  // namespace

std::optional<DataValidation> parse_data_validation_xml(std::string_view element) {
    std::optional<DataValidation> rule;
    // The formula being collected: 1 or 2, 0 for none. Text of nested elements counts, so a formula
    // wrapped in another element still reads whole.
    int collecting = 0;
    std::string buffer;
    XmlReader reader(element);
    XmlEvent event;
    while (xml_next_event(reader, event)) {
        const std::string_view name = event.local_name();
        switch (event.kind) {
            case XmlEventKind::Start:
            case XmlEventKind::Empty:
                if (name == "dataValidation") {
                    rule = rule_from_tag(event, element);
                } else if (event.kind == XmlEventKind::Start && collecting == 0 &&
                           (name == "formula1" || name == "formula2")) {
                    collecting = name == "formula1" ? 1 : 2;
                    buffer.clear();
                }
                break;
            case XmlEventKind::Text:
                if (collecting != 0) buffer.append(event.text);
                break;
            case XmlEventKind::End:
                if (collecting != 0 && name == (collecting == 1 ? "formula1" : "formula2")) {
                    if (rule) (collecting == 1 ? rule->formula1 : rule->formula2) = buffer;
                    collecting = 0;
                }
                break;
        }
    }
    return rule;
}

std::optional<std::string_view> main_data_validations_element(std::string_view worksheet) {
    return find_worksheet_child(worksheet, "dataValidations");
}

std::vector<DataValidation> read_sheet_data_validations(std::string_view worksheet) {
    const auto container = main_data_validations_element(worksheet);
    if (!container) return {};
    std::vector<DataValidation> rules;
    for (const std::string_view element : xml_collect_elements(*container, "dataValidation")) {
        if (auto rule = parse_data_validation_xml(element)) rules.push_back(std::move(*rule));
    }
    return rules;
}

}  // namespace vantrel
