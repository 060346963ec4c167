/*
 * Checks how day serials become year-month-day text and how typed date and time text is read. The
 * numbering counts a 1900-02-29, writes negative serials as a negative day of January 1900, and
 * lets years run past 9999. Further tests cover serials near 400-year boundaries, the int64
 * extremes, and day-month text that has no year.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "types/date_text.h"

namespace vantrel {
namespace {

// One expected rendering: the serial and the exact text serial_to_date_text must return for it.
struct DateCase {
    std::int64_t serial;
    const char* text;
};

class DateText : public ::testing::TestWithParam<DateCase> {};

TEST_P(DateText, Serial) { EXPECT_EQ(serial_to_date_text(GetParam().serial), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Cases, DateText,
    ::testing::Values(DateCase{0, "1900-01-00"}, DateCase{1, "1900-01-01"}, DateCase{59, "1900-02-28"},
                      DateCase{60, "1900-02-29"}, DateCase{61, "1900-03-01"}, DateCase{366, "1900-12-31"},
                      DateCase{367, "1901-01-01"}, DateCase{45000, "2023-03-15"},
                      DateCase{36585, "2000-02-29"}, DateCase{2958465, "9999-12-31"},
                      DateCase{2958466, "10000-01-01"}, DateCase{-1, "1900-01--1"},
                      DateCase{-45, "1900-01--45"}));

// The 400-year skip must land where the year-by-year walk would.
TEST(DateText, LargeSerialsMatchTheWalk) {
    // Any 400 Gregorian years span 146097 days. Serial 1 is 1900-01-01, so 1 + 146097 would land
    // on 2300-01-01, but the counted 1900-02-29 pushes that date to 146099.
    EXPECT_EQ(serial_to_date_text(146097), "2299-12-30");
    EXPECT_EQ(serial_to_date_text(146098), "2299-12-31");
    EXPECT_EQ(serial_to_date_text(146099), "2300-01-01");
    EXPECT_EQ(serial_to_date_text(146100), "2300-01-02");
    EXPECT_EQ(serial_to_date_text(292195), "2699-12-31");
    EXPECT_EQ(serial_to_date_text(292196), "2700-01-01");
    EXPECT_EQ(serial_to_date_text(438791), "3101-05-14");
    EXPECT_EQ(serial_to_date_text(2958465), "9999-12-31");
}

TEST(DateText, ExtremeSerialsDoNotOverflow) {
    // The largest serial must give a year with many digits rather than wrap; the smallest stays a
    // negative day in January 1900, as -1 and -45 do.
    const std::string text = serial_to_date_text(std::numeric_limits<std::int64_t>::max());
    EXPECT_GT(text.size(), 20u);
    EXPECT_EQ(serial_to_date_text(std::numeric_limits<std::int64_t>::min()).substr(0, 8), "1900-01-");
}

// A day and a month without a year are a date only where a year is given for them (a cell's typed entry);
// the form tells how the date was written.
TEST(DateText, DayAndMonthWithoutAYear) {
    for (const char* text : {"3/4", "4-Mar", "Mar-4"}) {
        EXPECT_FALSE(read_date_time_text(text, true).has_value()) << text;
        // Refused when the second argument is true; with false and the year 2024, all three forms
        // give one day.
        const std::optional<DateTimeText> read = read_date_time_text(text, false, 2024);
        ASSERT_TRUE(read.has_value()) << text;
        // From 45000 = 2023-03-15, a year on to 2024-03-15 adds 366 days (2024 has a leap day),
        // giving 45366, and 11 days back gives 45355.
        EXPECT_EQ(read->day, 45355) << text;  // 2024-03-04
        EXPECT_EQ(read->form, DateTextForm::DayMonth) << text;
    }
    EXPECT_EQ(read_date_time_text("Feb-30", false, 2024)->form, DateTextForm::MonthYear);  // no such day: 1930
    EXPECT_FALSE(read_date_time_text("13/4", false, 2024).has_value());
    EXPECT_EQ(read_date_time_text("4-Mar-2024", false, 2024)->form, DateTextForm::Named);
    EXPECT_EQ(read_date_time_text("3/4/2024", false, 2024)->form, DateTextForm::Digits);
    const std::optional<DateTimeText> time = read_date_time_text("3:05:30 PM", false);
    ASSERT_TRUE(time.has_value());
    EXPECT_TRUE(time->with_seconds && time->twelve_hour && !time->day);
}

}  // namespace
}  // namespace vantrel
