// Text of day serials in the 1900 date system ("2023-03-15"), and the date and time texts that the
// worksheet readers (DATEVALUE, TIMEVALUE, VALUE, date arguments) take, as Excel reads them in its
// United States setting. Pure; constant time for any serial.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// Serials 60 and 61 both give 1900-03-01; 0 gives 1900-01-00; a negative serial keeps itself as the day
// (1900-01--5); years past 9999 are written with all their digits.
std::string serial_to_date_text(std::int64_t serial);

// How the date of a text was written, which decides the format Excel gives a cell typed so.
enum class DateTextForm : std::uint8_t {
    Digits,     // the month, day and year in digits, or the year first (1/5/2024, 2024-01-05)
    Named,      // a month name with the day and the year (5-Jan-2024, January 5, 2024)
    MonthYear,  // a month and a year, for the month's first day (Jan-2024)
    DayMonth,   // a day and a month, of the year given for a date without one (5-Jan, Jan-5, 1/5)
};

// A date, a time, or both, read from a text; at least one is there.
struct DateTimeText {
    std::optional<std::int64_t> day;   // the day serial, 1900-01-01 .. 9999-12-31
    std::optional<double> seconds;     // the time in seconds from the day's start, past 86400 where its hours or
                                       // carry run past the day
    DateTextForm form = DateTextForm::Digits;
    bool with_seconds = false;         // the time gives its seconds (10:30:15, 75:30.5)
    bool twelve_hour = false;          // the time ends in AM or PM
};

// The date part: year first (2024-01-05, 2024/1/5) or month, day and year (1/5/2024, 12-31-99: two-digit
// years are 1930 .. 2029), or with a month name, whole or its first three letters, in any letter case
// (5-Jan-2024, 5 January 2024, January 5, 2024, Jan-2024 for its first day). The time part: hours and
// minutes, optional seconds with a fraction (10:30, 10:30:15.5), or minutes and seconds with a fraction
// (75:30.5; a point with no digits after it is no fraction: 23:59. is 23:59), then optional AM or PM
// (which also reads a bare hour: 10 PM). The first field runs up to 9999 and keeps its whole days (25:00
// is 1.0416...). With carry, as a formula reads a text wherever it takes a number or a time, the last
// field may also run past 59, up to 9999, when every field before it is in range (an hour under 24,
// minutes under 60): 0:59:99 is 1:00:39 and 23:99 is 1.027..., while 24:99 and 23:60:99 read as
// nothing; an entry typed into a cell takes no carry. Space around the pieces is ignored; a date the
// calendar does not have (2024/2/30) reads as nothing, as does any other text. Given year_of_none, a day
// and a month without a year (5-Jan, Jan-5, 1/5: a number that is a day of the month) are a date of that
// year, as a cell takes one typed; without it they read as nothing.
std::optional<DateTimeText> read_date_time_text(std::string_view text, bool carry,
                                                std::optional<std::int64_t> year_of_none = std::nullopt);

// The serial with its time (a date alone at midnight, a time alone from day 0), or nothing.
std::optional<double> date_time_text_serial(std::string_view text, bool carry,
                                           std::optional<std::int64_t> year_of_none = std::nullopt);

}  // namespace vantrel
