// Declared VBA types: the type named after As, its zero value, and the conversion every assignment
// to a declared variable makes. Pure; failures ("Overflow", "Type mismatch") are thrown as Failure.
#pragma once

#include <string_view>

#include "types/value.h"
#include "vm/vba_state.h"

namespace vantrel {

// A built-in type name after As, lower-case; Variant for an empty name, variant, object, decimal and
// every name that is no built-in type.
VbaType vba_type_from_name(std::string_view name);

// The Date of a serial number: whole days as a date, a fraction as the time of day. A Date holds the days
// from 1 January 100 to 31 December 9999; anything else fails "Overflow".
Value vba_date_of_serial(double serial);

// 0 for the number types and Date (day 0), False or ""; Empty for Variant.
Value vba_zero_value(VbaType type);

// The value as the type holds it: whole-number types round half to even and fail "Overflow" outside
// their range; a text that is no number fails "Type mismatch" for a number type; Null fails
// "Invalid use of Null" for every type but Variant. Variant returns the value unchanged.
Value vba_convert_to_type(VbaType type, Value value);

}  // namespace vantrel
