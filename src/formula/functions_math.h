// Math and rounding worksheet functions (ABS ... TRUNC, SUM, PRODUCT, RAND) and their clock generator.
// Handlers only: no state survives a call, and nothing here reads anything but its arguments and the clock.
#pragma once

#include <cstdint>
#include <span>

#include "formula/dispatch.h"

namespace vantrel {

std::span<const FunctionEntry> math_functions();

// The generator of RAND and RANDBETWEEN: one step of a 64-bit linear congruential generator seeded
// with the sub-second nanoseconds of the clock, so there is no state and calls in one tick agree.
std::uint64_t random_draw(std::uint64_t seed);
std::uint64_t clock_random_seed();
// The draw's top 53 bits as a float in [0, 1).
double random_unit(std::uint64_t draw);
// A whole number in [bottom, top] (bottom <= top) from the whole draw, so both ends of any span,
// even the full 64-bit one, can come out.
std::int64_t random_between(std::int64_t bottom, std::int64_t top, std::uint64_t draw);

}  // namespace vantrel
