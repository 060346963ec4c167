// VBA's view of a Value: as a number, a text, a truth value, a whole number, and VBA equality and
// ordering. Pure functions: they never touch the Vm state; failures are thrown as Failure.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "types/value.h"
#include "vm/vba_text.h"  // vba_value_to_string, the VBA text of a value

namespace vantrel {

// A text as VBA reads it as a number: the decimal syntax, with commas grouping the digits of the whole
// part ("1,234.5"), as VBA's conversions read them in the United States setting. The words inf,
// infinity and nan, and texts beyond the range of a Double, are no numbers to VBA.
std::optional<double> parse_vba_number_text(std::string_view text);

// Integer, Float, Date and Empty as numbers, Booleans as -1/0, text that reads as a number. Throws
// "Cannot convert '{}' to number", "Type mismatch" for an error value, "Invalid use of Null", "Cannot
// convert array to number" or "Cannot convert record to number".
double vba_value_to_f64(const Value& value);
// The same number where vba_value_to_f64 gives one, and nothing where it would fail; never throws.
std::optional<double> vba_value_number(const Value& value);

// Non-zero numbers (NaN too), non-empty texts, Booleans as themselves, Dates and records; never Empty
// or Null. A text is not converted: "False" is true. An array or an error value is "Type mismatch".
bool vba_is_truthy(const Value& value);

// Booleans as -1/0, anything else through vba_value_to_f64, rounded half to even and saturated
// (NaN gives 0).
std::int64_t vba_round_to_integer(const Value& value);
std::int64_t vba_round_half_even(double x);
// Truncated toward zero and saturated; NaN gives 0.
std::int64_t vba_truncate(double x);

// The numeric prefix of a text as VBA's Val reads it, blanks, tabs and line feeds dropped ("  12abc" is 12,
// "1 2" is 12, "1e5" and "1d5" are 100000, "&HFF" is 255); 0 when there is none. Throws "Overflow" past
// the largest Double or beyond 32 bits of &H or &O digits.
double vba_val(std::string_view text);

// VBA "=": numbers, Booleans (True is -1) and Dates by value, a text that reads as a number against a
// number as that number ("5" = 5), two texts by their characters (without regard to case when
// text_compare, as under Option Compare Text), Empty as 0, "" or False. Null and lists equal nothing;
// an error value on either side is "Type mismatch", as VBA compares no Error variant.
bool vba_values_equal(const Value& a, const Value& b, bool text_compare = false);

// VBA ordering: two texts by character codes (case-insensitively when text_compare); else both as
// numbers as "=" reads them (throws "Cannot compare NaN values" when unordered); a number is less
// than a text that reads as none; else by text, debug forms standing in for values that are no text.
// An error value on either side is "Type mismatch".
std::strong_ordering vba_compare_values(const Value& a, const Value& b, bool text_compare = false);

// A cell's value as VBA reads it: every number is a Double, and an array answer shows its first element.
inline Value vba_cell_value(const Value& stored) {
    const Value& shown = stored.is(ValueTag::Array) && !stored.array().empty() ? stored.array().front() : stored;
    if (shown.is(ValueTag::Integer)) return Value(static_cast<double>(shown.integer()));
    return shown;
}

}  // namespace vantrel
