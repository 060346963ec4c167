// The reference worksheet functions: ADDRESS, COLUMN, ROW, OFFSET and INDIRECT.
// None of them returns a reference: they read coordinates as written, or the value of one cell.
#pragma once

#include <span>

#include "formula/dispatch.h"

namespace vantrel {

std::span<const FunctionEntry> reference_functions();

}  // namespace vantrel
