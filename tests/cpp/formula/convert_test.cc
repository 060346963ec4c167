/*
 * Checks the value conversions behind formula evaluation. number_result types a double as an
 * Integer or a Float, or gives #NUM! for a non-finite value. parse_number_text is a strict number
 * grammar. formula_value_to_number is looser and throws ErrorValueAnswer for values that are no
 * number, or Failure for arrays and records. The remaining tests cover the text form, symmetric
 * equality, numeric ordering, truthiness, saturating truncation, reading a stored cell value, and
 * counting characters in UTF-8 text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <variant>

#include "formula/chars.h"
#include "formula/convert.h"
#include "test_util.h"
#include "types/date_text.h"

namespace vantrel {
namespace {

using testing::failure_of;

using testing::kMax;
using testing::kMin;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(NumberResult, WholeNumbersUpToTwoTo63BecomeIntegers) {
    EXPECT_EQ(number_result(1.0), Value(std::int64_t{1}));
    EXPECT_EQ(number_result(-0.0), Value(std::int64_t{0}));
    EXPECT_EQ(number_result(1e15), Value(std::int64_t{1'000'000'000'000'000}));
    EXPECT_EQ(number_result(9223372036854775808.0), Value(kMax));  // 2^63 saturates
    EXPECT_EQ(number_result(-9223372036854775808.0), Value(kMin));
    EXPECT_EQ(number_result(0.5), Value(0.5));
    EXPECT_EQ(number_result(18446744073709551616.0), Value(18446744073709551616.0));
    EXPECT_EQ(number_result(-1e300), Value(-1e300));
    // No cell holds NaN or an infinity.
    EXPECT_EQ(number_result(kInf), Value(ErrorKind::Num));
    EXPECT_EQ(number_result(kNaN), Value(ErrorKind::Num));
    // Unlike number_result, float_result keeps a whole 2.0 as a Float; like it, it refuses
    // infinities.
    EXPECT_EQ(float_result(2.0), Value(2.0));
    EXPECT_EQ(float_result(-kInf), Value(ErrorKind::Num));
    // finite_result only replaces non-finite numbers, so text passes through unchanged.
    EXPECT_EQ(finite_result(Value(kNaN)), Value(ErrorKind::Num));
    EXPECT_EQ(finite_result(Value("x")), Value("x"));
}

struct NumberTextCase {
    const char* text;
    double value;
};

class NumberTextReads : public ::testing::TestWithParam<NumberTextCase> {};

// The signbit check is needed because EXPECT_EQ counts -0.0 equal to 0.0, and cases such as "-0"
// and "-1e-400" must keep their sign.
TEST_P(NumberTextReads, Value) {
    const auto number = parse_number_text(GetParam().text);
    ASSERT_TRUE(number) << GetParam().text;
    EXPECT_EQ(*number, GetParam().value) << GetParam().text;
    EXPECT_EQ(std::signbit(*number), std::signbit(GetParam().value)) << GetParam().text;
}

// The cases cover optional digits on either side of the point and case-insensitive infinity words.
// Exponents too large give an infinity and exponents too small give a signed zero. Digits past
// double precision round to nearest even, e.g. 2^53 + 1 reads as 2^53.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumberTextReads,
    ::testing::Values(NumberTextCase{"5", 5}, NumberTextCase{"+5", 5}, NumberTextCase{"-5", -5},
                      NumberTextCase{"5.", 5}, NumberTextCase{".5", 0.5}, NumberTextCase{"-.5", -0.5},
                      NumberTextCase{"007.250", 7.25}, NumberTextCase{"1e3", 1000}, NumberTextCase{"1E-3", 0.001},
                      NumberTextCase{"-1e+3", -1000}, NumberTextCase{"2.5e0", 2.5}, NumberTextCase{"-0", -0.0},
                      NumberTextCase{"0.1", 0.1}, NumberTextCase{"inf", kInf}, NumberTextCase{"INFINITY", kInf},
                      NumberTextCase{"-Inf", -kInf}, NumberTextCase{"+iNfInItY", kInf},
                      NumberTextCase{"1e400", kInf}, NumberTextCase{"-1e400", -kInf},
                      NumberTextCase{"123456789e99999999999999999999", kInf},
                      NumberTextCase{"1e-400", 0.0}, NumberTextCase{"-1e-400", -0.0},
                      NumberTextCase{"0.000001e-320", 0.0}, NumberTextCase{"4.9e-324", 4.9e-324},
                      NumberTextCase{"0e999999", 0.0},
                      NumberTextCase{"123456789012345678901234567890", 1.2345678901234568e29},
                      NumberTextCase{"9007199254740993", 9007199254740992.0}));

// NaN never equals itself, so these cases are checked with isnan instead of EXPECT_EQ.
TEST(NumberText, NanReadsInAnyCase) {
    for (const char* text : {"nan", "NaN", "-NAN", "+nan"}) {
        const auto number = parse_number_text(text);
        ASSERT_TRUE(number) << text;
        EXPECT_TRUE(std::isnan(*number)) << text;
    }
}

// Surrounding whitespace, separators, currency and percent signs, hex, bare signs or exponents,
// near-miss words, a non-ASCII digit and a trailing newline are all refused by this grammar.
TEST(NumberText, EverythingElseIsRefused) {
    for (const char* text : {"", ".", "+", "-", " 5", "5 ", "1,000", "5%", "$5", "0x10", "TRUE", "e5", "1e", "1e+",
                             "--5", "+-5", "infinit", "infinityy", "nan1", "1.2.3", "1 e5", "١", "5\n", "1e5.5"}) {
        EXPECT_FALSE(parse_number_text(text)) << text;
    }
}

// These cases accept text the strict grammar refuses: leading spaces, parentheses as a minus sign,
// thousands separators, currency and percent. Date text reads as its serial and time text as a
// fraction of a day, e.g. 6 PM is 18 / 24 = 0.75. The empty value and Null read as 0.
TEST(ValueToNumber, ConvertsOrFailsWithTheValuesMessage) {
    EXPECT_EQ(formula_value_to_number(Value(std::int64_t{-3})), -3.0);
    // kMax has no exact double, so it converts to the nearest one, 2^63.
    EXPECT_EQ(formula_value_to_number(Value(kMax)), 9223372036854775808.0);
    EXPECT_EQ(formula_value_to_number(Value(2.5)), 2.5);
    EXPECT_EQ(formula_value_to_number(Value("1e3")), 1000.0);
    EXPECT_EQ(formula_value_to_number(Value(true)), 1.0);
    EXPECT_EQ(formula_value_to_number(Value(false)), 0.0);
    EXPECT_EQ(formula_value_to_number(Value(Date{45000})), 45000.0);
    EXPECT_EQ(formula_value_to_number(Value()), 0.0);
    EXPECT_EQ(formula_value_to_number(Value(Null{})), 0.0);

    EXPECT_EQ(formula_value_to_number(Value(" 3")), 3.0);
    EXPECT_EQ(formula_value_to_number(Value("(1,000)")), -1000.0);
    EXPECT_EQ(formula_value_to_number(Value("$2.50")), 2.5);
    EXPECT_EQ(formula_value_to_number(Value("25%")), 0.25);
    EXPECT_EQ(formula_value_to_number(Value("1/5/2024")), 45296.0);
    EXPECT_EQ(formula_value_to_number(Value("6:00 PM")), 0.75);

    // What is no number is Excel's error value, thrown for the call to answer with.
    auto answer = [](const Value& v) -> std::optional<ErrorKind> {
        try {
            formula_value_to_number(v);
        } catch (const ErrorValueAnswer& thrown) {
            return thrown.kind;
        }
        return std::nullopt;
    };
    EXPECT_EQ(answer(Value("x")), ErrorKind::Value);
    EXPECT_EQ(answer(Value("")), ErrorKind::Value);
    EXPECT_EQ(answer(Value("TRUE")), ErrorKind::Value);
    EXPECT_EQ(answer(Value("1.5,0")), ErrorKind::Value);
    // An error value is thrown back as its own kind rather than as #VALUE!.
    EXPECT_EQ(answer(Value(ErrorKind::DivZero)), ErrorKind::DivZero);
    EXPECT_EQ(answer(Value(ErrorKind::NA)), ErrorKind::NA);
    // number_or_error gives the same outcome as a variant instead of throwing.
    EXPECT_EQ(number_or_error(Value("x")), (std::variant<double, ErrorKind>(ErrorKind::Value)));
    EXPECT_EQ(number_or_error(Value("2")), (std::variant<double, ErrorKind>(2.0)));

    // Arrays and records do not give an error value; they throw a Failure, and the lambda captures
    // its message.
    auto message = [](const Value& v) { return failure_of([&] { formula_value_to_number(v); }); };
    EXPECT_EQ(message(Value(Array{Value(1)})), "Cannot convert array to number");
    EXPECT_EQ(message(Value(VbaArray{})), "Cannot convert array to number");
    EXPECT_EQ(message(Value(Record{})), "Cannot convert record to number");
}

TEST(ValueToText, WorksheetFunctionTextForm) {
    // Numbers to 15 significant digits, positionally up to a 15-digit whole part and in Excel's
    // scientific form beyond (it used to be positional throughout).
    EXPECT_EQ(formula_value_to_text(Value(kMin)), "-9.22337203685478E+18");
    // Fifteen whole digits stay positional, while 1e15 (sixteen digits) and kMin switch to the E+
    // form.
    EXPECT_EQ(formula_value_to_text(Value(std::int64_t{999'999'999'999'999})), "999999999999999");
    EXPECT_EQ(formula_value_to_text(Value(0.30000000000000004)), "0.3");
    EXPECT_EQ(formula_value_to_text(Value(1.0 / 3)), "0.333333333333333");
    EXPECT_EQ(formula_value_to_text(Value(123456789.12345678)), "123456789.123457");
    EXPECT_EQ(formula_value_to_text(Value(0.25)), "0.25");
    EXPECT_EQ(formula_value_to_text(Value(1e21)), "1E+21");
    EXPECT_EQ(formula_value_to_text(Value(1e15)), "1E+15");
    EXPECT_EQ(formula_value_to_text(Value(1.5e300)), "1.5E+300");
    // NaN and the infinities print as NaN, inf and -inf, and -0.0 keeps its minus sign.
    EXPECT_EQ(formula_value_to_text(Value(kNaN)), "NaN");
    EXPECT_EQ(formula_value_to_text(Value(kInf)), "inf");
    EXPECT_EQ(formula_value_to_text(Value(-kInf)), "-inf");
    EXPECT_EQ(formula_value_to_text(Value(-0.0)), "-0");
    EXPECT_EQ(formula_value_to_text(Value("text")), "text");
    EXPECT_EQ(formula_value_to_text(Value(true)), "TRUE");
    EXPECT_EQ(formula_value_to_text(Value(false)), "FALSE");
    EXPECT_EQ(formula_value_to_text(Value(Date{45000})), "45000");  // a date is a number on a sheet
    EXPECT_EQ(formula_value_to_text(Value(ErrorKind::Name)), "#NAME?");
    EXPECT_EQ(formula_value_to_text(Value()), "");
    EXPECT_EQ(formula_value_to_text(Value(Null{})), "");
    // Array elements are joined with ", " and nested arrays are flattened in place, with Null as
    // an empty item; a record prints only as [Record].
    EXPECT_EQ(formula_value_to_text(Value(Array{Value(1), Value(true), Value("a")})), "1, TRUE, a");
    EXPECT_EQ(formula_value_to_text(Value(Array{})), "");
    EXPECT_EQ(formula_value_to_text(Value(Array{Value(1), Value(Array{Value(2), Value(Null{})})})), "1, 2, ");
    EXPECT_EQ(formula_value_to_text(Value(VbaArray{{ArrayBound{0, 1}}, {Value(false), Value(3)}})), "FALSE, 3");
    EXPECT_EQ(formula_value_to_text(Value(Record{{{"a", Value(1)}}})), "[Record]");
}

struct EqualityCase {
    Value a;
    Value b;
    bool equal;
};

// Each case is checked in both argument orders. Integer equals both Float and Date by value, yet
// Float 1.0 does not equal Date 1. Text is compared case-insensitively, ß equalling SS, without
// trimming. NaN, error values, Null, arrays and records equal nothing, not even themselves.
TEST(ValuesEqual, TableIsSymmetric) {
    const EqualityCase cases[] = {
        {Value(1), Value(1), true},
        {Value(1), Value(1.0), true},
        {Value(1), Value(Date{1}), true},
        {Value(1.0), Value(Date{1}), false},
        {Value(Date{7}), Value(Date{7}), true},
        {Value(kMax), Value(9223372036854775808.0), true},  // the Integer as the nearest double
        {Value(1.5), Value(1.5), true},
        {Value(kNaN), Value(kNaN), false},
        {Value(1), Value("1"), false},
        {Value("ABC"), Value("abc"), true},
        {Value("é"), Value("É"), true},
        {Value("é"), Value("e"), false},
        {Value("ß"), Value("SS"), true},
        {Value("a"), Value("a "), false},
        {Value(true), Value(true), true},
        {Value(true), Value(1), false},
        {Value(), Value(), true},
        {Value(), Value(""), false},
        {Value(), Value(0), false},
        {Value(ErrorKind::NA), Value(ErrorKind::NA), false},
        {Value(Null{}), Value(Null{}), false},
        {Value(Array{}), Value(Array{}), false},
        {Value(Record{}), Value(Record{}), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formula_values_equal(c.a, c.b), c.equal) << debug_value(c.a) << " = " << debug_value(c.b);
        EXPECT_EQ(formula_values_equal(c.b, c.a), c.equal) << debug_value(c.b) << " = " << debug_value(c.a);
    }
}

// Both sides are read as formula_value_to_number reads them, so "10" > "9", the empty value equals
// 0 and TRUE counts as 1. Text that reads as no number throws ErrorValueAnswer, while a NaN
// operand throws a Failure.
TEST(CompareAsNumbers, OrdersNumbersAndNumericText) {
    EXPECT_EQ(compare_values_as_numbers(Value("10"), Value("9")), std::strong_ordering::greater);
    EXPECT_EQ(compare_values_as_numbers(Value(), Value(0)), std::strong_ordering::equal);
    EXPECT_EQ(compare_values_as_numbers(Value(true), Value(2.5)), std::strong_ordering::less);
    EXPECT_EQ(compare_values_as_numbers(Value(-kInf), Value(kMin)), std::strong_ordering::less);
    EXPECT_THROW(compare_values_as_numbers(Value("a"), Value("b")), ErrorValueAnswer);
    EXPECT_THROW(compare_values_as_numbers(Value(1), Value("b")), ErrorValueAnswer);
    EXPECT_EQ(failure_of([] { compare_values_as_numbers(Value(kNaN), Value(1)); }), "Cannot compare NaN values");
    // formula_value_to_number refuses the text "nan" even though parse_number_text accepts it.
    EXPECT_THROW(compare_values_as_numbers(Value(1), Value("nan")), ErrorValueAnswer);  // a word, not a number
}

// Numbers are true when nonzero, so NaN is true and -0.0 is false. Text is true when non-empty,
// even "0" or "FALSE". Dates (even serial 0) and records are true. Error values, the empty value
// and Null are false, and any array throws.
TEST(Truthy, ByVariantWithoutConversion) {
    EXPECT_TRUE(formula_value_truthy(Value(2)));
    EXPECT_FALSE(formula_value_truthy(Value(0)));
    EXPECT_TRUE(formula_value_truthy(Value(kNaN)));
    EXPECT_FALSE(formula_value_truthy(Value(-0.0)));
    EXPECT_TRUE(formula_value_truthy(Value("0")));
    EXPECT_TRUE(formula_value_truthy(Value("FALSE")));
    EXPECT_FALSE(formula_value_truthy(Value("")));
    EXPECT_FALSE(formula_value_truthy(Value(false)));
    EXPECT_TRUE(formula_value_truthy(Value(Date{0})));
    EXPECT_TRUE(formula_value_truthy(Value(Record{})));
    EXPECT_THROW(formula_value_truthy(Value(Array{Value()})), Failure);  // no element-by-element answer
    EXPECT_THROW(formula_value_truthy(Value(Array{})), Failure);
    EXPECT_THROW(formula_value_truthy(Value(VbaArray{})), Failure);
    EXPECT_FALSE(formula_value_truthy(Value(ErrorKind::Num)));
    EXPECT_FALSE(formula_value_truthy(Value()));
    EXPECT_FALSE(formula_value_truthy(Value(Null{})));
}

// Values truncate toward zero, and NaN gives 0. Anything beyond the target type's range clamps to
// its bounds.
TEST(TruncateTo, TowardZeroWithNaNAsZeroAndBoundsSaturating) {
    EXPECT_EQ(truncate_to<std::int64_t>(1.9), 1);
    EXPECT_EQ(truncate_to<std::int64_t>(-1.9), -1);
    EXPECT_EQ(truncate_to<std::int64_t>(kNaN), 0);
    EXPECT_EQ(truncate_to<std::int64_t>(1e300), kMax);
    EXPECT_EQ(truncate_to<std::int64_t>(-kInf), kMin);
    EXPECT_EQ(truncate_to<std::int64_t>(9223372036854775808.0), kMax);
    EXPECT_EQ(truncate_to<std::int64_t>(-9223372036854775808.0), kMin);
    // 2^63 - 1024 is the largest double below 2^63, so it converts exactly instead of clamping.
    EXPECT_EQ(truncate_to<std::int64_t>(9223372036854774784.0), 9223372036854774784);
    // -5.5 is below zero, so the unsigned target clamps it to 0.
    EXPECT_EQ(truncate_to<std::uint32_t>(-5.5), 0u);
    EXPECT_EQ(truncate_to<std::uint32_t>(4294967295.5), 4294967295u);
    EXPECT_EQ(truncate_to<std::uint32_t>(5e9), 4294967295u);
    EXPECT_EQ(truncate_to<std::int32_t>(-3e9), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(truncate_to<std::uint64_t>(kInf), std::numeric_limits<std::uint64_t>::max());
}

// Row and column are 1-based, so B2 is (2, 2). The formula cell gives its stored #DIV/0! without
// being recomputed, and a missing cell gives the empty value.
TEST(CellValue, CopiesTheStoredValueOrGivesEmpty) {
    CellMap cells;
    testing::put_formula(cells, "B2", "=1/0", Value(ErrorKind::DivZero));
    EXPECT_EQ(formula_cell_value(cells, 2, 2), Value(ErrorKind::DivZero));
    EXPECT_EQ(formula_cell_value(cells, 1, 1), Value());
}

// Characters are code points, and each invalid byte counts as one character. char_offset turns a
// character index into a byte offset and stops at the text's end: é (2 bytes) + 表 (3 bytes) = 5.
// b_width counts 1 for code points below U+0080 and 2 from there on.
TEST(Chars, CountScalarValuesNotBytes) {
    EXPECT_EQ(char_count(""), 0u);
    EXPECT_EQ(char_count("abc"), 3u);
    EXPECT_EQ(char_count("é表😀"), 3u);  // 2, 3 and 4 bytes
    EXPECT_EQ(char_count("a\xff" "b"), 3u);  // an invalid byte is one character
    EXPECT_EQ(char_offset("é表😀x", 2), 5u);
    EXPECT_EQ(char_offset("é表", 0), 0u);
    EXPECT_EQ(char_offset("é表", 9), 5u);
    EXPECT_EQ(b_width("a\x7f\u0080é表😀"), 1u + 1 + 2 + 2 + 2 + 2);
}

}  // namespace
}  // namespace vantrel
