/*
 * Checks criteria of the kind a conditional count takes. parse_criterion turns a criterion value
 * into a Criterion, and criterion_matches tests one cell against it. Plain and "=" criteria match
 * numbers, dates and text that reads as the same number. Ordering operators on a number select
 * only numbers, and on text select only text. "<>" selects whatever is not equal, blanks and
 * errors included. parse_database_criterion reads plain text as a beginning to match instead.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <variant>

#include "formula/criteria.h"
#include "formula/wildcard.h"

namespace vantrel {
namespace {

// Parses the criterion afresh for each cell.
bool matches(const Value& cell, const Value& criterion) { return criterion_matches(cell, parse_criterion(criterion)); }

TEST(CriterionMatches, EachOperandKindSelectsItsOwnKind) {
    // The text 5 and the number 5 match Integer 5, Float 5.0, the date serial 5 and the texts that read as
    // 5; comparisons select numbers only.
    for (const Value& criterion : {Value("5"), Value(5), Value("=5")}) {
        EXPECT_TRUE(matches(Value(5), criterion));
        EXPECT_TRUE(matches(Value(5.0), criterion));
        EXPECT_TRUE(matches(Value(Date{5}), criterion));
        EXPECT_TRUE(matches(Value("5"), criterion));
        EXPECT_TRUE(matches(Value("005"), criterion));
        EXPECT_FALSE(matches(Value("5x"), criterion));
        EXPECT_FALSE(matches(Value(true), criterion));
        EXPECT_FALSE(matches(Value(), criterion));
    }
    // A comparison against a number skips text, even text that reads as a larger number.
    EXPECT_FALSE(matches(Value("5"), Value(">4")));
    // Date text in the cell reads as its serial, 36526. Date text in the criterion reads as serial
    // 45000.
    EXPECT_TRUE(matches(Value("1/1/2000"), Value(36526)));
    EXPECT_TRUE(matches(Value(Date{45000}), Value("2023-03-15")));
    EXPECT_TRUE(matches(Value(Date{45000}), Value(">44999")));
    EXPECT_FALSE(matches(Value(true), Value(">0")));
    EXPECT_FALSE(matches(Value(), Value("<1")));
    EXPECT_FALSE(matches(Value("7"), Value(">1")));
    // A boolean comparison selects booleans only, so Integer 1 fails even though TRUE counts as 1
    // elsewhere.
    EXPECT_TRUE(matches(Value(true), Value("<=TRUE")));
    EXPECT_FALSE(matches(Value(1), Value("<=TRUE")));
    // Error criteria match by kind, with the text compared case-insensitively.
    EXPECT_TRUE(matches(Value(ErrorKind::NA), Value("#n/a")));
    EXPECT_FALSE(matches(Value(ErrorKind::Ref), Value("#N/A")));
    // Text ordering ignores case, so "banana" > "B", and a number is never selected by it.
    EXPECT_TRUE(matches(Value("banana"), Value(">B")));
    EXPECT_FALSE(matches(Value(5), Value(">B")));
}

TEST(CriterionMatches, NotEqualSelectsOtherKindsAndHasATolerance) {
    EXPECT_TRUE(matches(Value("7"), Value("<>5")));
    EXPECT_TRUE(matches(Value(), Value("<>5")));
    EXPECT_TRUE(matches(Value(ErrorKind::DivZero), Value("<>5")));
    // Inequality has a tolerance: 0.1 + 0.2 counts as equal to 0.3, while 0.3001 does not.
    EXPECT_FALSE(matches(Value(0.1 + 0.2), Value("<>0.3")));
    EXPECT_TRUE(matches(Value(0.3001), Value("<>0.3")));
    EXPECT_FALSE(matches(Value(std::nan("")), Value("<>5")));
    // An operator with no operand after it matches no number.
    EXPECT_FALSE(matches(Value(1), Value(">")));
}

TEST(CriterionMatches, BlanksAndNull) {
    // Null is a blank that "" and "=" select and "<>" does not; empty text is the reverse.
    EXPECT_TRUE(matches(Value(Null{}), Value("")));
    EXPECT_TRUE(matches(Value(Null{}), Value("=")));
    EXPECT_FALSE(matches(Value(Null{}), Value("<>")));
    EXPECT_FALSE(matches(Value(""), Value("=")));
    EXPECT_TRUE(matches(Value(""), Value("<>")));
    // A blank criterion (a reference to an empty cell) asks for the number 0.
    EXPECT_TRUE(matches(Value(0), Value()));
    EXPECT_FALSE(matches(Value(), Value()));
}

// Bare database text matches any value beginning with it, ignoring case. A leading "=" asks for
// the whole text, and ~ makes the * after it literal.
TEST(CriterionMatches, DatabaseTextAsksForABeginning) {
    const Criterion prefix = parse_database_criterion(Value("ap"));
    EXPECT_TRUE(criterion_matches(Value("Apple"), prefix));
    EXPECT_FALSE(criterion_matches(Value("grape"), prefix));
    const Criterion whole = parse_database_criterion(Value("=ap"));
    EXPECT_FALSE(criterion_matches(Value("Apple"), whole));
    EXPECT_TRUE(criterion_matches(Value("AP"), whole));
    EXPECT_TRUE(criterion_matches(Value("a*b"), parse_database_criterion(Value("a~*"))));
    EXPECT_FALSE(criterion_matches(Value("ab"), parse_database_criterion(Value("a~*"))));
}

}  // namespace
}  // namespace vantrel
