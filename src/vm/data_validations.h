// The data-validation rules of a sheet: appending one, removing one by its position, rewriting formulas.
// Rules are kept for the file's application to enforce; nothing here evaluates one or touches a cell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/data_validation.h"
#include "vm/state.h"

namespace vantrel {

// The words the file format allows in a rule's type, operator and errorStyle attributes. A spreadsheet
// application refuses a file carrying any other as corrupt, so the setter refuses them; rules read from a
// file keep whatever they hold.
inline constexpr std::string_view kValidationTypes[] = {"none", "whole",    "decimal",    "list",
                                                        "date", "time",     "textLength", "custom"};
inline constexpr std::string_view kValidationOperators[] = {
    "between",  "notBetween",      "equal",       "notEqual",
    "lessThan", "lessThanOrEqual", "greaterThan", "greaterThanOrEqual"};
inline constexpr std::string_view kValidationErrorStyles[] = {"stop", "warning", "information"};

// The longest texts Excel takes in a rule, in UTF-16 units: its input and error titles, its input message,
// its error message, and a list typed into it (the text inside the quotes).
inline constexpr std::size_t kMaxValidationTitle = 32;
inline constexpr std::size_t kMaxValidationPrompt = 255;
inline constexpr std::size_t kMaxValidationError = 225;
inline constexpr std::size_t kMaxValidationList = 255;

// Appends `rule` (its areas in `sqref`) to the rules of the sheet `key`, with its element text rendered
// now and sqref_changed clear, marks the sheet's validations edited, and returns the rule's index.
// Callers pass the key of an existing sheet; the call never fails short of memory.
std::size_t add_data_validation(Vm& vm, std::string_view key, DataValidation rule);

// The rules with each formula1 and formula2 passed through `rewrite` (the rule's position and the text to
// its new text, none to keep it), as the cell formulas are when references move; a rule whose formula
// changes gets formulas_changed. None when no formula changes.
template <typename Rewrite>
std::optional<std::vector<DataValidation>> rewrite_validation_formulas(const std::vector<DataValidation>& rules,
                                                                       Rewrite&& rewrite) {
    std::optional<std::vector<DataValidation>> out;
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const auto rewritten = [&](const std::optional<std::string>& formula) -> std::optional<std::string> {
            if (!formula) return std::nullopt;
            std::optional<std::string> text = rewrite(i, std::string_view(*formula));
            if (text && *text == *formula) return std::nullopt;
            return text;
        };
        std::optional<std::string> formula1 = rewritten(rules[i].formula1);
        std::optional<std::string> formula2 = rewritten(rules[i].formula2);
        if (!formula1 && !formula2) continue;
        if (!out) out = rules;
        DataValidation& rule = (*out)[i];
        if (formula1) rule.formula1 = std::move(formula1);
        if (formula2) rule.formula2 = std::move(formula2);
        rule.formulas_changed = true;
    }
    return out;
}

// Removes the rule at `index`, the later ones moving down one place, and marks the sheet's validations
// edited. Fails "sheet '{}' has no data validation rules" when the sheet never had a list, then
// "data validation index {} out of range (sheet '{}' has {} rule(s))".
void remove_data_validation(Vm& vm, std::string_view key, std::uint64_t index);

}  // namespace vantrel
