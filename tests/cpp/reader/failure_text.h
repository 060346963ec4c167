// The message of the Failure a call throws, for tests that pin exact failure texts.
// Test-only: it never swallows anything but the engine's own Failure.
#pragma once

#include <string>

#include "types/failure.h"

namespace vantrel {

template <typename F>
std::string failure_text(F&& call) {
    try {
        call();
    } catch (const Failure& failure) {
        return failure.message;
    }
    return "<no failure>";
}

}  // namespace vantrel
