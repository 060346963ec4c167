// The calendar of the 1900 date system: calendar dates to day serials and back, weekdays, ISO weeks.
// Pure and closed form: the cost is the same for any serial or year, and no step overflows.
#pragma once

#include <cstdint>
#include <optional>

namespace vantrel {

// Serial 1 is 1900-01-01; a 29 February 1900 that never was is counted as serial 60, so 1900-03-01 is 61
// and 1970-01-01 is 25569. Years use the Gregorian leap rule as they stand (1900 is common).

// 9999-12-31, the last day a worksheet date can be; serial 0 (1900-01-00) is the first.
inline constexpr std::int64_t kLastSheetDateSerial = 2958465;

bool is_leap_year(std::int64_t year);
// Days of month 1..12 of the year.
int month_length(std::int64_t year, int month);

// A calendar date to its serial. From 1900 on, years are counted from 1900; a year before 1900 is not
// shifted and gives the day's ordinal within its own year. Month 0 acts as month 1 and months above 12
// add one whole year; days run on past the month's end (day 0 is the previous month's last day).
// 1900-02-29 and 1900-03-01 both give 61.
std::int64_t date_to_serial(std::int32_t year, std::uint32_t month, std::uint32_t day);
// The same rule for any year and a signed day, or nothing when the serial falls outside 64 bits.
std::optional<std::int64_t> date_to_serial_checked(std::int64_t year, std::uint32_t month, std::int64_t day);

struct YearMonthDay {
    std::int64_t year;  // beyond 32 bits for serials past about 7.8e11
    int month;          // 1..12
    std::int64_t day;   // 1..31 from serial 1 on; 0 and below for serials below 1 (1900-01-00 ...)
};

// Serial 60 gives the phantom 1900-02-29, as worksheets show it; serials below 1 give 1900, January and
// the serial as the day.
YearMonthDay serial_to_ymd(std::int64_t serial);

// The serial of a proleptic Gregorian date as Excel's DATE counts it: month and day may lie outside their
// ranges and carry (month 0 is December of the year before, day 0 the last day of the month before);
// nothing when the date falls before 1900-01-00 or after 9999-12-31. Days are counted on from the
// (carried) month's first day through a February 1900 of 29 days, so 1900-02-29 and 1900-03-00 are 60.
std::optional<std::int64_t> excel_date_serial(std::int64_t year, std::int64_t month, std::int64_t day);

// The proleptic Gregorian date `days` after 1970-01-01 (negative before it), and back (Hinnant's
// civil-from-days and days-from-civil, by whole 400-year eras; month 1..12).
YearMonthDay civil_from_days(std::int64_t days);
std::int64_t days_from_civil(std::int64_t year, int month, std::int64_t day);

// The calendar day a cell's date serial stands for, and back, as dates leave and enter the engine: serial 0
// is 1899-12-31, and serial 60, the 29 February 1900 that the 1900 date system counts and the calendar
// lacks, is 1900-03-01 as 61 is.
YearMonthDay serial_calendar_day(std::int64_t serial);
std::int64_t calendar_day_serial(std::int64_t year, int month, std::int64_t day);

// 0 = Sunday ... 6 = Saturday; serial 1 is a Sunday, serial 0 a Saturday.
int weekday_index(std::int64_t serial);

// The ISO 8601 week (1..53) of the serial's date: weeks start on Monday, week 1 holds the first Thursday.
int iso_week_number(std::int64_t serial);

}  // namespace vantrel
