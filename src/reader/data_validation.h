// Data-validation rules of a worksheet part, read from their dataValidation elements.
// Attribute values are kept as the file spells them; nothing is checked against the format's words.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "records/data_validation.h"

namespace vantrel {

// One rule from the text of one dataValidation element; its xml is that whole text. Absent when the text
// holds no dataValidation tag. sqref pieces that are no A1 cell or range are left out.
std::optional<DataValidation> parse_data_validation_xml(std::string_view element);

// The worksheet root's SpreadsheetML dataValidations child. The x14 extension's element of that name, inside extLst, holds rules of another shape that
// neither the model nor the main element can carry.
std::optional<std::string_view> main_data_validations_element(std::string_view worksheet);

// The rules of that element, in document order; rules whose text has no dataValidation tag are left out.
std::vector<DataValidation> read_sheet_data_validations(std::string_view worksheet);

}  // namespace vantrel
