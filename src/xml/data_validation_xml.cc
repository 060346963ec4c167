// Rendering dataValidation elements as text.
// Must never evaluate or check a rule's words; every text written passes through the escaping rule.
#include "xml/data_validation_xml.h"

#include <optional>
#include <string_view>

#include "xml/raw_xml.h"
#include "xml/start_tags.h"
#include "xml/xml_escape.h"

namespace vantrel {
namespace {

void append_optional_attribute(std::string& out, std::string_view name, const std::optional<std::string>& value) {
    if (value) append_xml_attribute(out, name, *value);
}

// Only a true flag is written. A false one is left out rather than written as "0".
void append_flag(std::string& out, std::string_view name, bool set) {
    if (set) append_xml_attribute(out, name, "1");
}

// Writes the child with escaped text, and writes nothing at all when the text is absent.
void append_child(std::string& out, std::string_view name, const std::optional<std::string>& text) {
    if (!text) return;
    out.append("<").append(name).append(">");
    append_xml_escaped(out, *text);
    out.append("</").append(name).append(">");
}

}  // namespace

// The sqref comes from `areas`, not from the rule's own sqref. Attributes follow a fixed order,
// and the element self-closes when neither formula exists.
std::string write_data_validation_xml(const DataValidation& rule, std::span<const CellRect> areas) {
    std::string out = "<dataValidation";
    append_xml_attribute(out, "type", rule.validation_type);
    append_optional_attribute(out, "operator", rule.operator_);
    append_flag(out, "allowBlank", rule.allow_blank);
    append_flag(out, "showInputMessage", rule.show_input_message);
    append_flag(out, "showErrorMessage", rule.show_error_message);
    append_optional_attribute(out, "errorStyle", rule.error_style);
    append_optional_attribute(out, "errorTitle", rule.error_title);
    append_optional_attribute(out, "error", rule.error);
    append_optional_attribute(out, "promptTitle", rule.prompt_title);
    append_optional_attribute(out, "prompt", rule.prompt);
    append_xml_attribute(out, "sqref", format_sqref(areas));
    if (!rule.formula1 && !rule.formula2) return out.append("/>");
    out.append(">");
    append_child(out, "formula1", rule.formula1);
    append_child(out, "formula2", rule.formula2);
    return out.append("</dataValidation>");
}

std::string write_data_validations_xml(std::span<const DataValidation> rules) {
    std::string out;
    for (const DataValidation& rule : rules) {
        // A rule with neither its range nor its formulas changed is copied verbatim from its
        // stored text.
        if (!rule.sqref_changed && !rule.formulas_changed) {
            out += rule.xml;
            continue;
        }
        std::string element = rule.xml;
        if (rule.formulas_changed) {
            // Each present formula replaces the matching child text in the stored element. An
            // absent formula leaves whatever child the stored text already has.
            if (rule.formula1) element = xml_set_child_text(element, "formula1", *rule.formula1);
            if (rule.formula2) element = xml_set_child_text(element, "formula2", *rule.formula2);
        }
        // The range is patched last, from the rule's own sqref, onto the root attribute of the
        // stored element.
        if (rule.sqref_changed) element = xml_set_root_attribute(element, "sqref", format_sqref(rule.sqref));
        out += element;
    }
    return out;
}

}  // namespace vantrel
