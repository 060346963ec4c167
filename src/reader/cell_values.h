// Turning cell texts read from files into values: decimal numbers, ISO 8601 dates and durations, _xHHHH_ escapes.
// Pure functions shared by the .xlsx and .ods readers; none of them fails, a text that does not fit gives nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "reader/package.h"
#include "types/value.h"

namespace vantrel {

// The text that one load copies into cells from a single place in the file: shared strings, shared formulas
// and repeated .ods cells let a few bytes of a part stand for the same text millions of times, so each such
// copy is charged here before it is made, and the load stops at the limit instead of exhausting memory.
struct CellTextBudget {
    std::uint64_t limit = PackageLimits::max_total_bytes;
    std::uint64_t used = 0;

    // Charges `copies` copies of a text of `bytes` bytes; beyond the limit it fails with
    // "cell text expands beyond the maximum size ({} bytes; maximum is {})".
    void charge(std::uint64_t bytes, std::uint64_t copies = 1);
};

// A 64-bit float in plain decimal syntax: optional sign, digits with an optional point, an optional exponent;
// also inf, infinity and nan in any letter case. No blanks, separators or hexadecimal.
std::optional<double> parse_xml_decimal(std::string_view text);

// A number as a cell value: Integer when whole and at most 2^63 in magnitude (2^63 saturates), #NUM! for an
// infinity or NaN, else Float.
Value number_value(double x);
// parse_xml_decimal followed by number_value, with a fast path for plain integers.
std::optional<Value> parse_number_value(std::string_view text);

// An ISO 8601 date ("2024-01-31") or date-time ("2024-01-31T12:00:00.5", a zone suffix ignored) as a serial of
// the 1900 date system: a whole day as Date, a date-time with a time of day as a Float with its day fraction.
std::optional<Value> parse_iso_date_value(std::string_view text);
// An ISO 8601 time of day without a date ("12:30:00", "T12:30:00.5", a zone suffix ignored) as a Float day
// fraction, as a date cell holding only a time means it.
std::optional<Value> parse_iso_time_value(std::string_view text);
// An ISO 8601 duration ("PT12H30M15.5S", "-P1DT2H") as a Float count of days.
std::optional<Value> parse_iso_duration_value(std::string_view text);

// Decodes each _xHHHH_ escape (four hex digits) to its character; _x005F_ gives back the underscore. A pair of
// escaped surrogates gives the character they encode; an unpaired surrogate stays as written.
bool has_ooxml_escape(std::string_view text);
std::string decode_ooxml_escapes(std::string_view text);
// The text with its escapes decoded, in place; cheap when there are none.
void decode_ooxml_escapes_in_place(std::string& text);
// The text with its escapes decoded; a plain copy when there are none.
std::string decoded_cell_text(std::string_view text);

// A worksheet cell's `t`, compared exactly: every other word (and none) reads the value as a number.
enum class CellType : std::uint8_t { Number, Str, Bool, Error, Shared, InlineStr, Date };
CellType cell_type(std::string_view t);
// The value the text of a cell's <v> gives under its type, or nothing when it gives none. Shared strings are
// left to the caller, which indexes its own table (and may charge a budget first).
std::optional<Value> cell_value_from_text(CellType type, std::string_view text);

}  // namespace vantrel
