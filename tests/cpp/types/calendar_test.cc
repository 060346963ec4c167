/*
 * Checks the closed-form date conversions against slow walks that add year and month lengths one
 * at a time. Serial 1 is 1 January 1900 and serial 60 is a 29 February 1900 the leap-year rule
 * lacks, so later dates sit one serial higher. The cases cover months and days outside their usual
 * ranges, negative and far-future years, and the int64 limits.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "types/calendar.h"

namespace vantrel {
namespace {

// The year-by-year rule the closed forms must agree with.
std::int64_t walked_date_to_serial(std::int64_t year, std::uint32_t month, std::int64_t day) {
    std::int64_t serial = 1;
    for (std::int64_t y = 1900; y < year; ++y) serial += is_leap_year(y) ? 366 : 365;
    // Months past 12 add only twelve month lengths, so month 13 day 1 lands on the next January 1;
    // month 0 adds nothing, like month 1.
    for (std::uint32_t m = 1; m < month && m <= 12; ++m) serial += month_length(year, static_cast<int>(m));
    // Dates after February 1900 take one extra serial: 1 March 1900 is 1 + 31 + 28 = 60, returned
    // as 61.
    if (year > 1900 || (year == 1900 && (month > 2 || (month == 2 && day == 29)))) return serial + day;
    return serial + day - 1;
}

YearMonthDay walked_serial_to_ymd(std::int64_t serial) {
    if (serial == 60) return {1900, 2, 29};
    // Serials from 61 drop by one to skip the phantom day: 61 becomes day 60 of 1900, which the
    // month loop turns into 1 March. Serials below 1 stay in January 1900 with a day of zero or
    // less.
    std::int64_t n = serial >= 61 ? serial - 1 : serial;
    std::int64_t year = 1900;
    while (n > (is_leap_year(year) ? 366 : 365)) n -= is_leap_year(year++) ? 366 : 365;
    int month = 1;
    while (month < 12 && n > month_length(year, month)) n -= month_length(year, month++);
    return {year, month, n};
}

TEST(Calendar, DateToSerialMatchesTheWalk) {
    // Years step by 7 to mix leap and common years on both sides of zero; months 0 to 15 and days
    // 0 to 400 test out-of-range values.
    for (std::int64_t year = -2001; year <= 2801; year += 7) {
        for (std::uint32_t month = 0; month <= 15; ++month) {
            for (const std::int64_t day : {0, 1, 28, 29, 31, 400}) {
                const std::int64_t expected = walked_date_to_serial(year, month, day);
                ASSERT_EQ(date_to_serial_checked(year, month, day), expected) << year << "-" << month << "-" << day;
                // The int32 form is compared only for years that are not negative.
                if (year >= 0) {
                    ASSERT_EQ(date_to_serial(static_cast<std::int32_t>(year), month, day), expected);
                }
            }
        }
    }
}

TEST(Calendar, SerialToYmdMatchesTheWalk) {
    // Every serial up to 800 is checked, covering the phantom day and the months around it, then
    // every 97th up to about 800 years.
    for (std::int64_t serial = -40; serial <= 400 * 366 * 2; serial += serial < 800 ? 1 : 97) {
        const YearMonthDay got = serial_to_ymd(serial);
        const YearMonthDay want = walked_serial_to_ymd(serial);
        ASSERT_EQ(got.year, want.year) << serial;
        ASSERT_EQ(got.month, want.month) << serial;
        ASSERT_EQ(got.day, want.day) << serial;
    }
}

// The last serial must round-trip, the next year must overflow to nullopt, the most negative day
// must pass through as 1 + day - 1, and the unchecked form must agree with the checked one at its
// widest int32 inputs.
TEST(Calendar, ExtremesStayInRange) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const YearMonthDay last = serial_to_ymd(kMax);
    EXPECT_EQ(date_to_serial_checked(last.year, static_cast<std::uint32_t>(last.month), last.day), kMax);
    EXPECT_EQ(date_to_serial_checked(last.year + 1, 1, 1), std::nullopt);
    EXPECT_EQ(date_to_serial_checked(1900, 1, std::numeric_limits<std::int64_t>::min()),
              std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(date_to_serial(std::numeric_limits<std::int32_t>::max(), 13, UINT32_MAX),
              *date_to_serial_checked(std::numeric_limits<std::int32_t>::max(), 13, UINT32_MAX));
    const int week = iso_week_number(kMax);
    EXPECT_TRUE(week >= 1 && week <= 53);
    EXPECT_EQ(iso_week_number(std::numeric_limits<std::int64_t>::min()), 52);
}

}  // namespace
}  // namespace vantrel
