// Logical and information worksheet functions (IF ... XOR, the IS functions, TYPE, CELL, FORMULATEXT).
// Handlers only; the catching ones consume failures of their own argument and never of anything else.
#pragma once

#include <span>

#include "formula/dispatch.h"

namespace vantrel {

std::span<const FunctionEntry> logic_functions();

}  // namespace vantrel
