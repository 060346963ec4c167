// The per-thread stack of LET and LAMBDA name scopes that calls without arguments consult first.
// Only LET and LAMBDA open scopes, and every scope is closed before the code that opened it returns.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "types/hash_map.h"
#include "types/value.h"

namespace vantrel {

// One frame of names, upper-case as the parser produced them; binding a name again replaces it.
using LambdaScope = HashMap<std::string, Value>;

void push_lambda_scope(LambdaScope scope);
// Drops the innermost frame; does nothing when no frame is open.
void pop_lambda_scope();
// A copy of the value bound to the name in the innermost frame that binds it.
std::optional<Value> lookup_lambda_binding(std::string_view name);

// Pushes a frame for its own lifetime, so a failure thrown from the body still closes the frame.
class LambdaScopeGuard {
public:
    explicit LambdaScopeGuard(LambdaScope scope) { push_lambda_scope(std::move(scope)); }
    ~LambdaScopeGuard() { pop_lambda_scope(); }
    LambdaScopeGuard(const LambdaScopeGuard&) = delete;
    LambdaScopeGuard& operator=(const LambdaScopeGuard&) = delete;
};

}  // namespace vantrel
