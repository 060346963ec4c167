// The VBA text of a value: what Str, concatenation in VBA and the text comparisons of sorting and
// filtering see. Pure and total; it never touches the workbook.
#pragma once

#include <cstdint>
#include <string>

#include "types/value.h"

namespace vantrel {

// The longest text VBA builds, in bytes. Every path that builds a text checks the length it will have
// first, so that a runaway macro fails "Out of string space" (run-time error 14, trappable) instead of
// exhausting the process.
inline constexpr std::uint64_t kMaxVbaTextBytes = 1'073'741'824;
// Fails "Out of string space" when `bytes` is above kMaxVbaTextBytes.
void check_vba_text_size(std::uint64_t bytes);
// The same for `base` bytes and `count` pieces of `each` bytes, without overflow.
void check_vba_text_size(std::uint64_t base, std::uint64_t count, std::uint64_t each);

// A float as VBA writes it: rounded to 15 significant digits, then the shortest digits of that,
// positional while the whole part has at most 15 digits (0.1 + 0.2 gives "0.3") and "1E+15" beyond.
// NaN, infinities and -0 as the shortest text writes them.
void append_vba_number_text(std::string& out, double x);

// The number VBA gives a cell's error value (CVErr's): 2007 for #DIV/0!, 2042 for #N/A.
std::int64_t vba_error_number(ErrorKind kind);

// The display text of a value (concatenation, CStr, MsgBox, Err.Raise texts), numbers as VBA writes them
// and an error value as "Error 2007".
void append_vba_display_text(std::string& out, const Value& value);
std::string vba_display_text(const Value& value);

// Integer in decimal; Float as append_vba_number_text; Str itself; Boolean
// "True"/"False"; Date as VBA's short date and time ("1/31/2024 3:05:00 PM"); Error as its text ("#N/A"); Empty and Null as ""; Array and
// VbaArray as their elements' texts joined with ", " (bounds ignored); Record as "[Record]".
std::string vba_value_to_string(const Value& value);
void append_vba_value_text(std::string& out, const Value& value);

}  // namespace vantrel
