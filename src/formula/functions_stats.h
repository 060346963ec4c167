// Aggregates, order statistics and dispersion (AVERAGE, COUNT, MAX, MEDIAN, LARGE, PERCENTILE, VAR, CORREL,
// SUBTOTAL, AGGREGATE ...). Handlers only; no state survives a call.
#pragma once

#include <span>

#include "formula/dispatch.h"

namespace vantrel {

std::span<const FunctionEntry> stats_functions();

}  // namespace vantrel
