// failure_of: the message of the Failure a call throws, for tests that compare exact messages.
// Test-only; a call that does not fail gives a text no message equals.
#pragma once

#include <string>
#include <utility>

#include "types/failure.h"

namespace vantrel {

template <typename F>
std::string failure_of(F&& call) {
    try {
        std::forward<F>(call)();
    } catch (const Failure& failure) {
        return failure.message;
    }
    return "<no failure>";
}

}  // namespace vantrel
