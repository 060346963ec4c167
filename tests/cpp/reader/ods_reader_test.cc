// Tests of the OpenDocument reader: positions under repeats and spans, value types, cell text, budgets.
// content.xml texts are written in each test; packages only where the entry lookup matters.
#include "reader/ods_reader.h"

#include <gtest/gtest.h>

#include "failure_text.h"
#include "zip_fixture.h"

namespace vantrel {
namespace {

// Wraps the test's tables in a document-content root that declares the office, table and text
// prefixes, so each test writes only table elements.
std::string content(const std::string& tables) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>)"
           R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
           R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
           R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:spreadsheet>)" +
           tables + "</office:spreadsheet></office:body></office:document-content>";
}

// Gives nullopt where no cell is stored, so a test can tell an absent cell from one holding Empty.
std::optional<Value> at(const LoadedSheet& sheet, std::uint32_t row, std::uint32_t col) {
    const auto it = sheet.cells.find(CellPos{row, col});
    if (it == sheet.cells.end()) return std::nullopt;
    return it->second.value;
}

TEST(OdsReader, NamesAndValueTypes) {
    // The string cell repeats over columns 2 to 4, so every later cell sits two columns on: the
    // void cell lands in column 15.
    const auto sheets = parse_ods_content_xml(content(
        R"(<table:table table:name="Sales"><table:table-row>)"
        R"(<table:table-cell office:value-type="float" office:value="5"><text:p>5</text:p></table:table-cell>)"
        R"(<table:table-cell office:value-type="string" table:number-columns-repeated="3"><text:p>x</text:p></table:table-cell>)"
        R"(<table:table-cell office:value-type="boolean" office:boolean-value="true"/>)"
        R"(<table:table-cell office:value-type="percentage" office:value="0.5"/>)"
        R"(<table:table-cell office:value-type="currency" office:value="1e3"/>)"
        R"(<table:table-cell office:value-type="float" office:value="2.5"/>)"
        R"(<table:table-cell office:value-type="float" office:value="n/a"/>)"
        R"(<table:table-cell office:value-type="string"/>)"
        R"(<table:table-cell office:value-type="date" office:date-value="2024-01-31"/>)"
        R"(<table:table-cell office:value-type="date" office:date-value="2024-01-31T18:00:00"/>)"
        R"(<table:table-cell office:value-type="time" office:time-value="PT12H00M00S"/>)"
        R"(<table:table-cell office:value-type="time" office:time-value="-PT06H"/>)"
        R"(<table:table-cell office:value-type="void"/>)"
        R"(</table:table-row></table:table><table:table><table:table-row><table:table-cell/></table:table-row></table:table>)"));
    ASSERT_EQ(sheets.size(), 2u);
    const LoadedSheet& s = sheets[0];
    EXPECT_EQ(s.name, "Sales");
    EXPECT_EQ(at(s, 1, 1), Value(5));
    EXPECT_EQ(at(s, 1, 2), Value("x"));
    EXPECT_EQ(at(s, 1, 3), Value("x"));
    EXPECT_EQ(at(s, 1, 4), Value("x"));
    EXPECT_EQ(at(s, 1, 5), Value(true));
    EXPECT_EQ(at(s, 1, 6), Value(0.5));
    // The currency text 1e3 is whole, so it comes back as Integer 1000.
    EXPECT_EQ(at(s, 1, 7), Value(1000));
    EXPECT_EQ(at(s, 1, 8), Value(2.5));
    // A float cell whose value does not parse stores no cell at all.
    EXPECT_EQ(at(s, 1, 9), std::nullopt);
    EXPECT_EQ(at(s, 1, 10), Value(""));  // a text cell without text holds ""
    EXPECT_EQ(at(s, 1, 11), Value(Date{45322}));
    // A date with a time of day gives a plain day-number double, not a Date.
    EXPECT_EQ(at(s, 1, 12), Value(45322.75));
    EXPECT_EQ(at(s, 1, 13), Value(0.5));
    EXPECT_EQ(at(s, 1, 14), Value(-0.25));
    // Fifteen positions, less the unparsable float in column 9 and the void cell in column 15,
    // leave 13 stored cells.
    EXPECT_EQ(s.cells.size(), 13u);
    // The unnamed second table is called sheet1, and its one empty cell stores nothing.
    EXPECT_EQ(sheets[1].name, "sheet1");
    EXPECT_TRUE(sheets[1].cells.empty());
}

