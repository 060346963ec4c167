// The per-thread stack of LET and LAMBDA name scopes that calls without arguments consult first, and
// that calls with arguments consult for LAMBDAs named by LET.
// Only LET and LAMBDA open scopes, and every scope is closed before the code that opened it returns.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "records/cell_rect.h"
#include "types/hash_map.h"
#include "types/value.h"

namespace vantrel {

struct FormulaExpr;

// One frame of names, upper-case as the parser produced them; binding a name again replaces it.
using LambdaScope = HashMap<std::string, Value>;

// A LAMBDA(...) expression that a LET name stands for, callable by that name. The expression belongs to
// the formula being evaluated, which outlives the frame. Its body sees the `depth` outermost frames (those
// open where the name was bound, the name's own frame not among them) and then its parameters: names
// bound later, nearer the call, are not its names.
struct NamedLambda {
    const FormulaExpr* lambda = nullptr;
    std::size_t depth = 0;
};

void push_lambda_scope(LambdaScope scope);
// A frame binding one name to its value that also stands for the LAMBDA expression given.
void push_named_lambda_scope(const std::string& name, Value value, const FormulaExpr& lambda);
// The parameters' frame of a named LAMBDA being applied: lookups in its body go from it straight to the
// `depth` outermost frames.
void push_lambda_call_scope(LambdaScope scope, std::size_t depth);
// Drops the innermost frame; does nothing when no frame is open.
void pop_lambda_scope();
// A copy of the value bound to the name in the innermost frame that binds it.
std::optional<Value> lookup_lambda_binding(std::string_view name);
// The LAMBDA the name stands for, when the innermost frame binding the name bound it to one; valid until
// the next frame is pushed, so a caller copies it before it applies the LAMBDA.
const NamedLambda* lookup_named_lambda(std::string_view name);

// A LET name bound to a reference keeps the reference, so that SUM, ROWS and ":" take the range itself;
// the bound value stands for it and bound_reference reads it back (nothing for any other value).
Value reference_binding(const CellRect& rect);
std::optional<CellRect> bound_reference(const Value& value);

// Pushes a frame for its own lifetime, so a failure thrown from the body still closes the frame.
class LambdaScopeGuard {
public:
    explicit LambdaScopeGuard(LambdaScope scope) { push_lambda_scope(std::move(scope)); }
    LambdaScopeGuard(LambdaScope scope, std::size_t depth) { push_lambda_call_scope(std::move(scope), depth); }
    ~LambdaScopeGuard() { pop_lambda_scope(); }
    LambdaScopeGuard(const LambdaScopeGuard&) = delete;
    LambdaScopeGuard& operator=(const LambdaScopeGuard&) = delete;
};

}  // namespace vantrel
