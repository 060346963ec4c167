// Date and time worksheet functions (DATE ... YEAR) over the 1900 date system of types/calendar.h.
// Handlers only: nothing here keeps state or reads anything but its arguments and the clock.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "formula/dispatch.h"

namespace vantrel {

std::span<const FunctionEntry> date_functions();

// Argument i as a whole day serial: truncated toward zero, NaN 0, beyond 64 bits the nearest bound.
std::int64_t whole_serial_arg(const FunctionCall& call, std::size_t i);

// Argument i where a date is taken: a number, or a text read by read_number_text (a date and time text
// among what it reads); a Boolean, or a text that does not read, is #VALUE! and an error value itself
// (both thrown as ErrorValueAnswer).
double date_number_arg(const FunctionCall& call, std::size_t i);

// Argument i as a day of the sheet's calendar (date_number_arg), its whole serial; nothing when the number
// lies outside 1900-01-00 .. 9999-12-31 (negative, past 2958465 or NaN), which no date function takes as
// a date.
std::optional<std::int64_t> sheet_day_arg(const FunctionCall& call, std::size_t i);

// A 128-bit count or serial as an Integer, or #NUM! when it does not fit 64 bits.
Value whole_or_num_error(__int128 n);

// A serial as a Date, or #NUM! when it lies outside the days a sheet can show (1900-01-00 .. 9999-12-31)
// or is missing.
Value sheet_date_or_num_error(std::optional<__int128> serial);

// The serial of a text that is a date alone as DATEVALUE reads it (2024-01-05, 1/5/2024, 5-Jan-2024), or
// nothing.
std::optional<std::int64_t> date_text_serial(std::string_view text);

}  // namespace vantrel
