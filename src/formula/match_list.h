// MATCH over a list of values already read, shared by the worksheet MATCH and VBA's WorksheetFunction.Match.
// Kept apart from the dispatcher's headers so that code outside the formula engine can use it.
#pragma once

#include <cstdint>
#include <vector>

#include "types/value.h"

namespace vantrel {

// Type 0: the first element equal to the lookup value, or, for a text holding "*" or "?", the first text
// matching it as a pattern ("*" any run, "?" one character, no escape, without regard to case). Type 1
// (or -1): the last element of the lookup value's kind not above (not below) it, the list read as sorted
// ascending (descending). The 1-based position, or #N/A; any other type fails with "MATCH: invalid
// match_type {}". A block of several rows and columns (its values given row by row) is no list: #N/A,
// whatever the type.
Value match_in_list(const Value& lookup, const std::vector<Value>& list, std::int32_t type, bool block);

}  // namespace vantrel
