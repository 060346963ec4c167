// Tests of reference rewriting: band edits, renames, moves and defined names, each only touching the
// reference spans; parse failures; the quoting of sheet prefixes; and references at the grid's edge.
#include "formula/rewrite.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "failure_of.h"
#include "formula/parser.h"

namespace vantrel {
namespace {

constexpr BandEdit insert(std::uint32_t at, std::uint32_t count) { return {BandEdit::Kind::Insert, at, count}; }
constexpr BandEdit remove(std::uint32_t at, std::uint32_t count) { return {BandEdit::Kind::Delete, at, count}; }

struct BandCase {
    const char* text;
    const char* host;
    BandAxis axis;
    BandEdit edit;
    const char* expected;  // null: unchanged
};

class BandRewrite : public ::testing::TestWithParam<BandCase> {};

TEST_P(BandRewrite, Text) {
    const BandCase& c = GetParam();
    const auto got = rewrite_refs_for_band_edit(c.text, c.host, "sheet1", c.axis, c.edit);
    EXPECT_EQ(got, c.expected ? std::optional<std::string>(c.expected) : std::nullopt) << c.text;
}

constexpr auto Rows = BandAxis::Rows;
constexpr auto Cols = BandAxis::Columns;

INSTANTIATE_TEST_SUITE_P(
    Cases, BandRewrite,
    ::testing::Values(
        // Only the spans change: spacing, case and literals stay as written; leading "=" signs go.
        BandCase{" ==a10 +  sum( A1:a10 ) & \"A10\"", "sheet1", Rows, insert(5, 2), "A12 +  sum( A1:A12 ) & \"A10\""},
        BandCase{"A4+A5", "sheet1", Rows, insert(5, 2), "A4+A7"},
        BandCase{"A5+A6+$A$6+A4", "sheet1", Rows, remove(5, 1), "#REF!+A5+$A$5+A4"},
        BandCase{"A1:A10+A3:A10+A1:A4+SUM(A3:A4)", "sheet1", Rows, remove(3, 2), "A1:A8+A3:A8+A1:A2+SUM(#REF!)"},
        BandCase{"SUM(A1:D1)+SUM(B1:C1)+SUM(D1:A1)", "sheet1", Cols, remove(2, 2), "SUM(A1:B1)+SUM(#REF!)+SUM(B1:A1)"},
        // Qualified references follow from any host, matched without case; unqualified ones only at home.
        BandCase{"Sheet1!A5+A5", "sheet2", Rows, insert(1, 1), "Sheet1!A6+A5"},
        BandCase{"'SHEET1'!A5", "sheet2", Rows, insert(1, 1), "'SHEET1'!A6"},
        BandCase{"Sheet2!A5+A5", "sheet1", Rows, insert(1, 1), "Sheet2!A5+A6"},
        BandCase{"Sheet1!B7", "sheet2", Rows, remove(7, 1), "Sheet1!#REF!"},
        BandCase{"A5", "sheet2", Rows, insert(1, 1), nullptr},
        BandCase{"A5", "sheet1", Rows, insert(1, 0), nullptr},
        BandCase{"A4*2", "sheet1", Rows, insert(5, 2), nullptr},
        // The other coordinate and the "$" flags are kept.
        BandCase{"$C$3+C3", "sheet1", Cols, insert(2, 1), "$D$3+D3"},
        // Past the grid a reference leaves as a deleted one does; a range is cut at the edge; a name past
        // the grid spelled as a cell stays as it is.
        BandCase{"A1048570", "sheet1", Rows, insert(1, 10), "#REF!"},
        BandCase{"A1:A1048570", "sheet1", Rows, insert(1, 10), "A11:A1048576"},
        BandCase{"A1048570:A1048576", "sheet1", Rows, insert(1, 10), "#REF!"},
        BandCase{"SUM(XFD1,A1:XFC1)", "sheet1", Cols, insert(1, 2), "SUM(#REF!,C1:XFD1)"},
        BandCase{"XFE1+A1048577+A0+A1:XFE1", "sheet1", Rows, insert(1, 1), "XFE1+A1048577+A0+A2:XFE1"},
        // Text after a non-ASCII character counts characters, not bytes.
        BandCase{"\"\u00e9\u00e9\"&A1", "sheet1", Rows, insert(1, 1), "\"\u00e9\u00e9\"&A2"},
        // A #REF! an earlier edit left is no reference: the references beside it go on following edits.
        BandCase{"#REF!+A5+#REF!B5+Sheet1!#REF!", "sheet1", Rows, insert(1, 1), "#REF!+A6+#REF!B5+Sheet1!#REF!"},
        // Structured references stay as written, whatever their brackets hold ("'" escapes a bracket);
        // the cell references beside them follow.
        BandCase{"Sales[[#This Row],[Qty]]*$H$5+[@Qty]*A5", "sheet1", Rows, insert(1, 1),
                 "Sales[[#This Row],[Qty]]*$H$6+[@Qty]*A6"},
        BandCase{"SUM(Sales[Qty]:Sales[Total],T_1.x['[A5']],B5)", "sheet1", Rows, insert(1, 1),
                 "SUM(Sales[Qty]:Sales[Total],T_1.x['[A5']],B6)"}));

TEST(BandRewrite, TextThatDoesNotParseFollowsByItsSpelling) {
    struct Case {
        const char* text;
        BandAxis axis;
        BandEdit edit;
        std::optional<std::string> expected;
    };
    // Unterminated table references hide what follows them; another workbook's sheet is never this one.
    for (const Case& c : {
             Case{"=#N/A+1", Rows, insert(1, 1), std::nullopt},
             Case{"=Sales[Qty+A5", Rows, insert(1, 1), std::nullopt},
             Case{"=Sales[[Qty]+A5", Rows, insert(1, 1), std::nullopt},
             Case{"=[1]Sheet1!A5+A5", Rows, insert(1, 1), "[1]Sheet1!A5+A6"},
             Case{"=A5^2+$B$7%", Rows, insert(3, 1), "A6^2+$B$8%"},
             Case{"=A5^2+\"A5\"&Sales[A5]", Rows, remove(5, 1), "#REF!^2+\"A5\"&Sales[A5]"},
             Case{"=SUM(A:A)+SUM(3:5)^2", Rows, insert(4, 2), "SUM(A:A)+SUM(3:7)^2"},
             Case{"=SUM($B:D)^2+SUM(1:1)", Cols, remove(3, 1), "SUM($B:C)^2+SUM(1:1)"},
             Case{"=SUM(B:B)^2+S!C1+Other!C1", Cols, remove(2, 1), "SUM(#REF!)^2+S!B1+Other!C1"},
             Case{"=_xlfn.SINGLE(A5:A9)%", Rows, remove(4, 3), "_xlfn.SINGLE(A4:A6)%"},
         }) {
        EXPECT_EQ(rewrite_refs_for_band_edit(c.text, "s", "s", c.axis, c.edit), c.expected) << c.text;
    }
}

TEST(BandRewrite, AReferenceRemovedIsAGainedRefError) {
    EXPECT_TRUE(gains_ref_error("=A5*10", "=#REF!*10"));
    EXPECT_TRUE(gains_ref_error("=#REF!+A5", "=#REF!+#REF!"));
    EXPECT_FALSE(gains_ref_error("=#REF!+A5", "=#REF!+A6"));
    EXPECT_FALSE(gains_ref_error("=\"#REF!\"&A5", "=\"#REF!\"&A6"));
}

TEST(RenameRewrite, ReplacesQualifiersNamingTheOldSheetOnly) {
    EXPECT_EQ(rewrite_refs_for_sheet_rename("=Data!A1+'data'!B2:C3+Other!A1+A1", "data", "My Data"),
              "'My Data'!A1+'My Data'!B2:C3+Other!A1+A1");
    EXPECT_EQ(rewrite_refs_for_sheet_rename("Data!A1", "data", "Total"), "Total!A1");
    EXPECT_EQ(rewrite_refs_for_sheet_rename("SUM(A1)", "data", "Total"), std::nullopt);
    EXPECT_EQ(rewrite_refs_for_sheet_rename("1+2", "data", "Total"), std::nullopt);
    // What an edit left of a reference into the sheet still names it.
    EXPECT_EQ(rewrite_refs_for_sheet_rename("Data!#REF!*2+#REF!+Other!#REF!", "data", "My Data"),
              "'My Data'!#REF!*2+#REF!+Other!#REF!");
}

// Read by their spelling: another book's sheet and a span of sheets are never the renamed sheet, and the
// same name inside a text or a table reference is no qualifier.
TEST(RenameRewrite, TextThatDoesNotParseByItsSpelling) {
    EXPECT_EQ(rewrite_refs_for_sheet_rename("=Data!A1^2+'data'!$A:$A%+Data!#REF!", "data", "My Data"),
              "'My Data'!A1^2+'My Data'!$A:$A%+'My Data'!#REF!");
    EXPECT_EQ(rewrite_refs_for_sheet_rename("=[1]Data!A1^2+'[1]Data'!A1+Data:Other!A1+\"Data!A1\"&T[Data!A1]", "data",
                                            "Total"),
              std::nullopt);
    EXPECT_EQ(rewrite_refs_for_sheet_deletion("=Data!A1^2+SUM(Data!1:2)", "data"), "=#REF!A1^2+SUM(#REF!1:2)");
    const auto moved = rewrite_refs_for_move("=A1^2+SUM(A:A)+Data!B2%", "data", CellRect{1, 1, 2, 2}, 2, 2);
    EXPECT_EQ(moved.kind, MoveRewrite::Kind::Rewritten);
    EXPECT_EQ(moved.body, "C3^2+SUM(A:A)+Data!D4%");
    // Character positions count past a character beyond ASCII.
    EXPECT_EQ(rewrite_refs_for_sheet_rename("=\"\u00e9\u00e9\"&Data!A1^2", "data", "X"), "\"\u00e9\u00e9\"&X!A1^2");
}

TEST(DeletionRewrite, ReferencesToTheDeletedSheetReadRefError) {
    EXPECT_EQ(rewrite_refs_for_sheet_deletion("=Data!B3*2+SUM('data'!A1:B2)", "data"), "=#REF!B3*2+SUM(#REF!A1:B2)");
    EXPECT_EQ(rewrite_refs_for_sheet_deletion("=Data!#REF!+Other!#REF!", "data"), "=#REF!+Other!#REF!");
    EXPECT_EQ(rewrite_refs_for_sheet_deletion("=Other!A1", "data"), std::nullopt);
}

TEST(QuoteSheetName, QuotesWhatWouldNotReadBackAsTheSameBareName) {
    EXPECT_EQ(quote_sheet_name("Total"), "Total");
    EXPECT_EQ(quote_sheet_name("\u00c9t\u00e9_2"), "\u00c9t\u00e9_2");
    EXPECT_EQ(quote_sheet_name("My Sheet"), "'My Sheet'");
    EXPECT_EQ(quote_sheet_name("It's"), "'It''s'");
    EXPECT_EQ(quote_sheet_name("2024"), "'2024'");
    EXPECT_EQ(quote_sheet_name("Sheet-1"), "'Sheet-1'");
    EXPECT_EQ(quote_sheet_name(""), "''");
    // Names a spreadsheet application reads as a cell address.
    EXPECT_EQ(quote_sheet_name("AB12"), "'AB12'");
    EXPECT_EQ(quote_sheet_name("R1C1"), "'R1C1'");
    EXPECT_EQ(quote_sheet_name("rc"), "'rc'");
    EXPECT_EQ(quote_sheet_name("Rates"), "Rates");
    EXPECT_EQ(format_cell_reference(2, 7, false, true), "B$7");
}

TEST(MoveRewrite, ReferencesFollowTheMovedCells) {
    const CellRect a1b2{1, 1, 2, 2};
    const auto rewritten = rewrite_refs_for_move("=A1+SUM(A1:B2)+C5+$B$2", "s", a1b2, 1, 0);
    EXPECT_EQ(rewritten.kind, MoveRewrite::Kind::Rewritten);
    EXPECT_EQ(rewritten.body, "A2+SUM(A2:B3)+C5+$B$3");
    EXPECT_EQ(rewrite_refs_for_move("SUM(A1:C3)", "s", a1b2, 1, 0).kind, MoveRewrite::Kind::Ambiguous);
    EXPECT_EQ(rewrite_refs_for_move("SUM(A1:D10)", "s", CellRect{2, 2, 3, 3}, 1, 0).kind, MoveRewrite::Kind::Unchanged);
    EXPECT_EQ(rewrite_refs_for_move("Other!A1+S!A1", "s", a1b2, 0, 2).body, "Other!A1+S!C1");
    EXPECT_EQ(rewrite_refs_for_move("A1", "s", a1b2, 0, 0).kind, MoveRewrite::Kind::Unchanged);
}

struct NameCase {
    const char* text;
    DefinedNameRewrite::Kind kind;
    const char* expected;
};

class DefinedNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(DefinedNames, AfterRenames) {
    const std::map<std::string, std::string> renames{{"sheet1", "Data"}, {"my sheet", "Q1 Sales"}};
    const NameCase& c = GetParam();
    const DefinedNameRewrite got = rewrite_defined_name_for_renames(c.text, renames);
    EXPECT_EQ(got.kind, c.kind) << c.text;
    EXPECT_EQ(got.text, c.expected) << c.text;
}

using K = DefinedNameRewrite::Kind;
INSTANTIATE_TEST_SUITE_P(
    Cases, DefinedNames,
    ::testing::Values(NameCase{"Sheet1!$A$1:$B$2", K::Rewritten, "Data!$A$1:$B$2"},
                      NameCase{"'My Sheet'!$A$1", K::Rewritten, "'Q1 Sales'!$A$1"},
                      NameCase{"Sheet1!$A:$A", K::Rewritten, "Data!$A:$A"},
                      NameCase{"Sheet1!$A$1, Other!$B$2", K::Rewritten, "Data!$A$1,Other!$B$2"},
                      NameCase{"Other!$A$1, Other!$B$2", K::Rewritten, "Other!$A$1,Other!$B$2"},
                      NameCase{"Other!$A$1", K::Unchanged, ""}, NameCase{"Sheet1!#REF!", K::Rewritten, "Data!#REF!"},
                      NameCase{"Other!#REF!", K::Unchanged, ""},
                      NameCase{"Sheet1!$A$5^2", K::Rewritten, "Data!$A$5^2"},
                      NameCase{"Sheet1!#N/A", K::Unchanged, ""}));

struct AreaListCase {
    const char* text;
    BandAxis axis;
    BandEdit edit;
    const char* expected;  // null: unchanged, or no list of areas
};

class AreaLists : public ::testing::TestWithParam<AreaListCase> {};

TEST_P(AreaLists, FollowBandEdits) {
    const AreaListCase& c = GetParam();
    const auto got = rewrite_area_list_for_band_edit(c.text, "sheet1", c.axis, c.edit);
    EXPECT_EQ(got, c.expected ? std::optional<std::string>(c.expected) : std::nullopt) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AreaLists,
    ::testing::Values(
        AreaListCase{"Sheet1!$A$1:$B$2,Sheet1!$D$1:$E$2", Cols, remove(2, 1), "Sheet1!$A$1:$A$2,Sheet1!$C$1:$D$2"},
        AreaListCase{"'Sheet1'!$A:$B,'Sheet1'!$1:$2", Rows, insert(1, 1), "'Sheet1'!$A:$B,'Sheet1'!$2:$3"},
        AreaListCase{"'Sheet1'!$A:$B,'Sheet1'!$1:$2", Cols, remove(1, 2), "'Sheet1'!#REF!,'Sheet1'!$1:$2"},
        AreaListCase{"sheet1!B3,Other!B3, Sheet1!C1:A2", Cols, insert(1, 1), "sheet1!C3,Other!B3,Sheet1!D1:B2"},
        AreaListCase{"'It, too'!$A$1,Sheet1!$A$5", Rows, remove(5, 1), "'It, too'!$A$1,Sheet1!#REF!"},
        AreaListCase{"(Sheet1!$A$1:$A$3,Sheet1!$C$1:$C$3)", Rows, insert(2, 1), "(Sheet1!$A$1:$A$4,Sheet1!$C$1:$C$4)"},
        AreaListCase{"Sheet1!$A$1,Sheet1!#REF!", Rows, insert(1, 1), "Sheet1!$A$2,Sheet1!#REF!"},
        AreaListCase{"$A$1,Other!$A$1", Rows, insert(1, 1), nullptr},     // unqualified: no sheet of its own
        AreaListCase{"Sheet1!$A$1,Sheet1!$A$1+1", Rows, insert(1, 1), nullptr},  // no list of areas
        AreaListCase{"Sheet1!$A$1048576,Sheet1!$1:$2", Rows, insert(1, 1), "Sheet1!#REF!,Sheet1!$2:$3"},
        AreaListCase{"Sheet1!$A$0", Rows, insert(1, 1), nullptr}, AreaListCase{"Sheet1!$XFE$1", Cols, insert(1, 1), nullptr}));

TEST(AreaLists, FollowMoves) {
    const CellRect d1e2{1, 4, 2, 5};
    EXPECT_EQ(rewrite_area_list_for_move("Sheet1!$A$1:$B$2,Sheet1!$D$1:$E$2", "sheet1", d1e2, 0, 3),
              "Sheet1!$A$1:$B$2,Sheet1!$G$1:$H$2");
    // One corner inside stays; one under the destination reads #REF!; whole rows stay.
    EXPECT_EQ(rewrite_area_list_for_move("Sheet1!$D$1:$E$6,Sheet1!$H$2,Sheet1!$1:$2", "sheet1", d1e2, 0, 3),
              "Sheet1!$D$1:$E$6,Sheet1!#REF!,Sheet1!$1:$2");
    // A moved end the move runs along, the moved cells spanning the area across, carries its corner along.
    EXPECT_EQ(rewrite_area_list_for_move("Sheet1!$D$1:$E$6,Sheet1!$D$2:$D$6", "sheet1", CellRect{6, 4, 6, 5}, 2, 0),
              "Sheet1!$D$1:$E$8,Sheet1!$D$2:$D$8");
    EXPECT_EQ(rewrite_area_list_for_move("Other!$D$1,Sheet1!$A$1", "sheet1", d1e2, 0, 3), std::nullopt);
}

TEST(DefinedNames, EachReferenceIsRenamedOnceFromItsSourceName) {
    // A was renamed to B, and C then took the name A: neither reference may pass through the other rename.
    const std::map<std::string, std::string> renames{{"a", "B"}, {"c", "A"}};
    const DefinedNameRewrite got = rewrite_defined_name_for_renames("A!$A$1+C!$A$1", renames);
    EXPECT_EQ(got.kind, K::Rewritten);
    EXPECT_EQ(got.text, "B!$A$1+A!$A$1");
    EXPECT_EQ(rewrite_defined_name_for_renames("A!$A$1", {}).kind, K::Unchanged);
}

TEST(DefinedNames, ADeletedSheetsReferencesReadRefError) {
    const DefinedNameRewrite got = rewrite_defined_name_for_renames("Gone!$B$2+Gone!#REF!+Kept!#REF!", {}, {"gone"});
    EXPECT_EQ(got.kind, K::Rewritten);
    EXPECT_EQ(got.text, "#REF!$B$2+#REF!+Kept!#REF!");
}

TEST(TextEdits, AppliedInStartOrderOverCharacters) {
    EXPECT_EQ(apply_text_edits("\u00e9bcd", {{3, 4, "Z"}, {0, 1, "xy"}}), "xybcZ");
    EXPECT_EQ(apply_text_edits("abc", {}), "abc");
    EXPECT_EQ(restore_formula_sign("  ==A1", "A2"), "=A2");
    EXPECT_EQ(restore_formula_sign("A1", "A2"), "A2");
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

// The spans and corners of every reference, as text, for comparing the two parser entries.
std::string refs_text(const std::vector<FormulaRef>& refs) {
    std::string out;
    for (const FormulaRef& ref : refs) {
        std::visit(
            [&](const auto& r) {
                out += r.sheet ? r.sheet->text + "!" : std::string();
                out += std::to_string(r.span.start) + "-" + std::to_string(r.span.end) + ";";
            },
            ref);
    }
    return out;
}

TEST(ReferenceScan, MatchesTheFullParseInReferencesAndFailures) {
    for (const char* text : {"=A1*2+SUM(A1:C1)-$C$1", "-(A1)+'My Sheet'!B2:C3*-Sheet2!$D$4", "IF(A1>0,\"x\",B1:B2)",
                             "LOG10(A2)+TRUE", "\"\u00e9\"&A1", "SUM(", "A1+", "#REF!+1", "1+2"}) {
        std::string full;
        std::string scan;
        try {
            full = refs_text(parse_formula_with_refs(text).refs);
        } catch (const Failure& failure) {
            full = "failure: " + failure.message;
        }
        try {
            scan = refs_text(parse_formula_refs(text));
        } catch (const Failure& failure) {
            scan = "failure: " + failure.message;
        }
        EXPECT_EQ(scan, full) << text;
    }
}

}  // namespace
}  // namespace vantrel
