/*
 * Tests wildcard matching in three forms: wildcard_match over whole texts, the WildcardPattern
 * object with its prefix mode, escape-aware literal and has_wildcards query, and wildcard_search
 * over UTF-32 text from a start index. "*" spans any run, including an empty one. "?" takes
 * exactly one character, even a multi-byte one. "~" escapes the next wildcard or tilde.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string_view>
#include <tuple>

#include "formula/wildcard.h"

namespace vantrel {
namespace {

using MatchCase = std::tuple<std::string_view, std::string_view, bool>;

// Every case runs, and a failure prints its text and pattern, so one bad row can be told apart
// among many.
void expect_matches(std::initializer_list<MatchCase> cases) {
    for (const auto& [text, pattern, expected] : cases) {
        EXPECT_EQ(wildcard_match(text, pattern), expected) << text << " ~ " << pattern;
    }
}

// Both strategies (pieces between stars on bytes; the table over characters once "?" appears) agree
// on the whole-text rule; the criteria family calls this directly.
TEST(WildcardMatch, WholeTextAgainstWholePattern) {
    expect_matches({
        {"", "*", true},           {"ANYTHING", "**", true},     {"APPLE", "A*", true},
        {"BAPPLE", "A*", false},   {"APPLE", "*LE", true},       {"AB", "A*B*", true},
        {"A", "A*A", false},       {"ABA", "A*A", true},         {"AXBYC", "A*B*C", true},
        {"ACB", "A*B*C", false},   {"ABCBD", "A*B*D", true},     {"~B", "~*", false},
        {"ABC", "A?C", true},      {"AC", "A?C", false},         {"AÉC", "A?C", true},
        {"ABBC", "A?*C", true},    {"AC", "A*?C", false},        {"", "?", false},
        {"日本語", "日?語", true}, {"日本語", "*語", true},       {"日本語X", "?*語", false},
    });
}

// "~" before "*", "?" or "~" makes it a plain character; before anything else it is one itself.
TEST(WildcardMatch, TildeEscapes) {
    expect_matches({
        {"*", "~*", true},          {"A", "~*", false},         {"A*B", "A~*B", true},
        {"AXB", "A~*B", false},     {"A?", "A~?", true},        {"AB", "A~?", false},
        {"A~B", "A~~B", true},      {"A~XB", "A~~*", true},     {"~X", "~X", true},
        {"WHY?", "*~?", true},      {"WHY", "*~?", false},      {"A*?C", "A~*?C", true},
        {"AÄ~", "??~~", true},      {"2*3=6", "*~*?=*", true},  {"ABC~", "ABC~", true},
    });
    // With the second argument true, a pattern only has to match the start of the text: "AB" and
    // "A?" match "ABC". A trailing "~" still stands for a literal tilde, so "A~" does not match
    // "AB".
    EXPECT_TRUE(WildcardPattern("AB", true).matches("ABC"));
    EXPECT_TRUE(WildcardPattern("A?", true).matches("ABC"));
    EXPECT_FALSE(WildcardPattern("A~", true).matches("AB"));
    EXPECT_FALSE(WildcardPattern("A~*B").has_wildcards());
    EXPECT_EQ(WildcardPattern("A~*B").literal(), "A*B");
}

TEST(WildcardSearch, FirstPositionWhereSomeRunMatches) {
    const std::size_t npos = std::u32string_view::npos;
    EXPECT_EQ(wildcard_search(U"XXABXC", U"A*C", 0), 2u);
    // An empty pattern matches at the start index itself, even at the end of the text (3). A start
    // past the end (4) finds nothing.
    EXPECT_EQ(wildcard_search(U"ABC", U"", 3), 3u);
    EXPECT_EQ(wildcard_search(U"ABC", U"", 4), npos);
    EXPECT_EQ(wildcard_search(U"ABC", U"*", 3), 3u);
    EXPECT_EQ(wildcard_search(U"ABCB", U"B", 2), 3u);
    // Each "*" needs a later part to follow it: with no Y in the text, no start position works.
    EXPECT_EQ(wildcard_search(U"ABZBZ", U"B*Z*Y", 0), npos);
    EXPECT_EQ(wildcard_search(U"AZB", U"B*Z", 0), npos);
    EXPECT_EQ(wildcard_search(U"AB", U"???", 0), npos);
    EXPECT_EQ(wildcard_search(U"AB", U"?*", 2), npos);
}

}  // namespace
}  // namespace vantrel
