// Text of day serials in the 1900 date system.
// Skips whole 400-year cycles first so the cost is bounded for any serial.
#include "types/date_text.h"

#include <fmt/format.h>

namespace vantrel {
namespace {

constexpr std::int64_t kDaysPer400Years = 146097;

bool is_leap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

SerialDate serial_date_parts(std::int64_t serial) {
    std::int64_t n = serial >= 61 ? serial - 1 : serial;
    std::int64_t year = 1900;
    if (n > kDaysPer400Years) {
        // Keep at least one day in the remainder so the walk below ends on the same date.
        const std::int64_t cycles = (n - 1) / kDaysPer400Years;
        n -= cycles * kDaysPer400Years;
        year += cycles * 400;
    }
    for (std::int64_t len = is_leap(year) ? 366 : 365; n > len; len = is_leap(year) ? 366 : 365) {
        n -= len;
        ++year;
    }
    static constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int month = 1;
    for (; month < 12; ++month) {
        const int len = kMonthDays[month - 1] + (month == 2 && is_leap(year) ? 1 : 0);
        if (n <= len) break;
        n -= len;
    }
    return {year, month, n};
}

std::string serial_to_date_text(std::int64_t serial) {
    const SerialDate date = serial_date_parts(serial);
    return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

}  // namespace vantrel
