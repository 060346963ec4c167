// DataValidation: one data-validation rule of a sheet, as the file carries it for the application.
// Plain data; this system never evaluates a rule against cell values.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/cell_rect.h"

namespace vantrel {

struct DataValidation {
    std::string validation_type;  // "list", "whole", "decimal", ... or whatever was given; not checked
    std::optional<std::string> operator_;  // "between", "notBetween", "equal", ...; not checked against the type
    std::optional<std::string> formula1;   // raw formula or literal text, never evaluated
    std::optional<std::string> formula2;
    bool allow_blank = false;
    bool show_input_message = false;
    std::optional<std::string> prompt_title;
    std::optional<std::string> prompt;
    bool show_error_message = false;
    std::optional<std::string> error_style;
    std::optional<std::string> error_title;
    std::optional<std::string> error;
    std::vector<CellRect> sqref;  // the target areas, in order
    std::string xml;              // the dataValidation element: the file's own, or the one rendered when added
    bool sqref_changed = false;   // the areas moved after xml was made: the writer replaces xml's sqref
    bool formulas_changed = false;  // formula1 or formula2 changed after xml was made: the writer replaces
                                    // the text of their elements
    friend bool operator==(const DataValidation&, const DataValidation&) = default;
};

}  // namespace vantrel
