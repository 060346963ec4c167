// Tests of moving relative references: anchored parts, ranges, sheet prefixes, non-ASCII text around the
// references, and moves that would leave the grid; by the parser's spans and by spelling alone.
#include "formula/shift.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "formula/parser.h"

namespace vantrel {
namespace {

std::optional<std::string> shifted(std::string_view text, std::int64_t rows, std::int64_t cols) {
    const ParsedFormula parsed = parse_formula_with_refs(text);
    return shift_relative_references(formula_body(text), parsed.refs, rows, cols);
}

struct ShiftCase {
    const char* text;
    std::int64_t rows;
    std::int64_t cols;
    const char* expected;
};

class ShiftReferences : public ::testing::TestWithParam<ShiftCase> {};

TEST_P(ShiftReferences, Text) {
    const ShiftCase& c = GetParam();
    EXPECT_EQ(shifted(c.text, c.rows, c.cols), std::optional<std::string>(c.expected)) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShiftReferences,
    ::testing::Values(
        ShiftCase{"A1+B1", 1, 0, "A2+B2"}, ShiftCase{"A1*2", 0, 3, "D1*2"},
        ShiftCase{"$A1+A$1+$A$1", 2, 2, "$A3+C$1+$A$1"},
        ShiftCase{"SUM(A1:B2)", 9, 1, "SUM(B10:C11)"}, ShiftCase{"SUM($A$1:A1)", 4, 0, "SUM($A$1:A5)"},
        // A range written with blanks around its colon keeps them.
        ShiftCase{"SUM(A1 : B2)", 1, 0, "SUM(A2 : B3)"},
        // Sheet prefixes stay; their references move like any other.
        ShiftCase{"Data!A1+'My Sheet'!B$2", 1, 1, "Data!B2+'My Sheet'!C$2"},
        // Texts, names and functions are copied as written, also where they look like references.
        ShiftCase{"IF(A1=\"B2\",LOG10(C3),x)", 1, 0, "IF(A2=\"B2\",LOG10(C4),x)"},
        // Characters beyond ASCII before a reference do not throw the positions off.
        ShiftCase{"\"\xC3\xA9\xE2\x82\xAC\"&'\xC3\xBC'!A1&B1", 1, 0, "\"\xC3\xA9\xE2\x82\xAC\"&'\xC3\xBC'!A2&B2"},
        // Corners that do not move keep their spelling; moved ones are written in upper case.
        ShiftCase{"a1+$b$1", 0, 0, "a1+$b$1"}, ShiftCase{"$a1+b$1", 1, 0, "$A2+b$1"},
        ShiftCase{"XFC1", 0, 1, "XFD1"}, ShiftCase{"A1048575", 1, 0, "A1048576"},
        // Negative offsets move up and left.
        ShiftCase{"C3", -2, -2, "A1"}));

// Read by their spelling alone, the references move as the parser's spans move them.
TEST_P(ShiftReferences, BySpelling) {
    const ShiftCase& c = GetParam();
    EXPECT_EQ(shift_references_by_spelling(formula_body(c.text), c.rows, c.cols), c.expected)
        << c.text;
}

// Formulas the parser refuses: whole columns and rows, operators, constants and references it does not read.
class ShiftBySpelling : public ::testing::TestWithParam<ShiftCase> {};

TEST_P(ShiftBySpelling, Text) {
    const ShiftCase& c = GetParam();
    EXPECT_EQ(shift_references_by_spelling(c.text, c.rows, c.cols), c.expected) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShiftBySpelling,
    ::testing::Values(
        ShiftCase{"A1^2+B1%", 1, 1, "B2^2+C2%"}, ShiftCase{"SUM(F:G)+SUM($A:B)", 3, 1, "SUM(G:H)+SUM($A:C)"},
        ShiftCase{"SUM(1:2)+SUM(3:$4)", 1, 5, "SUM(2:3)+SUM(4:$4)"},
        // Numbers with exponents, array constants, error literals, texts and names stay as written.
        ShiftCase{"1E+5*A1+{1,2;\"B1\",3}", 1, 0, "1E+5*A2+{1,2;\"B1\",3}"},
        ShiftCase{"IF(ISERROR(A1),#N/A,#DIV/0!)&B2#", 1, 0, "IF(ISERROR(A2),#N/A,#DIV/0!)&B3#"},
        // Tables, external books and sheets named like cells or holding quotes: only the references move.
        ShiftCase{"Sales[[#This Row],[A1]]*A1", 1, 0, "Sales[[#This Row],[A1]]*A2"},
        ShiftCase{"[1]Sheet1!A1+'It''s'!B1+Sheet2:Sheet3!C1", 0, 1, "[1]Sheet1!B1+'It''s'!C1+Sheet2:Sheet3!D1"},
        ShiftCase{"_xlfn.BITAND(A1,TAX2023)+R1C1+ABCD1", 1, 0, "_xlfn.BITAND(A2,TAX2024)+R1C1+ABCD1"},
        // A single column or row alone is a name, not a reference.
        ShiftCase{"A+C+3", 1, 1, "A+C+3"}, ShiftCase{"", 1, 1, ""}));

// A reference carried off the grid reads #REF! whole, its sheet kept; what stays on the grid still moves.
TEST(ShiftBySpelling, LeavingTheGridGivesRef) {
    EXPECT_EQ(shift_references_by_spelling("A1^2+B5", -1, 0), "#REF!^2+B4");
    EXPECT_EQ(shift_references_by_spelling("SUM(XFD:XFD)%", 0, 1), "SUM(#REF!)%");
    EXPECT_EQ(shift_references_by_spelling("SUM(A1048575:B1048576)%", 1, 0), "SUM(#REF!)%");
    EXPECT_EQ(shift_references_by_spelling("SUM(1048576:1048576)%+'My Sheet'!A1048576", 1, 0), "SUM(#REF!)%+'My Sheet'!#REF!");
    EXPECT_EQ(shift_references_by_spelling("$A$1^2+A$1048576", -5, -5), "$A$1^2+#REF!");
}

TEST(ShiftReferences, LeavingTheGridGivesNothing) {
    EXPECT_EQ(shifted("A1", -1, 0), std::nullopt);
    EXPECT_EQ(shifted("A1+B1", 0, -2), std::nullopt);
    EXPECT_EQ(shifted("XFD1", 0, 1), std::nullopt);
    EXPECT_EQ(shifted("SUM(A1:A1048576)", 1, 0), std::nullopt);
    // Anchored parts never move, so they never leave.
    EXPECT_EQ(shifted("$A$1", -5, -5), std::optional<std::string>("$A$1"));
}

TEST(ShiftReferences, NoReferences) {
    EXPECT_EQ(shifted("1+2", 3, 3), std::optional<std::string>("1+2"));
    EXPECT_EQ(shift_relative_references("", {}, 1, 1), std::optional<std::string>(""));
}

}  // namespace
}  // namespace vantrel
