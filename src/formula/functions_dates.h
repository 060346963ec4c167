// Date and time worksheet functions (DATE ... YEAR) over the 1900 date system of types/calendar.h.
// Handlers only: nothing here keeps state or reads anything but its arguments and the clock.
#pragma once

#include <cstdint>
#include <span>

#include "formula/dispatch.h"

namespace vantrel {

std::span<const FunctionEntry> date_functions();

// Argument i as a whole day serial: truncated toward zero, NaN 0, beyond 64 bits the nearest bound.
std::int64_t whole_serial_arg(const FunctionCall& call, std::size_t i);

// A 128-bit count or serial as an Integer, or #NUM! when it does not fit 64 bits.
Value whole_or_num_error(__int128 n);

}  // namespace vantrel
