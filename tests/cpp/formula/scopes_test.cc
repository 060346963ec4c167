/*
 * Tests the per-thread stack of lambda scopes: lookups search from the innermost frame outward,
 * popping an empty stack does nothing, a guard's frame goes away when a Failure unwinds through
 * it, and frames pushed on one thread are not seen on another.
 */
#include <gtest/gtest.h>

#include <thread>

#include "formula/scopes.h"
#include "types/failure.h"

namespace vantrel {
namespace {

// Builds one frame from name and int pairs; a repeated name keeps its last value, since
// insert_or_assign overwrites.
LambdaScope scope_of(std::initializer_list<std::pair<const char*, int>> bindings) {
    LambdaScope scope;
    for (const auto& [name, value] : bindings) scope.insert_or_assign(name, Value(value));
    return scope;
}

TEST(LambdaScopes, EmptyStack) {
    EXPECT_EQ(lookup_lambda_binding("X"), std::nullopt);
    pop_lambda_scope();
    EXPECT_EQ(lookup_lambda_binding("X"), std::nullopt);
}

// Both frames are popped again so that later tests on this thread start from an empty stack.
TEST(LambdaScopes, InnermostFrameWins) {
    push_lambda_scope(scope_of({{"X", 1}, {"Y", 10}}));
    push_lambda_scope(scope_of({{"X", 2}}));
    EXPECT_EQ(lookup_lambda_binding("X"), Value(2));
    EXPECT_EQ(lookup_lambda_binding("Y"), Value(10));  // found through the inner frame
    EXPECT_EQ(lookup_lambda_binding("x"), std::nullopt);  // names are matched byte for byte
    pop_lambda_scope();
    EXPECT_EQ(lookup_lambda_binding("X"), Value(1));
    pop_lambda_scope();
    EXPECT_EQ(lookup_lambda_binding("X"), std::nullopt);
    EXPECT_EQ(lookup_lambda_binding("Y"), std::nullopt);
}

TEST(LambdaScopes, GuardClosesItsFrameOnFailure) {
    try {
        LambdaScopeGuard guard(scope_of({{"X", 1}}));
        EXPECT_EQ(lookup_lambda_binding("X"), Value(1));
        fail("boom");
    } catch (const Failure&) {
    }
    EXPECT_EQ(lookup_lambda_binding("X"), std::nullopt);
}

// The new thread starts with no frames, so it finds nothing for X until its own guard pushes one;
// after the join the main thread still sees its X of 1.
TEST(LambdaScopes, EachThreadHasItsOwnStack) {
    LambdaScopeGuard guard(scope_of({{"X", 1}}));
    std::optional<Value> seen_elsewhere = Value(0);
    std::optional<Value> own = Value(0);
    std::thread([&] {
        seen_elsewhere = lookup_lambda_binding("X");
        LambdaScopeGuard inner(scope_of({{"X", 5}}));
        own = lookup_lambda_binding("X");
    }).join();
    EXPECT_EQ(own, Value(5));
    EXPECT_EQ(seen_elsewhere, std::nullopt);
    EXPECT_EQ(lookup_lambda_binding("X"), Value(1));
}

}  // namespace
}  // namespace vantrel
