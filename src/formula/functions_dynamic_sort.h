// The dynamic-array functions that reorder or select values: SORT, SORTBY, UNIQUE and FILTER.
// Handlers only; each returns one value (array_result) and never spreads over neighbouring cells.
#pragma once

#include <span>

#include "formula/dispatch.h"

namespace vantrel {

std::span<const FunctionEntry> dynamic_sort_functions();

}  // namespace vantrel
