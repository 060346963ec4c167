// The calendar of the 1900 date system in closed form: whole 400-year cycles and a civil-date formula
// instead of walking years, and 128-bit sums wherever a year or a serial could carry past 64 bits.
#include "types/calendar.h"

#include <algorithm>
#include <limits>

namespace vantrel {
namespace {

using Wide = __int128;

constexpr std::int64_t kDaysPer400Years = 146097;
constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Days before month m (index m - 1) of a common year; index 12 is the whole year.
constexpr int kDaysBeforeMonth[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

// Leap years among 1 .. n for n >= 0.
Wide leap_years_through(Wide n) { return n / 4 - n / 100 + n / 400; }

Wide wide_date_to_serial(std::int64_t year, std::uint32_t month, std::int64_t day) {
    Wide serial = 1;
    if (year > 1900) serial += Wide{365} * (year - 1900) + leap_years_through(year - 1) - leap_years_through(1899);
    if (month >= 2) {
        // Months past December add the one year they complete and nothing more.
        const int before = static_cast<int>(std::min<std::uint32_t>(month, 13)) - 1;
        serial += kDaysBeforeMonth[before] + (before >= 2 && is_leap_year(year) ? 1 : 0);
    }
    if (year > 1900) return serial + day;
    // 1900 counts its 29 February from March on; earlier years are their own ordinals.
    if (year == 1900 && (month > 2 || (month == 2 && day == 29))) return serial + day;
    return serial + day - 1;
}

int wide_weekday(Wide serial) {
    const int w = static_cast<int>((serial - 1) % 7);
    return w < 0 ? w + 7 : w;
}

}  // namespace

std::optional<std::int64_t> excel_date_serial(std::int64_t year, std::int64_t month, std::int64_t day) {
    // Beyond these no carry can bring the date back into the range, and the sums below stay small.
    if (year < 0 || year > 10000 || month < -200000 || month > 200000 || day < -4000000 || day > 4000000) {
        return std::nullopt;
    }
    const std::int64_t months = year * 12 + month - 1;
    const std::int64_t y = months >= 0 ? months / 12 : (months - 11) / 12;
    const int m = static_cast<int>(months - y * 12) + 1;
    // The serial of the month's first day (real days after 1899-12-31, one more from March 1900 on for the
    // phantom 29 February); the days then run on through that phantom day in either direction.
    std::int64_t first = days_from_civil(y, m, 1) - days_from_civil(1899, 12, 31);
    if (y > 1900 || (y == 1900 && m >= 3)) ++first;
    const std::int64_t serial = first + day - 1;
    if (serial < 0 || serial > kLastSheetDateSerial) return std::nullopt;
    return serial;
}

namespace {

// Serials against days from 1970-01-01: from serial 61 (1900-03-01) on the two counts run 25,569 apart,
// and below it one day less.
constexpr std::int64_t kSerialOf1970 = 25569;
constexpr std::int64_t kSerialOfMarch1900 = 61;

}  // namespace

YearMonthDay serial_calendar_day(std::int64_t serial) {
    return civil_from_days(serial >= kSerialOfMarch1900 ? serial - kSerialOf1970 : serial - kSerialOf1970 + 1);
}

std::int64_t calendar_day_serial(std::int64_t year, int month, std::int64_t day) {
    const std::int64_t days = days_from_civil(year, month, day);
    return days >= kSerialOfMarch1900 - kSerialOf1970 ? days + kSerialOf1970 : days + kSerialOf1970 - 1;
}

YearMonthDay civil_from_days(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Days since 1970-01-01 of a proleptic Gregorian date with month 1..12 (Hinnant's days-from-civil).
std::int64_t days_from_civil(std::int64_t year, int month, std::int64_t day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yoe = year - era * 400;
    const std::int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

bool is_leap_year(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int month_length(std::int64_t year, int month) {
    return kMonthDays[month - 1] + (month == 2 && is_leap_year(year) ? 1 : 0);
}

std::int64_t date_to_serial(std::int32_t year, std::uint32_t month, std::uint32_t day) {
    // At most 365.25 * 2^31 + 2^32 days: always inside 64 bits.
    return static_cast<std::int64_t>(wide_date_to_serial(year, month, day));
}

std::optional<std::int64_t> date_to_serial_checked(std::int64_t year, std::uint32_t month, std::int64_t day) {
    const Wide serial = wide_date_to_serial(year, month, day);
    if (serial < std::numeric_limits<std::int64_t>::min() || serial > std::numeric_limits<std::int64_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(serial);
}

YearMonthDay serial_to_ymd(std::int64_t serial) {
    if (serial == 60) return {1900, 2, 29};
    // n counts real days from 1900-01-01 as day 1 once the missing 29 February is taken out.
    std::int64_t n = serial >= 61 ? serial - 1 : serial;
    if (n < 1) return {1900, 1, n};
    const std::int64_t cycles = (n - 1) / kDaysPer400Years;
    n -= cycles * kDaysPer400Years;
    constexpr std::int64_t kDay1From1970 = -25567;  // 1900-01-01
    YearMonthDay date = civil_from_days(kDay1From1970 + n - 1);
    date.year += cycles * 400;
    return date;
}

int weekday_index(std::int64_t serial) { return wide_weekday(serial); }

int iso_week_number(std::int64_t serial) {
    for (;;) {
        const std::int64_t year = serial_to_ymd(serial).year;
        const int weekday = weekday_index(serial);
        const int iso_weekday = weekday == 0 ? 7 : weekday;
        const Wide k = Wide{serial} - wide_date_to_serial(year, 1, 1) - iso_weekday + 11;
        if (k < 7) {
            // The last week of the previous year; 31 December of that year reads back inside it (or,
            // for 1900, as 1900-12-31), so this repeats at most once.
            serial = static_cast<std::int64_t>(wide_date_to_serial(year - 1, 12, 31));
            continue;
        }
        if (k <= 370) return static_cast<int>(k / 7);
        const int last_day = wide_weekday(wide_date_to_serial(year, 12, 31));
        return last_day >= 1 && last_day <= 3 ? 1 : 53;
    }
}

}  // namespace vantrel
