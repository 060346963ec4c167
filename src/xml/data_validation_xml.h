// The dataValidation element of a worksheet: rendered from a rule, and a sheet's rules written from their
// stored element texts. The model renders when a rule is added, the worksheet writer at save time.
#pragma once

#include <span>
#include <string>

#include "records/cell_rect.h"
#include "records/data_validation.h"

namespace vantrel {

// One element from the rule's fields (its own sqref and xml are not read) and the areas, in one line:
// attributes in a fixed order, flags only when set, formula1 and formula2 children when given, an empty
// element without them.
std::string write_data_validation_xml(const DataValidation& rule, std::span<const CellRect> areas);

// The rules' stored element texts in list order, without separators; a rule whose areas moved since its
// text was made gets its sqref rewritten (standing last among the attributes), and one whose formulas
// changed gets the new texts as the content of its formula1 and formula2 elements, the rest unchanged.
std::string write_data_validations_xml(std::span<const DataValidation> rules);

}  // namespace vantrel
