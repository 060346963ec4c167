// Tests of the cell text conversions: the decimal rule, whole numbers to Integer, ISO dates, durations, escapes.
// Each case pins one text and the value (or nothing) it must give.
#include "reader/cell_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "failure_text.h"

namespace vantrel {
namespace {

// A whole-valued number becomes an Integer whatever its spelling: 3.0, 1E3, +7, 007 and 5. all
// lose the fraction, exponent, sign or leading zeros, while 2.5 and .5 stay doubles.
TEST(NumberValue, WholeNumbersBecomeIntegers) {
    EXPECT_EQ(parse_number_value("3.0"), Value(3));
    EXPECT_EQ(parse_number_value("1E3"), Value(1000));
    EXPECT_EQ(parse_number_value("-42"), Value(-42));
    EXPECT_EQ(parse_number_value("+7"), Value(7));
    EXPECT_EQ(parse_number_value("007"), Value(7));
    EXPECT_EQ(parse_number_value("2.5"), Value(2.5));
    EXPECT_EQ(parse_number_value(".5"), Value(0.5));
    EXPECT_EQ(parse_number_value("5."), Value(5));
    EXPECT_EQ(parse_number_value("1e20"), Value(1e20));
    // One past the largest 64-bit integer still comes back as an Integer holding that maximum, and
    // its negative is exactly the minimum.
    EXPECT_EQ(parse_number_value("9223372036854775808"), Value(std::numeric_limits<std::int64_t>::max()));
    EXPECT_EQ(parse_number_value("-9223372036854775808"), Value(std::numeric_limits<std::int64_t>::min()));
    // Eighteen digits are more than a double holds exactly, so the test proves such a text keeps
    // every digit.
    EXPECT_EQ(parse_number_value("123456789012345678"), Value(std::int64_t{123456789012345678}));
    // An underflow to zero is whole, so it gives Integer 0 rather than a double.
    EXPECT_EQ(parse_number_value("1e-400"), Value(0));
    // No cell holds a number past the double range: #NUM!, as Excel answers.
    for (const char* text : {"1e400", "-1e400", "-Infinity", "inf", "NaN"}) {
        EXPECT_EQ(parse_number_value(text), Value(ErrorKind::Num)) << text;
    }
}

TEST(NumberValue, NonNumbersGiveNothing) {
    // Surrounding spaces, group separators, hex, a lone sign or point, an exponent without digits
    // and words near the accepted infinity spellings are all rejected.
    for (const char* text : {"", "abc", " 42", "42 ", "1,000", "0x10", ".", "-", "+", "1e", "1e+", "nan(1)", "--1",
                             "1.2.3", "infinit"}) {
        EXPECT_EQ(parse_number_value(text), std::nullopt) << text;
    }
}

TEST(IsoDate, WholeDaysAndDateTimes) {
    // The serials jump from 59 to 61 across the end of February 1900, so later dates, such as
    // 45322 for 2024-01-31, keep the spreadsheet day count.
    EXPECT_EQ(parse_iso_date_value("1900-01-01"), Value(Date{1}));
    EXPECT_EQ(parse_iso_date_value("1900-02-28"), Value(Date{59}));
    EXPECT_EQ(parse_iso_date_value("1900-03-01"), Value(Date{61}));
    EXPECT_EQ(parse_iso_date_value("2024-01-31"), Value(Date{45322}));
    // A midnight time, with or without Z, still gives a whole-day Date.
    EXPECT_EQ(parse_iso_date_value("2024-01-31T00:00:00Z"), Value(Date{45322}));
    EXPECT_EQ(parse_iso_date_value("2024-01-31T12:00:00"), Value(45322.5));
    // The +02:00 offset does not shift the clock: 06:00 still adds 6/24 = 0.25.
    EXPECT_EQ(parse_iso_date_value("2024-01-31T06:00:00.000+02:00"), Value(45322.25));
    EXPECT_EQ(parse_iso_date_value("2024-01-31T18:00"), Value(45322.75));
    for (const char* text : {"2024-02-30", "2023-13-01", "2024-1-31", "31/01/2024", "2024-01-31T25:00:00",
                             "2024-01-31 12:00", "2024-01-31Tx", ""}) {
        EXPECT_EQ(parse_iso_date_value(text), std::nullopt) << text;
    }
}

TEST(IsoDuration, DayFractions) {
    EXPECT_EQ(parse_iso_duration_value("PT12H00M00S"), Value(0.5));
    // Seconds may be left out: 6 hours 30 minutes is 6.5/24 of a day.
    EXPECT_EQ(parse_iso_duration_value("PT06H30M"), Value(6.5 / 24));
    EXPECT_EQ(parse_iso_duration_value("-PT12H"), Value(-0.5));
    // 24 hours is a full day, 1.0.
    EXPECT_EQ(parse_iso_duration_value("PT24H"), Value(1.0));
    EXPECT_EQ(parse_iso_duration_value("P1DT0.5S"), Value(1.0 + 0.5 / 86400));
    // A day count must come before T and an hour count after it.
    for (const char* text : {"", "P", "PT", "T12H", "PT12X", "P1H", "PT1D"}) {
        EXPECT_EQ(parse_iso_duration_value(text), std::nullopt) << text;
    }
}

TEST(OoxmlEscapes, Decoding) {
    // Each escape names one code unit in four hex digits.
    EXPECT_EQ(decode_ooxml_escapes("a_x000D_b"), "a\rb");
    // An escaped underscore stops what follows from being read as an escape.
    EXPECT_EQ(decode_ooxml_escapes("_x005F_x0041_"), "_x0041_");
    EXPECT_EQ(decode_ooxml_escapes("_x00e9_"), "\xC3\xA9");
    // Two escapes that form a surrogate pair join into one four-byte UTF-8 character, while a lone
    // half stays as written.
    EXPECT_EQ(decode_ooxml_escapes("_xD83D__xDE00_"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(decode_ooxml_escapes("_xD83D_"), "_xD83D_");
    // Escapes with a non-hex digit or too few digits are kept as plain text.
    EXPECT_EQ(decode_ooxml_escapes("_x12G4_ _x12_ x_"), "_x12G4_ _x12_ x_");
    EXPECT_FALSE(has_ooxml_escape("snake_case_x"));
    EXPECT_TRUE(has_ooxml_escape("a_x0009_"));
}

TEST(CellTextBudget, ChargesCopiesUpToTheLimitWithoutOverflow) {
    CellTextBudget budget{.limit = 100};
    // Ten copies of ten bytes reach the limit of 100 exactly, which is still allowed.
    budget.charge(10, 10);
    EXPECT_EQ(budget.used, 100u);
    // Zero bytes charge nothing, however many copies.
    budget.charge(0, UINT64_MAX);
    EXPECT_EQ(failure_text([&] { budget.charge(1); }),
              "cell text expands beyond the maximum size (101 bytes; maximum is 100)");
    CellTextBudget fresh;
    EXPECT_EQ(fresh.limit, 1073741824u);
    // Half the 64-bit range times three would overflow, so the reported size saturates at the
    // largest 64-bit value.
    EXPECT_EQ(failure_text([&] { fresh.charge(UINT64_MAX / 2, 3); }),
              "cell text expands beyond the maximum size (18446744073709551615 bytes; maximum is 1073741824)");
    // The failed charge leaves nothing counted.
    EXPECT_EQ(fresh.used, 0u);
}

}  // namespace
}  // namespace vantrel
