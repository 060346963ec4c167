// Tests of the load dispatcher and of shared-formula expansion: the extension test, and dependents that
// get their master's formula moved to their place or keep only their cached value.
#include "reader/load.h"
#include "reader/shared_formulas.h"

#include <gtest/gtest.h>

#include "failure_text.h"
#include "zip_fixture.h"

namespace vantrel {
namespace {

using testing_zip::TempFile;
using testing_zip::worksheet_xml;
using testing_zip::xlsx_entries;

std::string xlsx_bytes(const std::string& sheet_data) {
    return testing_zip::libzip_archive(xlsx_entries({{"S", worksheet_xml(sheet_data)}}));
}

TEST(LoadWorkbookFile, ExtensionPicksTheReader) {
    for (const char* path : {"book.xls", "book.csv", "x", ".xlsx.bak", "/no/such/dir/book.txt"}) {
        EXPECT_EQ(failure_text([&] { load_workbook_file(path); }), std::string("unsupported file format: ") + path);
    }
    const std::string xlsx = xlsx_bytes(R"(<row r="1"><c r="A1"><v>7</v></c></row>)");
    for (const char* suffix : {".xlsx", ".XLSX", ".xlsm", ".XlSm"}) {
        const TempFile file(suffix, xlsx);
        const auto sheets = load_workbook_file(file.path);
        ASSERT_EQ(sheets.size(), 1u) << suffix;
        EXPECT_EQ(sheets[0].cells.at(CellPos{1, 1}).value, Value(7));
    }
    const std::string content = R"(<office:document-content><office:body><office:spreadsheet>)"
                                R"(<table:table table:name="Sales"><table:table-row><table:table-cell )"
                                R"(office:value-type="float" office:value="5"/></table:table-row></table:table>)"
                                R"(</office:spreadsheet></office:body></office:document-content>)";
    const TempFile ods(".ODS", testing_zip::libzip_archive({{"content.xml", content}}));
    const auto sheets = load_workbook_file(ods.path);
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0].name, "Sales");
    // The OpenDocument path goes through the archive limits too, and an xlsx path to a missing file fails
    // with the operating system's text.
    const TempFile text(".ods", "not an archive");
    EXPECT_EQ(failure_text([&] { load_workbook_file(text.path); }).rfind("invalid Zip archive: ", 0), 0u);
    EXPECT_EQ(failure_text([] { load_workbook_file("/no/such/dir/book.xlsx"); }), "No such file or directory");
}

std::string formula_at(const LoadedSheet& sheet, std::uint32_t row, std::uint32_t col) {
    const auto found = sheet.cells.find(CellPos{row, col});
    if (found == sheet.cells.end()) return "<no cell>";
    return found->second.has_formula() ? std::string(found->second.formula()) : "<no formula>";
}

LoadedSheet load_sheet(const std::string& sheet_data) {
    const TempFile file(".xlsx", xlsx_bytes(sheet_data));
    auto sheets = load_workbook_file(file.path);
    EXPECT_EQ(sheets.size(), 1u);
    return std::move(sheets.front());
}

TEST(SharedFormulas, EveryExpandedFormulaIsChargedToTheBudget) {
    LoadedSheet sheet;
    sheet.shared_formulas.push_back(SharedFormula{0, CellPos{1, 1}, "B1+1", std::nullopt, {{2, 1}, {3, 1}, {4, 1}}});
    CellTextBudget budget{.limit = 10};
    EXPECT_EQ(failure_text([&] { expand_shared_formulas(sheet, budget); }),
              "cell text expands beyond the maximum size (12 bytes; maximum is 10)");
    EXPECT_EQ(formula_at(sheet, 3, 1), "B3+1");
}

TEST(SharedFormulas, DependentsGetTheMasterMovedToTheirPlace) {
    const LoadedSheet sheet = load_sheet(
        R"(<row r="2"><c r="B2"><f t="shared" ref="B2:C4" si="0">A2*$A$1+SUM(A$1:A2)</f><v>1</v></c>)"
        R"(<c r="C2"><f t="shared" si="0"/><v>2</v></c></row>)"
        R"(<row r="3"><c r="B3"><f t="shared" si="0"/><v>3</v></c></row>)"
        R"(<row r="4"><c r="B4"><f t="shared" si="0"/></c><c r="D4"><f t="shared" si="7"/><v>9</v></c></row>)");
    EXPECT_EQ(formula_at(sheet, 2, 2), "A2*$A$1+SUM(A$1:A2)");
    EXPECT_EQ(formula_at(sheet, 2, 3), "B2*$A$1+SUM(B$1:B2)");
    EXPECT_EQ(formula_at(sheet, 3, 2), "A3*$A$1+SUM(A$1:A3)");
    // A dependent without a cached value gets its formula and an Empty value.
    EXPECT_EQ(formula_at(sheet, 4, 2), "A4*$A$1+SUM(A$1:A4)");
    EXPECT_TRUE(sheet.cells.at(CellPos{4, 2}).value.is_empty());
    // Cached values stay.
    EXPECT_EQ(sheet.cells.at(CellPos{3, 2}).value, Value(3));
    // A group without a master leaves its cells as cached.
    EXPECT_EQ(formula_at(sheet, 4, 4), "<no formula>");
    EXPECT_EQ(sheet.cells.at(CellPos{4, 4}).value, Value(9));
}

TEST(SharedFormulas, UnreadableMastersMoveByTheirSpellingAndMovesOffTheGridReadRef) {
    const LoadedSheet sheet = load_sheet(
        R"(<row r="1"><c r="A1"><f t="shared" ref="A1:B2" si="0">SUM(B:B)^C1</f><v>1</v></c>)"
        R"(<c r="B1"><f t="shared" si="1"/><v>5</v></c></row>)"
        R"(<row r="2"><c r="A2"><f t="shared" si="0"/><v>2</v></c>)"
        R"(<c r="B2"><f t="shared" ref="B1:B2" si="1">B1+1</f><v>6</v></c></row>)");
    EXPECT_EQ(formula_at(sheet, 1, 1), "SUM(B:B)^C1");
    EXPECT_EQ(formula_at(sheet, 2, 1), "SUM(B:B)^C2");
    EXPECT_EQ(sheet.cells.at(CellPos{2, 1}).value, Value(2));
    // B1 lies above its master B2: B1+1 moved up one row reads B0, off the grid, and the value stays.
    EXPECT_EQ(formula_at(sheet, 1, 2), "#REF!+1");
    EXPECT_EQ(sheet.cells.at(CellPos{1, 2}).value, Value(5));
}

TEST(SharedFormulas, ACellWithItsOwnTextKeepsIt) {
    const LoadedSheet sheet = load_sheet(
        R"(<row r="1"><c r="A1"><f t="shared" ref="A1:A3" si="0">B1</f></c></row>)"
        R"(<row r="2"><c r="A2"><f t="shared" si="0">C9</f></c></row>)"
        R"(<row r="3"><c r="A3"><f t="shared" si="0"/></c></row>)");
    EXPECT_EQ(formula_at(sheet, 2, 1), "C9");
    EXPECT_EQ(formula_at(sheet, 3, 1), "B3");
}

}  // namespace
}  // namespace vantrel
