// The lookup worksheet functions: VLOOKUP, HLOOKUP, LOOKUP, MATCH, XLOOKUP, XMATCH, INDEX and CHOOSE.
// They only read the sheet; not finding a value is the error value #N/A, never a failure.
#pragma once

#include <span>

#include "formula/dispatch.h"
#include "formula/match_list.h"

namespace vantrel {

std::span<const FunctionEntry> lookup_functions();

// The range INDEX stands for: one cell, a whole row or column of its table (index 0, or one index on a
// table of several rows and columns), or #REF! beyond the table and #VALUE! for a negative index; the
// error value the table argument is; nothing when the table is no reference (an array, say).
std::optional<ArgReference> index_reference(const FunctionCall& call);

// The row (or, for a lookup along a row, the column) of XLOOKUP's return range that matches; nothing
// when the return argument is not a range or nothing matched, where XLOOKUP gives a value.
std::optional<ArgReference> xlookup_reference(const FunctionCall& call);

}  // namespace vantrel
