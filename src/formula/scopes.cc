// The LET and LAMBDA scope stack, one per thread so evaluations on different threads never meet.
// No reference into the stack outlives a call here: a nested LET may push while an outer body runs.
#include "formula/scopes.h"

#include <vector>

namespace vantrel {
namespace {

std::vector<LambdaScope>& scope_stack() {
    thread_local std::vector<LambdaScope> stack;
    return stack;
}

}  // namespace

void push_lambda_scope(LambdaScope scope) { scope_stack().push_back(std::move(scope)); }

void pop_lambda_scope() {
    auto& stack = scope_stack();
    if (!stack.empty()) stack.pop_back();
}

std::optional<Value> lookup_lambda_binding(std::string_view name) {
    const auto& stack = scope_stack();
    // This build of Abseil has its own string_view type, which its string hash expects.
    const absl::string_view key(name.data(), name.size());
    for (auto frame = stack.rbegin(); frame != stack.rend(); ++frame) {
        const auto it = frame->find(key);
        if (it != frame->end()) return it->second;
    }
    return std::nullopt;
}

}  // namespace vantrel
