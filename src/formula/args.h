// Argument helpers that several worksheet-function families share: count checks and scalar arguments.
// Nothing here evaluates more than the one argument asked for, and nothing keeps state.
#pragma once

#include <cstddef>
#include <initializer_list>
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

// #VALUE! (thrown as ErrorValueAnswer) when any of the given arguments that the call has is a reference
// of several cells. The functions Excel took over from the Analysis ToolPak (EDATE, EOMONTH, WEEKNUM,
// MROUND, XIRR, XNPV) refuse such a range where they take one value, in any context: they neither cut it
// to one cell nor apply themselves to each of its cells. An array (+A1:C1) they still take element by
// element. A reference that a function builds is evaluated here once more.
void refuse_ranges_of_cells(const FunctionCall& call, std::initializer_list<std::size_t> indices);

}  // namespace vantrel
