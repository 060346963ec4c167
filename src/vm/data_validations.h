// The data-validation rules of a sheet: appending one and removing one by its position.
// Rules are kept for the file's application to enforce; nothing here evaluates one or touches a cell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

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

// Appends `rule` (its areas in `sqref`) to the rules of the sheet `key`, with its element text rendered
// now and sqref_changed clear, marks the sheet's validations edited, and returns the rule's index.
// Callers pass the key of an existing sheet; the call never fails short of memory.
std::size_t add_data_validation(Vm& vm, std::string_view key, DataValidation rule);

// Removes the rule at `index`, the later ones moving down one place, and marks the sheet's validations
// edited. Fails "sheet '{}' has no data validation rules" when the sheet never had a list, then
// "data validation index {} out of range (sheet '{}' has {} rule(s))".
void remove_data_validation(Vm& vm, std::string_view key, std::uint64_t index);

}  // namespace vantrel
