/*
 * Tests of A1 notation: parsing cells and ranges, turning column numbers into letters, and
 * formatting ranges and space-separated lists of rectangles. The parser trims surrounding blanks
 * including a no-break space, ignores letter case and leading zeros, accepts row 0, and takes rows
 * and columns up to 4294967295 while refusing one past. A1Cell lists row then column; A1Range and
 * CellRect list the first corner's row and column, then the second's.
 */
#include <gtest/gtest.h>

#include "records/cell_rect.h"
#include "types/a1.h"

namespace vantrel {
namespace {

TEST(ParseA1Cell, Accepts) {
    EXPECT_EQ(parse_a1_cell("A1"), (A1Cell{1, 1}));
    EXPECT_EQ(parse_a1_cell("z1"), (A1Cell{1, 26}));
    EXPECT_EQ(parse_a1_cell("AA10"), (A1Cell{10, 27}));
    EXPECT_EQ(parse_a1_cell(" \txfd1048576\u00a0 "), (A1Cell{1048576, 16384}));
    EXPECT_EQ(parse_a1_cell("A0"), (A1Cell{0, 1}));
    EXPECT_EQ(parse_a1_cell("A007"), (A1Cell{7, 1}));
    EXPECT_EQ(parse_a1_cell("A4294967295"), (A1Cell{4294967295u, 1}));
    EXPECT_EQ(parse_a1_cell("MWLQKWU1"), (A1Cell{1, 4294967295u}));
}

TEST(ParseA1Cell, Refuses) {
    for (const char* text : {"1A", "A", "A1B", "A1.5", "", "$A$1", "A B1", "A 1", "A4294967296", "MWLQKWV1",
                             "AAAAAAAAAAA1", "\xc3\xa9" "1", "A-1"}) {
        EXPECT_FALSE(parse_a1_cell(text).has_value()) << text;
    }
}

TEST(ParseA1Range, CornersAsWritten) {
    EXPECT_EQ(parse_a1_range("A1:C5"), (A1Range{1, 1, 5, 3}));
    EXPECT_EQ(parse_a1_range("B2"), (A1Range{2, 2, 2, 2}));
    EXPECT_EQ(parse_a1_range(" A1 : B2 "), (A1Range{1, 1, 2, 2}));
    // Corners are kept as written, not reordered.
    EXPECT_EQ(parse_a1_range("B2:A1"), (A1Range{2, 2, 1, 1}));
    for (const char* text : {"A1:", ":A1", "A1:B2:C3", "A1,B2", ""}) {
        EXPECT_FALSE(parse_a1_range(text).has_value()) << text;
    }
}

TEST(ColumnLetters, BijectiveBase26) {
    // Bijective base 26 has no zero digit: 27 = 1·26 + 1 is AA and 52 = 1·26 + 26 is AZ, while
    // column 0 has no letters.
    const std::pair<std::uint32_t, const char*> cases[] = {{0, ""},     {1, "A"},     {26, "Z"},  {27, "AA"},
                                                           {52, "AZ"},  {53, "BA"},   {702, "ZZ"}, {703, "AAA"},
                                                           {16384, "XFD"}, {4294967295u, "MWLQKWU"}};
    for (const auto& [col, text] : cases) EXPECT_EQ(a1_column_letters(col), text);
}

TEST(FormatRange, AlwaysTwoCornersAndCompactSqref) {
    // A range always prints both corners even when they are the same cell, while a one-cell
    // rectangle in a sqref prints once.
    EXPECT_EQ(format_range_a1({2, 2, 2, 2}), "B2:B2");
    EXPECT_EQ(format_range_a1({1, 1, 1048576, 16384}), "A1:XFD1048576");
    const CellRect single[] = {{2, 2, 2, 2}};
    EXPECT_EQ(format_sqref(single), "B2");
    const CellRect two[] = {{1, 1, 3, 2}, {5, 4, 5, 4}};
    EXPECT_EQ(format_sqref(two), "A1:B3 D5");
    EXPECT_EQ(format_sqref({}), "");
}

}  // namespace
}  // namespace vantrel
