/*
 * Checks the random helpers: one generator step, the mapping of a draw to [0, 1) or to an integer
 * span, and how evenly consecutive seeds spread. It then checks that a stored date acts as a
 * number, and that the deepest nesting the parser permits evaluates for many function shapes.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>

#include "formula/eval.h"
#include "formula/functions_math.h"
#include "formula/parser.h"
#include "test_util.h"

namespace vantrel {
namespace {

using testing::kMax;
using testing::kMin;
// The largest possible draw, which must map to the very top of each range.
constexpr std::uint64_t kLastDraw = std::numeric_limits<std::uint64_t>::max();

TEST(RandomGenerator, OneStepOfTheLinearCongruentialGenerator) {
    // A step is seed times a multiplier plus an increment: seed 0 gives the increment alone and
    // seed 1 their sum, which pins both constants.
    EXPECT_EQ(random_draw(0), 1442695040888963407ULL);
    EXPECT_EQ(random_draw(1), 6364136223846793005ULL + 1442695040888963407ULL);
    EXPECT_EQ(random_unit(random_draw(0)), 0.07820865487829387);
    // Draw 0 maps to exactly 0, and the largest draw stays below 1.
    EXPECT_EQ(random_unit(0), 0.0);
    EXPECT_LT(random_unit(kLastDraw), 1.0);
    EXPECT_LT(clock_random_seed(), 1'000'000'000u);
}

TEST(RandomGenerator, BetweenStaysInRangeAndReachesBothEnds) {
    struct Span {
        std::int64_t bottom;
        std::int64_t top;
    };
    // Spans include a single value, the whole int64 range (whose 2^64 values do not fit an int64
    // width), and one-step spans at both ends.
    for (const Span span : {Span{5, 5}, Span{1, 6}, Span{-3, 3}, Span{kMin, kMax}, Span{kMin, kMin + 1},
                            Span{kMax - 1, kMax}, Span{kMin, 0}, Span{-1, kMax}}) {
        // The two extreme draws must reach both ends of every span.
        EXPECT_EQ(random_between(span.bottom, span.top, 0), span.bottom);
        EXPECT_EQ(random_between(span.bottom, span.top, kLastDraw), span.top);
        for (std::uint64_t seed = 0; seed < 1000; ++seed) {
            const std::int64_t n = random_between(span.bottom, span.top, random_draw(seed));
            EXPECT_TRUE(n >= span.bottom && n <= span.top) << n;
        }
    }
}

// The clock seeds are nanoseconds, so the draws of consecutive seeds must spread over the span.
TEST(RandomGenerator, ConsecutiveSeedsSpreadEvenly) {
    std::array<int, 6> counts{};
    constexpr int kDraws = 60'000;
    // Each of the six faces expects 10000 draws and may be off by 1000.
    for (std::uint64_t seed = 0; seed < kDraws; ++seed) ++counts[random_between(1, 6, random_draw(seed)) - 1];
    for (const int count : counts) EXPECT_NEAR(count, kDraws / 6, kDraws / 60);

    std::array<int, 10> deciles{};
    // Since random_unit stays below 1, multiplying by 10 and truncating gives a decile from 0 to
    // 9; each decile expects 6000 draws, within 600.
    for (std::uint64_t seed = 0; seed < kDraws; ++seed) ++deciles[static_cast<int>(random_unit(random_draw(seed)) * 10)];
    for (const int count : deciles) EXPECT_NEAR(count, kDraws / 10, kDraws / 100);
}

// Date values come only from the date functions; here one is stored directly.
TEST(DateValues, AreNumbersToArithmeticAndToInformationFunctions) {
    CellMap cells;
    testing::put(cells, "A1", Value(Date{45292}));
    const auto eval = [&](std::string_view text) { return evaluate_formula(parse_formula(text), cells); };
    EXPECT_EQ(eval("ISNUMBER(A1)"), Value(true));
    EXPECT_EQ(eval("TYPE(A1)"), Value(1));
    EXPECT_EQ(eval("N(A1)"), Value(45292));
    EXPECT_EQ(eval("SWITCH(A1, 45292, \"date\")"), Value("date"));
    // 45292.0 + 0.5 is 45292.5, which the date does not equal, so SWITCH gives its default.
    EXPECT_EQ(eval("SWITCH(A1, 45292.0 + 0.5, 1, \"float never\")"), Value("float never"));
    EXPECT_EQ(eval("ABS(A1)"), Value(45292));
    EXPECT_EQ(eval("SUM(A1)"), Value(45292));
    EXPECT_EQ(eval("SUM(A1:A1)"), Value(45292));  // a date in a range is a number
    EXPECT_EQ(eval("SUMPRODUCT(A1:A1)"), Value(45292));
    // A2 is empty and leaves the product at the date's number.
    EXPECT_EQ(eval("PRODUCT(A1:A2)"), Value(45292));
    EXPECT_EQ(eval("CELL(\"type\", A1)"), Value("v"));
}

// Handlers sit on the recursion path of nested calls: the deepest nesting the parser allows must fit
// the stack of the sanitizer build for every shape of handler.
TEST(FunctionNesting, DeepestNestingEvaluates) {
    struct Shape {
        const char* open;
        const char* close;
        Value expected;
    };
    const Shape shapes[] = {
        {"ABS(", ")", Value(1)},           {"ROUND(", ",1)", Value(1)},       {"IF(1,", ")", Value(1)},
        {"IFERROR(", ",0)", Value(1)},     {"SWITCH(1,1,", ",2)", Value(1)},  {"AND(", ")", Value(true)},
        {"ISERROR(", ")", Value(false)},   {"SUM(", ")", Value(1)},           {"GCD(", ")", Value(1)},
        {"SUMPRODUCT(", ")", Value(1)},    {"PRODUCT(", ")", Value(1)},       {"CELL(", ")", Value(0)},
        {"POWER(", ",1)", Value(1)},      {"ERROR.TYPE(", ")", Value(7)},    {"N(", ")", Value(1)},
    };
    for (const Shape& shape : shapes) {
        std::string text;
        // For ROUND and two levels this builds ROUND(ROUND(1,1),1).
        for (std::size_t i = 0; i < kMaxFormulaNesting; ++i) text += shape.open;
        text += "1";
        for (std::size_t i = 0; i < kMaxFormulaNesting; ++i) text += shape.close;
        EXPECT_EQ(evaluate_formula(parse_formula(text), CellMap{}), shape.expected) << shape.open;
    }
}

}  // namespace
}  // namespace vantrel
