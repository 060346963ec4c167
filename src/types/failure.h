// Failure: the one exception type of the engine, carrying the message text the caller sees.
// Thrown deep, mapped to a Python exception once, at the module boundary.
#pragma once

#include <exception>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace vantrel {

struct Failure : std::exception {
    std::string message;

    explicit Failure(std::string text) : message(std::move(text)) {}
    const char* what() const noexcept override { return message.c_str(); }
};

// fail("Sheet '{}' not found", name): format the message and throw.
template <typename... Args>
[[noreturn]] void fail(fmt::format_string<Args...> pattern, Args&&... args) {
    throw Failure(fmt::format(pattern, std::forward<Args>(args)...));
}

[[noreturn]] inline void fail(std::string message) { throw Failure(std::move(message)); }

}  // namespace vantrel
