// The probability distributions and their inverses (NORM.DIST, T.INV, CHISQ.DIST, BINOM.DIST ... and the
// older names of the same functions). Pure functions; no state survives a call.
#pragma once

#include <span>

#include "formula/dispatch.h"

namespace vantrel {

std::span<const FunctionEntry> distribution_functions();

}  // namespace vantrel
