// Conversions that the evaluator's operators and every worksheet function share: numbers, texts,
// equality, ordering and truth of values. Failures are thrown as Failure; nothing here keeps state.
#pragma once

#include <cmath>
#include <compare>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "records/cell.h"
#include "types/value.h"

namespace vantrel {

// A computed float as a value: a whole number of magnitude at most 2^63 becomes Integer (2^63 itself
// saturates to the largest Integer, -0 gives 0); everything else, NaN and infinities included, Float.
Value number_result(double x);

// A copy of the stored value at (row, col), Empty where the map holds no cell.
Value formula_cell_value(const CellMap& cells, std::uint32_t row, std::uint32_t col);

// Integer, Float, Date, Boolean (1/0), Empty and Null (0), and text that reads as a number.
// Throws "Cannot convert '{}' to a number", an error value's own text, "Cannot convert array to number"
// or "Cannot convert record to number".
double formula_value_to_number(const Value& value);
// The number formula_value_to_number gives, or nothing where it would fail, without raising: what SUM
// skips and the approximate searches step over never costs an exception.
std::optional<double> number_if_convertible(const Value& value);

// The worksheet-function text of a value: TRUE/FALSE, "" for Empty and Null, array elements joined by
// ", " without brackets, "[Record]". Not display_value, which "&" and messages use.
std::string formula_value_to_text(const Value& value);
void append_formula_value_text(std::string& out, const Value& value);

// Formula "=": numbers by value (a Date equals an Integer but never a Float), texts of equal byte length
// with ASCII letters compared without case, Booleans, Empty with Empty. Errors, Null, arrays and
// records equal nothing, not even themselves; text never equals a number.
bool formula_values_equal(const Value& a, const Value& b);

// Both sides converted with formula_value_to_number (its failure thrown); NaN throws
// "Cannot compare NaN values".
std::strong_ordering compare_values_as_numbers(const Value& a, const Value& b);

// Numbers when not zero (NaN too), non-empty text, Booleans as themselves, Dates and records always,
// arrays when not empty; errors, Empty and Null never. Text is not converted: "FALSE" is true.
bool formula_value_truthy(const Value& value);

// The one number grammar of text: the whole text, untrimmed, is [+-] then digits with an optional
// fraction ("5." and ".5" read, "." does not) and an optional exponent, or inf, infinity or nan in any
// letter case. Nearest double; overflow gives infinity of the written sign, underflow zero.
std::optional<double> parse_number_text(std::string_view text);

// An unsigned decimal literal already known to be well formed (digits, optional point and fraction,
// optional exponent) to the nearest double, overflowing to infinity and underflowing to zero.
double decimal_to_double(std::string_view literal);

// A number to a whole number of type T inside a worksheet function: truncated toward zero, NaN gives 0,
// values beyond T's range give its nearest bound.
template <std::integral T>
T truncate_to(double x) {
    if (std::isnan(x)) return 0;
    const double whole = std::trunc(x);
    // The bounds as doubles are exact or round up to a power of two, so these tests are exact.
    if (whole <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    if (whole >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(whole);
}

}  // namespace vantrel
