// VBA conversions that Python cannot reach yet through a macro (Val, the SumIf/CountIf criterion test),
// the edges of the text, number and ordering rules, and the failure-text to Err-number table.
#include <gtest/gtest.h>

#include <cmath>

#include "types/failure.h"
#include "vm/vba_interp.h"
#include "vm/vba_values.h"

namespace vantrel {
namespace {

// Returns the message of the Failure the call throws, or an empty text when it throws none, so an
// expected message also catches a call that wrongly succeeds.
std::string failure_of(auto&& fn) {
    try {
        fn();
    } catch (const Failure& failure) {
        return failure.message;
    }
    return "";
}

TEST(VbaValues, ValReadsTheNumericPrefix) {
    // Leading blanks are skipped, and reading stops at the first character that cannot continue a
    // number: "3.x" gives 3, and "1e5" takes its exponent.
    EXPECT_EQ(vba_val("  12abc"), 12);
    EXPECT_EQ(vba_val("-.5x"), -0.5);
    EXPECT_EQ(vba_val("3.x"), 3);
    EXPECT_EQ(vba_val("1e5"), 100000);
    EXPECT_EQ(vba_val("1 2"), 12);  // blanks inside are dropped, not an end
    // A lone sign, letters only and the empty text each give 0.
    EXPECT_EQ(vba_val("+"), 0);
    EXPECT_EQ(vba_val("abc"), 0);
    EXPECT_EQ(vba_val(""), 0);
    EXPECT_EQ(vba_val("\u00a0\u30007"), 7);  // Unicode white space is skipped too
    // The sign of a negative zero survives, which a comparison with 0 could not show.
    EXPECT_TRUE(std::signbit(vba_val("-0")));
}

TEST(VbaValues, ToNumber) {
    // Unlike Val, text converts only when it is a number in full, so a leading blank or the word
    // True fails.
    EXPECT_EQ(vba_value_to_f64(Value("1E+20")), 1e20);
    // The words inf, infinity and nan, and texts past a Double's range, are no numbers to VBA.
    EXPECT_EQ(failure_of([] { vba_value_to_f64(Value("-inf")); }), "Cannot convert '-inf' to number");
    EXPECT_EQ(failure_of([] { vba_value_to_f64(Value("NaN")); }), "Cannot convert 'NaN' to number");
    EXPECT_EQ(failure_of([] { vba_value_to_f64(Value("1e400")); }), "Cannot convert '1e400' to number");
    // A Double that is already infinite passes through; only text naming infinity fails.
    EXPECT_EQ(vba_value_to_f64(Value(-INFINITY)), -INFINITY);
    EXPECT_EQ(vba_value_to_f64(Value(Date{45000})), 45000);
    EXPECT_EQ(failure_of([] { vba_value_to_f64(Value(" 5")); }), "Cannot convert ' 5' to number");
    EXPECT_EQ(failure_of([] { vba_value_to_f64(Value("True")); }), "Cannot convert 'True' to number");
    // The failure text depends on the kind: an Error or an Array gives Type mismatch, Null gives
    // Invalid use of Null, and a Record names itself.
    EXPECT_EQ(failure_of([] { vba_value_to_f64(Value(ErrorKind::NA)); }), "Type mismatch");
    EXPECT_EQ(failure_of([] { vba_value_to_f64(Value(Null{})); }), "Invalid use of Null");
    EXPECT_EQ(failure_of([] { vba_value_to_f64(Value(Array{})); }), "Type mismatch");
    EXPECT_EQ(failure_of([] { vba_value_to_f64(Value(Record{})); }), "Cannot convert record to number");
}

TEST(VbaValues, Text) {
    EXPECT_EQ(vba_value_to_string(Value(2.0)), "2");
    EXPECT_EQ(vba_value_to_string(Value(1e21)), "1E+21");  // scientific past 15 whole digits, as VBA
    // Small values are written out in full rather than in E form.
    EXPECT_EQ(vba_value_to_string(Value(1.5e-7)), "0.00000015");
    // Array elements are joined with ", ", and the nested empty array gives an empty last piece.
    EXPECT_EQ(vba_value_to_string(Value(Array{Value(1), Value("a"), Value(Array{})})), "1, a, ");
    EXPECT_EQ(vba_value_to_string(Value(Null{})), "");
    // VBA's short date and time, in its United States setting.
    EXPECT_EQ(vba_value_to_string(Value(Date{61})), "3/1/1900");
    // A fraction of .75 of a day is 6:00 PM, and a serial below 1 prints the time alone.
    EXPECT_EQ(vba_value_to_string(Value(Date::with_time(45322.75))), "1/31/2024 6:00:00 PM");
    EXPECT_EQ(vba_value_to_string(Value(Date::with_time(0.5))), "12:00:00 PM");
    EXPECT_EQ(vba_value_to_string(Value(Record{})), "[Record]");
}

TEST(VbaValues, TruthAndRounding) {
    // The text "0" counts as true, as do Date serial 0 and NaN, while a VBA array cannot be tested
    // and throws.
    EXPECT_TRUE(vba_is_truthy(Value("0")));
    EXPECT_THROW(vba_is_truthy(Value(VbaArray{})), Failure);
    EXPECT_TRUE(vba_is_truthy(Value(Date{0})));
    EXPECT_TRUE(vba_is_truthy(Value(NAN)));
    // Halves go to the even neighbour: 0.5 and -0.5 to 0, 1.5 to 2, -2.5 to -2. Values past the
    // 64-bit range clamp to its ends, and True becomes -1.
    EXPECT_EQ(vba_round_to_integer(Value(0.5)), 0);
    EXPECT_EQ(vba_round_to_integer(Value(1.5)), 2);
    EXPECT_EQ(vba_round_to_integer(Value(-0.5)), 0);
    EXPECT_EQ(vba_round_to_integer(Value(-2.5)), -2);
    EXPECT_EQ(vba_round_to_integer(Value(1e300)), INT64_MAX);
    EXPECT_EQ(vba_round_to_integer(Value(-1e300)), INT64_MIN);
    EXPECT_EQ(vba_round_to_integer(Value(true)), -1);
    EXPECT_EQ(failure_of([] { vba_round_to_integer(Value("abc")); }), "Cannot convert 'abc' to number");
}

TEST(VbaValues, EqualityAndOrdering) {
    // 1 and True differ because True is -1. Empty equals 0, "" and False, and numbers, Dates and
    // numeric text compare by value.
    EXPECT_FALSE(vba_values_equal(Value(1), Value(true)));
    EXPECT_TRUE(vba_values_equal(Value(), Value(0)));
    EXPECT_TRUE(vba_values_equal(Value(""), Value()));
    EXPECT_TRUE(vba_values_equal(Value(), Value(false)));
    EXPECT_TRUE(vba_values_equal(Value(2.0), Value(2)));
    EXPECT_TRUE(vba_values_equal(Value(2.0), Value(Date{2})));
    EXPECT_TRUE(vba_values_equal(Value(-1), Value(true)));
    EXPECT_TRUE(vba_values_equal(Value("5"), Value(5)));
    EXPECT_FALSE(vba_values_equal(Value("a"), Value("A")));
    EXPECT_TRUE(vba_values_equal(Value("a"), Value("A"), true));
    EXPECT_TRUE(vba_values_equal(Value(2), Value(Date{2})));
    // Matching without case also takes ß as SS.
    EXPECT_TRUE(vba_values_equal(Value("stra\u00dfe"), Value("STRASSE"), true));
    EXPECT_FALSE(vba_values_equal(Value(Null{}), Value(Null{})));
    // An Error variant takes part in no comparison.
    EXPECT_EQ(failure_of([] { vba_values_equal(Value(ErrorKind::NA), Value()); }), "Type mismatch");
    EXPECT_EQ(failure_of([] { vba_compare_values(Value(1), Value(ErrorKind::Ref)); }), "Type mismatch");
    EXPECT_TRUE(vba_compare_values(Value("a"), Value("B")) > 0);  // by character code
    EXPECT_TRUE(vba_compare_values(Value("a"), Value("B"), true) < 0);
    EXPECT_TRUE(vba_compare_values(Value(5), Value("abc")) < 0);  // a number before a text
    // Text holding a number compares numerically with a number, so 2 comes before "10" and not
    // after it as text would.
    EXPECT_TRUE(vba_compare_values(Value(2), Value("10")) < 0);
    EXPECT_TRUE(vba_compare_values(Value(-0.0), Value(0)) == 0);
    EXPECT_TRUE(vba_compare_values(Value(Null{}), Value(1)) > 0);  // NULL against INTEGER(1)
    // NaN cannot be ordered and has its own failure text.
    EXPECT_EQ(failure_of([] { vba_compare_values(Value(NAN), Value(1)); }), "Cannot compare NaN values");
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

TEST(VbaErrors, FailureTextsMapToNumbersOnlyWhenEqualInFull) {
    // Only the exact text maps. A change of letter case, a trailing blank or the empty text each
    // give the fallback 1004.
    EXPECT_EQ(vba_error_number("Type mismatch"), 13);
    EXPECT_EQ(vba_error_number("type mismatch"), 1004);
    EXPECT_EQ(vba_error_number("Type mismatch "), 1004);
    EXPECT_EQ(vba_error_number("Integer division overflow"), 6);
    EXPECT_EQ(vba_error_number("Out of stack space"), 28);
    EXPECT_EQ(vba_error_number(""), 1004);
    // Number 6 reads back as Overflow, not as the longer text mapped to it, while 28 comes back
    // unchanged.
    EXPECT_EQ(vba_error_text(6), "Overflow");
    EXPECT_EQ(vba_error_text(28), "Out of stack space");
    EXPECT_EQ(vba_error_text(1004), "Application-defined or object-defined error");
}

}  // namespace
}  // namespace vantrel
