// Working-day worksheet functions (WORKDAY, WORKDAY.INTL, NETWORKDAYS, NETWORKDAYS.INTL).
// Handlers only: spans are counted by whole weeks, so their cost does not grow with the span.
#pragma once

#include <span>

#include "formula/dispatch.h"

namespace vantrel {

std::span<const FunctionEntry> workday_functions();

}  // namespace vantrel
