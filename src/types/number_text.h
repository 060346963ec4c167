// Decimal text of numbers: shortest round-trip float digits laid out positionally or in the debug form.
// Never fails and never allocates more than the text itself.
#pragma once

#include <cstdint>
#include <string>

namespace vantrel {

// Shortest round-trip digits, always positional: 1e21 is a 1 and 21 zeros, 1.5e-7 is 0.00000015,
// -0.0 is "-0", NaN is "NaN" whatever its sign, infinities "inf" and "-inf".
void append_float_text(std::string& out, double x);
std::string float_text(double x);

// Debug form: positional with at least one fractional digit for zero and magnitudes in [1e-4, 1e16),
// otherwise shortest digits with an exponent (1e16, 1.5e-5).
std::string float_debug_text(double x);

std::string i64_to_decimal_string(std::int64_t n);

}  // namespace vantrel
