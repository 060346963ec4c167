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
#include <variant>

#include "records/cell.h"
#include "types/failure.h"
#include "types/value.h"

namespace vantrel {

// Thrown where a value a function needs is an error value of Excel's: an argument that is an error (LEN(#N/A)
// is #N/A), text that reads as no number (#VALUE!). call_worksheet_function turns it into that value, so it
// never leaves a call and is no failure; a handler needs no test of its own on every path. The operators,
// which stand outside any call, convert with number_or_error instead.
struct ErrorValueAnswer {
    ErrorKind kind;
};

// Thrown where a function needs one value and an argument is a formula array: the dispatcher then
// applies the function to each element (ABS(A1:A3) is an array of three), and where it cannot the
// failure stands as any other.
struct ArrayWhereScalar : Failure {
    using Failure::Failure;
};

// Ends the call with the error value as its answer (see ErrorValueAnswer).
[[noreturn]] void answer_error(ErrorKind kind);

// The first error value among these, or nothing: what a function answers when any value it works on is an
// error (SUM(1, #N/A) is #N/A). Usable on ranges read with expand_arg_values or rect_values.
template <typename Values>
std::optional<ErrorKind> first_error(const Values& values) {
    for (const auto& value : values) {
        if (value.is(ValueTag::Error)) return value.error();
    }
    return std::nullopt;
}

// A computed float as a value: a whole number of magnitude at most 2^63 becomes Integer (2^63 itself
// saturates to the largest Integer, -0 gives 0); another finite number Float. No cell holds NaN or an
// infinity, so those give #NUM!.
Value number_result(double x);
// The same, written over `out` in place (no Value built apart and moved).
void assign_number_result(Value& out, double x);

// A result that is Float even when whole; NaN and infinities give #NUM! as in number_result.
Value float_result(double x);

// A value as a formula may hand it on: a Float that is not finite becomes #NUM!, all else is kept.
Value finite_result(Value value);

// x rounded to 15 significant decimal digits, the precision a spreadsheet keeps and shows: the double
// nearest that decimal (0.1+0.2 gives 0.3). Zero, NaN and infinities are returned as they are.
double round_to_15_digits(double x);

// A copy of the stored value at (row, col), Empty where the map holds no cell.
Value formula_cell_value(const CellMap& cells, std::uint32_t row, std::uint32_t col);

// Text as Excel reads it where a number is needed (="1,000"+1, VALUE) in its United States setting: the
// number grammar below; else, with white space around it, a whole number and a fraction ("3 1/2" is 3.5,
// "-0 3/4" -0.75), or a sign or parentheses for a negative, a "$", "," between digits of the whole part,
// trailing "%" (each a hundredth); else a date and time (read_date_time_text with carry: "1/5/2024" is
// 45296, "1/2" the 2nd of January of this year, "0:59:99" 1:00:39); else nothing. Typed entry reads numbers
// with this same reader.
std::optional<double> read_number_text(std::string_view text);
// The year of today by the UTC clock (as TODAY, Date and Now read it): the year of a day and a month
// read without one.
std::int64_t current_year_utc();
// A text as Excel takes it typed into a cell in its United States setting (the "=" of a formula and the
// "'" of a kept text are the caller's): TRUE and FALSE (any letter case) as Booleans; an error text
// ("#N/A", any letter case) as its error value; a number as read_number_text reads one ("42",
// "1,234.50", "$1,234.50", "45.7%", "(5)") or a whole number and a fraction ("3 1/2"), a whole one as an
// Integer; a date alone ("1/2/2020") as a Date, and with a time of day as its number (minutes and seconds
// past 59 carry in no typed time: "0:59:99" stays text). Nothing for any
// other text, which stays text. Blanks around the text are ignored.
std::optional<Value> read_typed_entry(std::string_view text);
// read_typed_entry as a cell takes the entry, with the number format Excel gives the cell for a date or a
// time its short date would not show ("4-Mar" d-mmm, "Jan-2024" mmm-yy, "15:05" h:mm, "1/2/2020 9:30"
// m/d/yyyy h:mm; empty for a date such as "1/2/2020", a number and any other entry). A day and a month
// typed without a year ("4-Mar", "3/4") are a date of `year`.
struct TypedEntry {
    Value value;
    std::string_view number_format = {};
};
std::optional<TypedEntry> read_cell_entry(std::string_view text, std::int64_t year);
// parse_number_text without the inf, infinity and nan words, which a formula reads as text.
std::optional<double> digits_number_text(std::string_view text);

// Integer, Float, Date, Boolean (1/0), Empty and Null (0), and text that read_number_text reads. Text
// that it does not is #VALUE! and an error value itself, both thrown as ErrorValueAnswer; an array or a
// record fails ("Cannot convert array to number", "Cannot convert record to number").
double formula_value_to_number(const Value& value);
// formula_value_to_number, with the error value it would throw as the answer instead: for the operators,
// which must give a value (="a"+1 is #VALUE!).
std::variant<double, ErrorKind> number_or_error(const Value& value);
// The number formula_value_to_number gives for a number, a Boolean or a blank, and for text only by the
// number grammar (parse_number_text), or nothing, without raising: what SUM skips and the approximate
// searches step over never costs an exception, and the hot paths never try the lenient readings.
std::optional<double> number_if_convertible(const Value& value);

// A stored value as the number that counting, aggregating, criteria-summing and date-list functions read
// from a range or array: Integer, Float and Date (its serial, since a date in a cell is a number); nothing
// for text (even numeric text), Booleans, blanks, errors, arrays and records.
std::optional<double> stored_number(const Value& value);

// The text of a value in a formula, for "&" and every function that turns a value into text: a number
// rounded to 15 significant digits then its shortest digits, positionally up to a 15-digit whole part and
// in scientific form beyond (1E+15, 1.15292150460685E+18), as Excel writes it; a date as its serial's
// digits (a date is a number on a sheet); TRUE/FALSE; "" for Empty and
// Null; array elements joined by ", " without brackets; "[Record]". Not display_value, which messages and
// the saved files use.
std::string formula_value_to_text(const Value& value);
// formula_value_to_text of a value a function takes as one text; an array fails with "Cannot convert
// array to text", since one text of all its elements would pass for an answer where each has its own.
std::string formula_scalar_text(const Value& value);
// A number as that text: 15 significant digits, positionally while the whole part has at most 15 digits
// and in scientific form beyond (1E+15, 1.15292150460685E+18: the digits, "E+" and an exponent of two
// digits or more). VBA writes its doubles the same way.
void append_number_text(std::string& out, double x);
void append_formula_value_text(std::string& out, const Value& value);

// Formula "=": numbers by value (a Date equals an Integer but never a Float), texts without letter case
// (same_text_ignoring_case), Booleans, Empty with Empty. Errors, Null, arrays and records equal nothing,
// not even themselves; text never equals a number.
bool formula_values_equal(const Value& a, const Value& b);

// Both sides converted with formula_value_to_number (what it throws thrown); NaN throws
// "Cannot compare NaN values".
std::strong_ordering compare_values_as_numbers(const Value& a, const Value& b);

// The order of the comparison operators and of the approximate lookups: numbers (Integer, Float, Date)
// before texts before Booleans (FALSE before TRUE). Two texts compare by collate_texts, also when they read
// as numbers ("10" < "9"), so that equal here is equal for "=". An empty cell (or Null) stands for 0, the empty
// text or FALSE, whichever the other side is; two of them are equal. Nothing for what has no place in the
// order: error values (which the caller deals with first), arrays, records, NaN.
std::optional<std::strong_ordering> order_formula_values(const Value& a, const Value& b);

// order_formula_values, or the failure of what has no place: an error value's text, "Cannot convert array
// to number", "Cannot convert record to number", "Cannot compare NaN values".
std::strong_ordering compare_formula_values(const Value& a, const Value& b);

// The rank of a value's kind in that order: 0 numbers, 1 texts, 2 Booleans; nothing for the rest
// (Empty and Null included). Approximate lookups match only an element of the lookup value's kind.
std::optional<int> formula_order_kind(const Value& value);

// Numbers when not zero (NaN too), non-empty text, Booleans as themselves, Dates and records always,
// arrays when not empty; errors, Empty and Null never. Text is not converted: "FALSE" is true.
bool formula_value_truthy(const Value& value);

// A condition of IF, IFS, AND, OR, XOR and NOT: numbers are true when not zero, Booleans themselves, the
// texts TRUE and FALSE (any letter case) their meaning, Empty and Null false; an error value is the
// answer itself and any other text #VALUE!. Arrays and records are true when not empty, as in
// formula_value_truthy.
std::variant<bool, ErrorKind> formula_condition(const Value& value);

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