TEST(OdsReader, RepeatedRowsHoldTheirValuesAndMoveLaterRows) {
    // Four repeated rows of two repeated cells give 8 cells, the next row is row 5, and the
    // 1048570 empty repeated rows after it end one row short of the grid limit.
    const auto sheets = parse_ods_content_xml(content(
        R"(<table:table table:name="T"><table:table-row table:number-rows-repeated="4">)"
        R"(<table:table-cell office:value-type="float" office:value="1" table:number-columns-repeated="2"/>)"
        R"(</table:table-row><table:table-row><table:table-cell office:value-type="float" office:value="2"/>)"
        R"(</table:table-row><table:table-row table:number-rows-repeated="1048570">)"
        R"(<table:table-cell table:number-columns-repeated="16384"/></table:table-row></table:table>)"));
    const LoadedSheet& s = sheets.at(0);
    for (std::uint32_t r = 1; r <= 4; ++r) {
        EXPECT_EQ(at(s, r, 1), Value(1));
        EXPECT_EQ(at(s, r, 2), Value(1));
    }
    EXPECT_EQ(at(s, 5, 1), Value(2));
    // The 8 repeated cells plus the one in row 5; empty cells, however many, store nothing.
    EXPECT_EQ(s.cells.size(), 9u);
}

TEST(OdsReader, RepeatsAreClippedToTheGrid) {
    // After 1048575 empty rows the five repeated rows start on the last grid row, and after 16383
    // empty cells the nine booleans start in the last column, so only one of the 45 boolean
    // positions is on the grid.
    const auto sheets = parse_ods_content_xml(content(
        R"(<table:table table:name="T"><table:table-row table:number-rows-repeated="1048575"/>)"
        R"(<table:table-row table:number-rows-repeated="5"><table:table-cell table:number-columns-repeated="16383"/>)"
        R"(<table:table-cell office:value-type="boolean" office:boolean-value="false" table:number-columns-repeated="9"/>)"
        R"(</table:table-row></table:table>)"));
    const LoadedSheet& s = sheets.at(0);
    EXPECT_EQ(s.cells.size(), 1u);
    EXPECT_EQ(at(s, 1048576, 16384), Value(false));
}

TEST(OdsReader, TooManyMaterialisedCellsFailNamingTheSheet) {
    // 1048576 rows times 16384 columns is far past the 50000000 limit, and the message names the
    // table.
    const std::string tables =
        R"(<table:table table:name="Bomb"><table:table-row table:number-rows-repeated="1048576">)"
        R"(<table:table-cell office:value-type="float" office:value="1" table:number-columns-repeated="16384"/>)"
        R"(</table:table-row></table:table>)";
    EXPECT_EQ(failure_text([&] { parse_ods_content_xml(content(tables)); }),
              "workbook expands to more than 50000000 cells: Bomb");
}

TEST(OdsReader, RepeatedTextIsBoundedBeforeItIsStored) {
    // 16,384,000 positions stay under the cell limit, but each would hold its own copy of 64 KiB of text.
    const std::string text(65536, 'x');
    const std::string tables =
        R"(<table:table table:name="T"><table:table-row table:number-rows-repeated="1000">)"
        R"(<table:table-cell office:value-type="string" table:number-columns-repeated="16384"><text:p>)" +
        text + "</text:p></table:table-cell></table:table-row></table:table>";
    // 1000 rows times 16384 columns is 16,384,000 positions; at 65536 bytes each that is
    // 1,073,741,824,000 bytes, the figure the message reports against the default limit.
    EXPECT_EQ(failure_text([&] { parse_ods_content_xml(content(tables)); }),
              "cell text expands beyond the maximum size (1073741824000 bytes; maximum is 1073741824)");
}

