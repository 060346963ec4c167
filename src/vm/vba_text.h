// The VBA text of a value: what Str, concatenation in VBA and the text comparisons of sorting and
// filtering see. Pure and total; it never touches the workbook.
#pragma once

#include <string>

#include "types/value.h"

namespace vantrel {

// Integer in decimal; Float in shortest round-trip digits, never with an exponent; Str itself; Boolean
// "True"/"False"; Date as yyyy-mm-dd; Error as its text ("#N/A"); Empty and Null as ""; Array and
// VbaArray as their elements' texts joined with ", " (bounds ignored); Record as "[Record]".
std::string vba_value_to_string(const Value& value);
void append_vba_value_text(std::string& out, const Value& value);

}  // namespace vantrel
