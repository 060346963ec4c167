// Aggregates and order statistics (AVERAGE, COUNT, MAX, MEDIAN, LARGE, PERCENTILE, SUBTOTAL, AGGREGATE ...).
// Handlers only: every problem they find is a failure, and no state survives a call.
#pragma once

#include <span>

#include "formula/dispatch.h"

namespace vantrel {

std::span<const FunctionEntry> stats_functions();

}  // namespace vantrel