TEST(OdsReader, SpansAndCoveredCells) {
    // Row 1 is an empty row, so the spanning cell sits at row 2, column 2; the covered cell takes
    // column 3, which puts the value 8 in column 4.
    const auto sheets = parse_ods_content_xml(content(
        R"(<table:table table:name="M"><table:table-row/><table:table-row><table:table-cell/>)"
        R"(<table:table-cell table:number-columns-spanned="2" table:number-rows-spanned="3" office:value-type="float" office:value="7"/>)"
        R"(<table:covered-table-cell/><table:table-cell office:value-type="float" office:value="8"/>)"
        R"(</table:table-row></table:table>)"));
    const LoadedSheet& s = sheets.at(0);
    // Two columns and three rows from row 2, column 2 give the rectangle from row 2, column 2 to
    // row 4, column 3.
    EXPECT_EQ(s.merges, (std::vector<CellRect>{{2, 2, 4, 3}}));
    EXPECT_EQ(at(s, 2, 2), Value(7));
    EXPECT_EQ(at(s, 2, 4), Value(8));
}

TEST(OdsReader, CellText) {
    const auto sheets = parse_ods_content_xml(content(
        R"(<table:table table:name="T"><table:table-row>)"
        R"(<table:table-cell office:value-type="string"><text:p>ab</text:p><text:p>cd</text:p></table:table-cell>)"
        R"(<table:table-cell office:value-type="string"><text:p>a<text:s/>b<text:s text:c="3"/>c<text:tab/>d)"
        R"(<text:line-break/>e <text:span>f</text:span></text:p></table:table-cell>)"
        R"(<table:table-cell office:value-type="string"><office:annotation><text:p>a comment</text:p></office:annotation>)"
        R"(<text:p>shown</text:p></table:table-cell>)"
        R"(<table:table-cell office:value-type="string"><text:p/></table:table-cell>)"
        R"(</table:table-row></table:table>)"));
    const LoadedSheet& s = sheets.at(0);
    // Separate paragraphs are joined by a newline.
    EXPECT_EQ(at(s, 1, 1), Value("ab\ncd"));
    // A bare space element adds one space, c="3" adds three, a tab element a tab, a line break a
    // newline, and a span's text is kept.
    EXPECT_EQ(at(s, 1, 2), Value("a b   c\td\ne f"));
    // Text inside an annotation is left out of the cell value.
    EXPECT_EQ(at(s, 1, 3), Value("shown"));
    EXPECT_EQ(at(s, 1, 4), Value(""));
}

TEST(OdsReader, SpaceRunsHaveADocumentBudget) {
    std::string cells;
    // Seventy runs of 4,000,000,000 spaces ask for 280,000,000,000 bytes in one cell.
    for (int i = 0; i < 70; ++i) cells += R"(<text:s text:c="4000000000"/>)";
    const std::string tables = R"(<table:table table:name="T"><table:table-row>)"
                               R"(<table:table-cell office:value-type="string"><text:p>)" +
                               cells + "</text:p></table:table-cell></table:table-row></table:table>";
    // rfind at position 0 only checks that the message starts with this text.
    EXPECT_EQ(failure_text([&] { parse_ods_content_xml(content(tables)); })
                  .rfind("ODS text expands beyond the maximum size", 0),
              0u);
}

TEST(OdsPackage, ContentPartAndDuplicateNames) {
    // An archive without content.xml fails with the archive's not-found text after the entry name.
    const testing_zip::TempFile missing(".ods", testing_zip::libzip_archive({{"mimetype", "x"}}));
    EXPECT_EQ(failure_text([&] { load_ods_package(open_zip_archive(missing.path)); }),
              "content.xml: specified file not found in archive");
    const testing_zip::TempFile dup(
        ".ods", testing_zip::libzip_archive(
                    {{"content.xml", content(R"(<table:table table:name="A"/><table:table table:name="a"/>)")}}));
    EXPECT_EQ(failure_text([&] { load_ods_package(open_zip_archive(dup.path)); }), "duplicate sheet name: 'a'");
    const testing_zip::TempFile good(
        ".ods", testing_zip::libzip_archive({{"content.xml", content(R"(<table:table table:name="Only"/>)")}}));
    const auto sheets = load_ods_package(open_zip_archive(good.path));
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0].name, "Only");
}

}  // namespace
}  // namespace vantrel
