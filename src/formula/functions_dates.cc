// Date and time worksheet functions: argument conversions, the text forms DATEVALUE and TIMEVALUE read,
// and the clock of TODAY and NOW (UTC). Results that would leave 64 bits are #NUM!, never wrapped.
#include "formula/functions_dates.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "formula/args.h"
#include "formula/convert.h"
#include "types/calendar.h"
#include "types/date_text.h"
#include "types/failure.h"
#include "types/unicode.h"

namespace vantrel {
namespace {

// Whether a serial lies on a day of the calendar: 1900-01-00 (0) to the end of 9999-12-31.
bool is_sheet_day(double x) { return x >= 0 && x < static_cast<double>(kLastSheetDateSerial + 1); }

// Handlers sit on the recursion path of nested calls; each evaluates through out-of-line helpers so
// that its own frame holds no Value.

std::uint32_t u32_arg(const FunctionCall& call, std::size_t i) {
    return truncate_to<std::uint32_t>(number_arg(call, i));
}

// A text argument; an error value there is the answer.
[[gnu::noinline]] std::string text_arg(const FunctionCall& call, std::size_t i) {
    const Value value = scalar_arg(call, i);
    if (value.is(ValueTag::Error)) answer_error(value.error());
    return formula_scalar_text(value);
}

// The date argument of the functions that read a part of a date or time (DAY, HOUR, WEEKDAY ...): as
// sheet_day_arg, except that TRUE and FALSE are the serials 1 and 0 there, as Excel takes them.
[[gnu::noinline]] double part_number_arg(const FunctionCall& call, std::size_t i) {
    const Value value = scalar_arg(call, i);
    if (value.is(ValueTag::Boolean)) return value.boolean() ? 1 : 0;
    return formula_value_to_number(value);
}

std::optional<std::int64_t> part_day_arg(const FunctionCall& call, std::size_t i) {
    const double x = part_number_arg(call, i);
    if (!is_sheet_day(x)) return std::nullopt;
    return static_cast<std::int64_t>(x);
}

// ---- calendar dates

// Excel's DATE: years 0 to 1899 count from 1900; months and days outside their ranges carry into the
// year and month, backwards too; a year outside 0..9999 or a date outside 1900-01-00 .. 9999-12-31 is #NUM!.
Value excel_date(std::int64_t year, std::int64_t month, std::int64_t day) {
    if (year < 0 || year > 9999) return Value(ErrorKind::Num);
    return sheet_date_or_num_error(excel_date_serial(year < 1900 ? year + 1900 : year, month, day));
}

Value date_function(const FunctionCall& call) {
    check_count(call, 3, 3, "DATE requires 3 arguments");
    const auto year = whole_serial_arg(call, 0);
    const auto month = whole_serial_arg(call, 1);
    const auto day = whole_serial_arg(call, 2);
    return excel_date(year, month, day);
}

Value ymd_part(const FunctionCall& call, std::string_view arity, std::int64_t (*part)(const YearMonthDay&)) {
    check_count(call, 1, 1, arity);
    const std::optional<std::int64_t> serial = part_day_arg(call, 0);
    if (!serial) return Value(ErrorKind::Num);
    return Value(part(serial_to_ymd(*serial)));
}

Value year_function(const FunctionCall& call) {
    return ymd_part(call, "YEAR requires 1 argument", [](const YearMonthDay& d) { return d.year; });
}
Value month_function(const FunctionCall& call) {
    return ymd_part(call, "MONTH requires 1 argument", [](const YearMonthDay& d) { return std::int64_t{d.month}; });
}
Value day_function(const FunctionCall& call) {
    return ymd_part(call, "DAY requires 1 argument", [](const YearMonthDay& d) { return d.day; });
}

Value days_function(const FunctionCall& call) {
    check_count(call, 2, 2, "DAYS requires 2 arguments");
    const std::optional<std::int64_t> end = sheet_day_arg(call, 0);
    const std::optional<std::int64_t> start = sheet_day_arg(call, 1);
    if (!end || !start) return Value(ErrorKind::Num);
    return Value(*end - *start);
}

// The date months after start, on start's day of month (EDATE, clamped to the month's length) or on the
// month's last day (EOMONTH).
Value month_shift(const FunctionCall& call, std::string_view arity, bool month_end) {
    check_count(call, 2, 2, arity);
    refuse_ranges_of_cells(call, {0, 1});
    const std::optional<std::int64_t> serial = sheet_day_arg(call, 0);
    // The months are a count, which TRUE and FALSE are not (#VALUE!), as for the start date.
    const Value months_value = scalar_arg(call, 1);
    if (months_value.is(ValueTag::Boolean)) return Value(ErrorKind::Value);
    const std::int32_t months = truncate_to<std::int32_t>(formula_value_to_number(months_value));
    if (!serial) return Value(ErrorKind::Num);
    const YearMonthDay start = serial_to_ymd(*serial);
    const std::int64_t t = std::int64_t{start.month} - 1 + months;
    const std::int64_t quotient = t >= 0 ? t / 12 : -((-t + 11) / 12);
    const int month = static_cast<int>(t - quotient * 12) + 1;
    const std::int64_t year = start.year + quotient;
    const int length = month_length(year, month);
    const std::int64_t day = month_end ? length : std::min<std::int64_t>(start.day, length);
    // Years before 1900 have no serials of their own (date_to_serial counts them as ordinals).
    if (year < 1900) return Value(ErrorKind::Num);
    return sheet_date_or_num_error(date_to_serial_checked(year, static_cast<std::uint32_t>(month), day));
}

Value edate_function(const FunctionCall& call) { return month_shift(call, "EDATE requires 2 arguments", false); }
Value eomonth_function(const FunctionCall& call) { return month_shift(call, "EOMONTH requires 2 arguments", true); }

[[gnu::noinline]] Value datedif_of(std::int64_t start, std::int64_t end, std::string_view unit) {
    if (end < start) return Value(ErrorKind::Num);
    const YearMonthDay s = serial_to_ymd(start);
    const YearMonthDay e = serial_to_ymd(end);
    if (unit == "D") return Value(end - start);
    if (unit == "M") return Value(std::int64_t{(e.year - s.year) * 12 + e.month - s.month - (e.day < s.day ? 1 : 0)});
    if (unit == "Y") {
        const bool short_of_year = e.month < s.month || (e.month == s.month && e.day < s.day);
        return Value(std::int64_t{e.year - s.year - (short_of_year ? 1 : 0)});
    }
    if (unit == "MD") {
        // A day short borrows the month before the end date's, so 2016-01-31 to 2016-03-01 gives -1, as in
        // Excel.
        const int borrowed = e.month == 1 ? 31 : month_length(e.year, e.month - 1);
        return Value(std::int64_t{e.day - s.day + (e.day < s.day ? borrowed : 0)});
    }
    if (unit == "YM") {
        int k = e.month - s.month;
        if (k < 0) k += 12;
        if (e.day < s.day) k = k == 0 ? 11 : k - 1;
        return Value(std::int64_t{k});
    }
    if (unit == "YD") {
        // End's month and day moved into start's year (the next one when they come before start's), then
        // counted on the sheet's calendar, whose 1900 has a 29 February.
        const bool next_year = e.month < s.month || (e.month == s.month && e.day < s.day);
        const std::optional<std::int64_t> moved = excel_date_serial(s.year + (next_year ? 1 : 0), e.month, e.day);
        if (!moved) return Value(ErrorKind::Num);
        return Value(*moved - start);
    }
    return Value(ErrorKind::Num);  // no such unit
}

// TRUE and FALSE are the days 1 and 0 here, as in DAY: DATEDIF came from Lotus, not from the Analysis ToolPak
// whose EDATE refuses them.
Value datedif_function(const FunctionCall& call) {
    check_count(call, 3, 3, "DATEDIF requires 3 arguments");
    const std::optional<std::int64_t> start = part_day_arg(call, 0);
    const std::optional<std::int64_t> end = part_day_arg(call, 1);
    std::string unit = to_upper(text_arg(call, 2));
    if (!start || !end) return Value(ErrorKind::Num);
    return datedif_of(*start, *end, unit);
}

// ---- weeks

Value weekday_function(const FunctionCall& call) {
    check_count(call, 1, 2, "WEEKDAY requires 1 or 2 arguments");
    const std::optional<std::int64_t> serial = part_day_arg(call, 0);
    const std::uint32_t type = call.args.size() == 2 ? u32_arg(call, 1) : 1;
    if (!serial) return Value(ErrorKind::Num);
    const int w = weekday_index(*serial);
    switch (type) {
        case 1: return Value(w + 1);
        case 2: return Value((w + 6) % 7 + 1);
        case 3: return Value((w + 6) % 7);
        default: break;
    }
    // 11 counts from Monday as 1, 12 from Tuesday, ... 17 from Sunday.
    if (type < 11 || type > 17) return Value(ErrorKind::Num);
    const int first = static_cast<int>(type - 10) % 7;
    return Value((w - first + 7) % 7 + 1);
}

// Days from the first day of the week to 1 January, for a week starting on the given return type's day;
// t is 1 January's weekday, Sunday 1 ... Saturday 7. Nothing for an unsupported return type.
std::optional<int> week_offset(std::uint32_t type, int t) {
    switch (type) {
        case 1: case 17: return t - 1;
        case 2: case 11: return (t + 5) % 7;
        case 12: return (t + 4) % 7;
        case 13: return (t + 3) % 7;
        case 14: return (t + 2) % 7;
        case 15: return (t + 1) % 7;
        case 16: return t == 7 ? 0 : t;
        default: return std::nullopt;
    }
}

Value weeknum_function(const FunctionCall& call) {
    check_count(call, 1, 2, "WEEKNUM requires 1 or 2 arguments");
    refuse_ranges_of_cells(call, {0, 1});
    const std::optional<std::int64_t> day = sheet_day_arg(call, 0);
    const std::uint32_t type = call.args.size() == 2 ? u32_arg(call, 1) : 1;
    if (!day) return Value(ErrorKind::Num);
    const std::int64_t serial = *day;
    if (type == 21) return Value(iso_week_number(serial));
    if (serial == 0 && week_offset(type, 1)) return Value(std::int64_t{0});  // 1900-01-00 is in no week
    const std::int64_t january_first = *date_to_serial_checked(serial_to_ymd(serial).year, 1, 1);
    const int t = static_cast<int>(january_first % 7) == 0 ? 7 : static_cast<int>(january_first % 7);
    const std::optional<int> offset = week_offset(type, t);
    if (!offset) return Value(ErrorKind::Num);
    return Value((serial + *offset - january_first) / 7 + 1);
}

Value isoweeknum_function(const FunctionCall& call) {
    check_count(call, 1, 1, "ISOWEEKNUM requires 1 argument");
    const std::optional<std::int64_t> serial = part_day_arg(call, 0);
    if (!serial) return Value(ErrorKind::Num);
    return Value(iso_week_number(*serial));
}

// ---- text

// The date of a text, with the whole days its time runs past (1/1/2000 23:99 is 2 January); the time of
// day is dropped. A text with no date is #VALUE!.
[[gnu::noinline]] Value datevalue_of(const std::string& text) {
    const std::optional<DateTimeText> read = read_date_time_text(text, true, current_year_utc());
    if (!read || !read->day) return Value(ErrorKind::Value);
    return sheet_date_or_num_error(*read->day + static_cast<std::int64_t>(read->seconds.value_or(0.0) / 86400));
}

Value datevalue_function(const FunctionCall& call) {
    check_count(call, 1, 1, "DATEVALUE requires 1 argument");
    return datevalue_of(text_arg(call, 0));
}

// The time of day of a text, whole days dropped (25:00 is 1:00); a date in it is read and ignored (a date
// alone is midnight).
[[gnu::noinline]] Value timevalue_of(const std::string& text) {
    const std::optional<DateTimeText> read = read_date_time_text(text, true, current_year_utc());
    if (!read) return Value(ErrorKind::Value);
    return Value(std::fmod(read->seconds.value_or(0.0), 86400) / 86400);
}

Value timevalue_function(const FunctionCall& call) {
    check_count(call, 1, 1, "TIMEVALUE requires 1 argument");
    return timevalue_of(text_arg(call, 0));
}

// ---- times of day

// Excel's TIME: whole hours, minutes and seconds (each at most 32767), reduced to one day; a negative
// total is #NUM!.
Value time_function(const FunctionCall& call) {
    check_count(call, 3, 3, "TIME requires 3 arguments");
    const double hour = std::trunc(number_arg(call, 0));
    const double minute = std::trunc(number_arg(call, 1));
    const double second = std::trunc(number_arg(call, 2));
    if (hour > 32767 || minute > 32767 || second > 32767) return Value(ErrorKind::Num);
    const double total = hour * 3600 + minute * 60 + second;
    if (!(total >= 0)) return Value(ErrorKind::Num);
    return Value(std::fmod(total, 86400) / 86400);
}

// The time of day rounded to the nearest whole second first, as Excel does (TIME(0, 13, 0) is a float
// a hair below 13 minutes), then its hours, minutes or seconds. A serial outside the calendar has no time
// of day (#NUM!).
Value time_part(const FunctionCall& call, std::string_view arity, std::int64_t unit, std::int64_t modulus) {
    check_count(call, 1, 1, arity);
    const double x = part_number_arg(call, 0);
    if (!is_sheet_day(x)) return Value(ErrorKind::Num);
    const auto seconds = static_cast<std::int64_t>(std::round((x - std::trunc(x)) * 86400)) % 86400;
    return Value(seconds / unit % modulus);
}

Value hour_function(const FunctionCall& call) { return time_part(call, "HOUR requires 1 argument", 3600, 24); }
Value minute_function(const FunctionCall& call) { return time_part(call, "MINUTE requires 1 argument", 60, 60); }
Value second_function(const FunctionCall& call) { return time_part(call, "SECOND requires 1 argument", 1, 60); }

// Whole seconds since 1970-01-01 00:00:00 UTC, 0 for a clock set earlier.
std::int64_t unix_seconds() {
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    return std::max<std::int64_t>(0, now.time_since_epoch().count());
}

constexpr std::int64_t kSerialOf1970 = 25569;

Value today_function(const FunctionCall& call) {
    check_count(call, 0, 0, "TODAY takes no arguments");
    return Value(Date{unix_seconds() / 86400 + kSerialOf1970});
}

Value now_function(const FunctionCall& call) {
    check_count(call, 0, 0, "NOW takes no arguments");
    const std::int64_t s = unix_seconds();
    return Value(static_cast<double>(s / 86400 + kSerialOf1970) + static_cast<double>(s % 86400) / 86400);
}

}  // namespace

std::optional<std::int64_t> date_text_serial(std::string_view text) {
    const std::optional<DateTimeText> read = read_date_time_text(text, true, current_year_utc());
    if (!read || read->seconds) return std::nullopt;
    return read->day;
}

[[gnu::noinline]] double date_number_arg(const FunctionCall& call, std::size_t i) {
    const Value value = scalar_arg(call, i);
    // TRUE is no date, though it is a number elsewhere.
    if (value.is(ValueTag::Boolean)) answer_error(ErrorKind::Value);
    return formula_value_to_number(value);
}

[[gnu::noinline]] std::int64_t whole_serial_arg(const FunctionCall& call, std::size_t i) {
    return truncate_to<std::int64_t>(number_arg(call, i));
}

std::optional<std::int64_t> sheet_day_arg(const FunctionCall& call, std::size_t i) {
    const double x = date_number_arg(call, i);
    if (!is_sheet_day(x)) return std::nullopt;
    return static_cast<std::int64_t>(x);
}

Value sheet_date_or_num_error(std::optional<__int128> serial) {
    if (!serial || *serial < 0 || *serial > kLastSheetDateSerial) return Value(ErrorKind::Num);
    return Value(Date{static_cast<std::int64_t>(*serial)});
}

Value whole_or_num_error(__int128 n) {
    if (n < std::numeric_limits<std::int64_t>::min() || n > std::numeric_limits<std::int64_t>::max()) {
        return Value(ErrorKind::Num);
    }
    return Value(static_cast<std::int64_t>(n));
}

std::span<const FunctionEntry> date_functions() {
    static constexpr FunctionEntry entries[] = {
        {"DATE", date_function},           {"DATEDIF", datedif_function},     {"DATEVALUE", datevalue_function},
        {"DAY", day_function},             {"DAYS", days_function},           {"EDATE", edate_function},
        {"EOMONTH", eomonth_function},     {"HOUR", hour_function},           {"ISOWEEKNUM", isoweeknum_function},
        {"MINUTE", minute_function},       {"MONTH", month_function},         {"NOW", now_function},
        {"SECOND", second_function},       {"TIME", time_function},           {"TIMEVALUE", timevalue_function},
        {"TODAY", today_function},         {"WEEKDAY", weekday_function},     {"WEEKNUM", weeknum_function},
        {"YEAR", year_function},
    };
    return entries;
}

}  // namespace vantrel
