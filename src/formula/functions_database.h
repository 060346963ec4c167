// Database worksheet functions (DSUM, DCOUNT, DCOUNTA, DAVERAGE, DMAX, DMIN, DGET).
// Handlers only: the two ranges are read where they are written, never evaluated or copied whole.
#pragma once

#include <span>

#include "formula/dispatch.h"

namespace vantrel {

std::span<const FunctionEntry> database_functions();

}  // namespace vantrel
