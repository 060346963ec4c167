// LET, LAMBDA and the LAMBDA helper functions BYCOL, BYROW, MAP, REDUCE and SCAN.
// Handlers only; every name scope they open is closed again before they return, failures included.
#pragma once

#include <span>

#include "formula/dispatch.h"

namespace vantrel {

std::span<const FunctionEntry> lambda_functions();

}  // namespace vantrel
