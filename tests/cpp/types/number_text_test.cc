/*
 * Pins the text forms of numbers. float_text writes the shortest digits that read back as the same
 * double, laid out positionally with no exponent however large or small. float_debug_text uses an
 * exponent outside a middle range. i64_to_decimal_string must handle both int64 limits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "types/number_text.h"

namespace vantrel {
namespace {

struct FloatCase {
    double value;
    const char* text;
};

class FloatText : public ::testing::TestWithParam<FloatCase> {};

TEST_P(FloatText, ShortestDigitsLaidOutPositionally) {
    EXPECT_EQ(float_text(GetParam().value), GetParam().text);
}

// Negative zero keeps its sign while NaN loses it, and 1e21 and 1.5e-7 show that neither large nor
// small magnitudes get an exponent.
INSTANTIATE_TEST_SUITE_P(
    Cases, FloatText,
    ::testing::Values(FloatCase{2.0, "2"}, FloatCase{0.5, "0.5"}, FloatCase{100.0, "100"},
                      FloatCase{1e21, "1000000000000000000000"}, FloatCase{1.5e-7, "0.00000015"},
                      FloatCase{0.1 + 0.2, "0.30000000000000004"}, FloatCase{1.0 / 3, "0.3333333333333333"},
                      FloatCase{-0.0, "-0"}, FloatCase{0.0, "0"}, FloatCase{-2.5, "-2.5"},
                      FloatCase{123.456, "123.456"}, FloatCase{std::numeric_limits<double>::infinity(), "inf"},
                      FloatCase{-std::numeric_limits<double>::infinity(), "-inf"},
                      FloatCase{std::numeric_limits<double>::quiet_NaN(), "NaN"},
                      FloatCase{-std::numeric_limits<double>::quiet_NaN(), "NaN"}));

TEST(FloatText, ExtremeMagnitudes) {
    EXPECT_EQ(float_text(1e300), "1" + std::string(300, '0'));
    // 5e-324 is the smallest positive double: 323 zeros after the point, then its single shortest
    // digit.
    EXPECT_EQ(float_text(5e-324), "0." + std::string(323, '0') + "5");
    // The largest double needs 17 significant digits, then 292 zeros, for 309 integer digits.
    EXPECT_EQ(float_text(1.7976931348623157e308), "17976931348623157" + std::string(292, '0'));
}

TEST(FloatText, RoundTripsThroughStrtod) {
    for (double x : {0.1, 1e-5, 123456789.123, 9007199254740993.0, 2.2250738585072014e-308, 1e23}) {
        // strtod must read each text back to the identical double, so no needed digit may be
        // dropped.
        EXPECT_EQ(std::strtod(float_text(x).c_str(), nullptr), x) << float_text(x);
    }
}

TEST(FloatDebugText, PositionalInsideRangeExponentOutside) {
    EXPECT_EQ(float_debug_text(1.0), "1.0");
    EXPECT_EQ(float_debug_text(0.5), "0.5");
    EXPECT_EQ(float_debug_text(-0.0), "-0.0");
    // 1e-4 stays positional while 1.5e-5 does not, so the lower switch point lies between them;
    // whole numbers keep a trailing .0.
    EXPECT_EQ(float_debug_text(1e-4), "0.0001");
    EXPECT_EQ(float_debug_text(1e16), "1e16");
    EXPECT_EQ(float_debug_text(1.5e-5), "1.5e-5");
    EXPECT_EQ(float_debug_text(-2.5e20), "-2.5e20");
    EXPECT_EQ(float_debug_text(std::numeric_limits<double>::quiet_NaN()), "NaN");
}

TEST(I64Text, Extremes) {
    EXPECT_EQ(i64_to_decimal_string(0), "0");
    // The minimum's magnitude is one more than the int64 maximum, so this pins that the sign and
    // all 19 digits come out.
    EXPECT_EQ(i64_to_decimal_string(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(i64_to_decimal_string(std::numeric_limits<std::int64_t>::max()), "9223372036854775807");
}

}  // namespace
}  // namespace vantrel
