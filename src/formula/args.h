// Argument helpers that several worksheet-function families share: count checks and scalar arguments.
// Nothing here evaluates more than the one argument asked for, and nothing keeps state.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

#include "formula/dispatch.h"
#include "types/failure.h"

namespace vantrel {

// The upper bound of a count check that has none.
inline constexpr std::size_t kAnyCount = std::numeric_limits<std::size_t>::max();

// Throws the function's own arity message unless low <= count <= high; call it before evaluating.
inline void check_count(const FunctionCall& call, std::size_t low, std::size_t high, std::string_view message) {
    if (call.args.size() < low || call.args.size() > high) throw Failure(std::string(message));
}

// Argument i evaluated as a scalar (a bare range fails). Out of line, so that a handler's own frame on
// the recursion path of nested calls holds no Value.
Value scalar_arg(const FunctionCall& call, std::size_t i);

// Argument i evaluated and converted with formula_value_to_number; either failure is thrown.
double number_arg(const FunctionCall& call, std::size_t i);

}  // namespace vantrel
