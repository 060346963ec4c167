// LET, LAMBDA and the LAMBDA helper functions BYCOL, BYROW, MAP, REDUCE and SCAN.
// Handlers only; every name scope they open is closed again before they return, failures included.
#pragma once

#include <span>

#include "formula/dispatch.h"
#include "formula/scopes.h"

namespace vantrel {

std::span<const FunctionEntry> lambda_functions();

// A call of a LAMBDA by the LET name bound to it, as f(2) in LET(f, LAMBDA(x, x + 1), f(2)): each
// argument gives one value (a range or an array gives the array of its values) and the body is applied
// to them.
Value call_named_lambda(NamedLambda named, std::span<const FormulaExpr> args, const CellMap& cells);

// The reference a LET gives when its last argument is one (LET(a, B1:B5, a)); nothing otherwise.
std::optional<ArgReference> let_reference(const FunctionCall& call);

}  // namespace vantrel
