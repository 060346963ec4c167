// The reference worksheet functions: ADDRESS, COLUMN, ROW, OFFSET and INDIRECT.
// OFFSET and INDIRECT give ranges to the functions that read ranges, and one cell's value elsewhere.
#pragma once

#include <optional>
#include <span>

#include "formula/dispatch.h"

namespace vantrel {

std::span<const FunctionEntry> reference_functions();

// The range a call of a function that builds references stands for: OFFSET, INDIRECT, INDEX, and
// XLOOKUP with a range to return from. Nothing for any other call (nor for an XLOOKUP that gives a
// value, not a range, nor for a call given an array where it takes one value, which stands for one
// reference per element); its value is then the argument.
std::optional<ArgReference> reference_call_result(const ExprCall& call, const CellMap& cells);

}  // namespace vantrel
