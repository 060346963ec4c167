// The lookup worksheet functions: VLOOKUP, HLOOKUP, LOOKUP, MATCH, XLOOKUP, XMATCH, INDEX and CHOOSE.
// They only read the sheet; not finding a value is the error value #N/A, never a failure.
#pragma once

#include <span>

#include "formula/dispatch.h"

namespace vantrel {

std::span<const FunctionEntry> lookup_functions();

}  // namespace vantrel
