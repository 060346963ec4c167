#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <variant>

#include "formula/criteria.h"
#include "formula/wildcard.h"

namespace vantrel {
namespace {

bool matches(const Value& cell, const Value& criterion) { return criterion_matches(cell, parse_criterion(criterion)); }

TEST(ParseCriterion, PicksTheVariantByTheFirstRuleThatApplies) {
    EXPECT_EQ(parse_criterion(Value(5)).index(), 0u);
    EXPECT_EQ(parse_criterion(Value(ErrorKind::NA)).index(), 0u);
    EXPECT_EQ(std::get<CriterionEqualsNumber>(parse_criterion(Value("5"))).number, Value(5));
    EXPECT_EQ(std::get<CriterionEqualsNumber>(parse_criterion(Value("1.5"))).number, Value(1.5));
    EXPECT_EQ(std::get<CriterionEqualsText>(parse_criterion(Value("=5"))).text, "=5");
    EXPECT_EQ(std::get<CriterionEqualsText>(parse_criterion(Value("5 "))).text, "5 ");
    EXPECT_EQ(std::get<CriterionNotEqualText>(parse_criterion(Value("<>a*"))).text, "a*");
    EXPECT_EQ(std::get<CriterionNotEqualText>(parse_criterion(Value("<>"))).text, "");
    EXPECT_EQ(std::get<CriterionWildcard>(parse_criterion(Value("straße*"))).pattern, "STRASSE*");
    const auto not_five = std::get<CriterionCompare>(parse_criterion(Value("<>5")));
    EXPECT_EQ(not_five.op, CriterionOp::NotEqual);
    EXPECT_EQ(not_five.operand, 5.0);
    const auto greater = std::get<CriterionCompare>(parse_criterion(Value(">=1e3")));
    EXPECT_EQ(greater.op, CriterionOp::GreaterEqual);
    EXPECT_EQ(greater.operand, 1000.0);
    EXPECT_TRUE(std::isnan(std::get<CriterionCompare>(parse_criterion(Value(">abc"))).operand));
    EXPECT_EQ(std::get<CriterionCompare>(parse_criterion(Value("<"))).op, CriterionOp::Less);
}

TEST(CriterionMatches, NumbersDatesAndTexts) {
    // The text 5 and the number 5 match Integer 5, Float 5.0 and the date serial 5, never the text 5.
    for (const Value& criterion : {Value("5"), Value(5)}) {
        EXPECT_TRUE(matches(Value(5), criterion));
        EXPECT_TRUE(matches(Value(5.0), criterion));
        EXPECT_TRUE(matches(Value(Date{5}), criterion));
        EXPECT_FALSE(matches(Value("5"), criterion));
    }
    EXPECT_FALSE(matches(Value(Date{1}), Value("1.5")));
    EXPECT_FALSE(matches(Value(Date{1}), Value(1.0)));
    // A date matches its text form under a text criterion, and takes part with its serial in comparisons.
    EXPECT_TRUE(matches(Value(Date{45000}), Value("2023-03-15")));
    EXPECT_TRUE(matches(Value(Date{45000}), Value(">44999")));
    EXPECT_TRUE(matches(Value("apple"), Value("APPLE")));
    EXPECT_FALSE(matches(Value("é"), Value("É")));
    EXPECT_TRUE(matches(Value(Null{}), Value("")));
    EXPECT_FALSE(matches(Value(Null{}), Value("<>")));
    EXPECT_TRUE(matches(Value(), Value("<>x")));
    EXPECT_FALSE(matches(Value(ErrorKind::NA), Value(ErrorKind::NA)));
}

TEST(CriterionMatches, ComparisonsConvertAndNotEqualHasATolerance) {
    EXPECT_TRUE(matches(Value(), Value("<1")));
    EXPECT_TRUE(matches(Value(true), Value(">0")));
    EXPECT_TRUE(matches(Value("7"), Value("<>5")));
    EXPECT_FALSE(matches(Value("x"), Value("<>5")));
    EXPECT_FALSE(matches(Value(ErrorKind::DivZero), Value("<>5")));
    EXPECT_FALSE(matches(Value(0.1 + 0.2), Value("<>0.3")));
    EXPECT_TRUE(matches(Value(0.3001), Value("<>0.3")));
    EXPECT_FALSE(matches(Value(1), Value(">")));
    EXPECT_FALSE(matches(Value(std::nan("")), Value("<>5")));
}

TEST(WildcardMatch, StarPatternsByPiecesInOrder) {
    EXPECT_TRUE(wildcard_match("", "*"));
    EXPECT_TRUE(wildcard_match("ANYTHING", "**"));
    EXPECT_TRUE(wildcard_match("APPLE", "A*"));
    EXPECT_TRUE(wildcard_match("APPLE", "*E"));
    EXPECT_TRUE(wildcard_match("BANANA", "B*N*A"));
    EXPECT_FALSE(wildcard_match("ABA", "ABA*ABA"));  // head and tail may not overlap
    EXPECT_FALSE(wildcard_match("BANANA", "*ANA*ANA"));
    EXPECT_TRUE(wildcard_match("BANANAANA", "*ANA*ANA"));
    EXPECT_FALSE(wildcard_match("AXB", "A*C*B"));
    EXPECT_TRUE(wildcard_match("ÄPFEL", "Ä*"));
    EXPECT_FALSE(wildcard_match("ÄPFEL", "A*"));
}

TEST(WildcardMatch, QuestionMarksCountCharactersNotBytes) {
    EXPECT_TRUE(wildcard_match("Ä", "?"));
    EXPECT_FALSE(wildcard_match("", "?"));
    EXPECT_FALSE(wildcard_match("AB", "?"));
    EXPECT_TRUE(wildcard_match("APRICOT", "A?R*"));
    EXPECT_TRUE(wildcard_match("XÄY", "*Ä?"));
    EXPECT_FALSE(wildcard_match("XÄ", "*Ä?"));
    EXPECT_TRUE(wildcard_match("ABC", "?*?*?"));
    EXPECT_FALSE(wildcard_match("AB", "?*?*?"));
}

}  // namespace
}  // namespace vantrel
