// Financial worksheet functions (FV, PV, PMT, NPER, IPMT, PPMT, NPV, XNPV, IRR, MIRR, RATE, XIRR).
// Handlers only: every number they give is a Float, and every search stops after a fixed number of steps.
#pragma once

#include <span>

#include "formula/dispatch.h"

namespace vantrel {

std::span<const FunctionEntry> financial_functions();

}  // namespace vantrel
