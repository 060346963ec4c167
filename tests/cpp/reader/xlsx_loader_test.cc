// Tests of the .xlsx loader over small packages written in the tests: parts found by relationship, optional
// and required parts, failures that name the part, and the records each sheet gets.
#include "reader/xlsx_loader.h"

#include <gtest/gtest.h>

#include "failure_text.h"
#include "zip_fixture.h"

namespace vantrel {
namespace {

using testing_zip::Entries;
using testing_zip::TempFile;
using testing_zip::worksheet_xml;
using testing_zip::xlsx_entries;

std::vector<LoadedSheet> load(const Entries& entries) {
    // The TempFile lives until load returns, so the archive opened from its path stays on disk
    // while it is read.
    const TempFile file(".xlsx", testing_zip::libzip_archive(entries));
    return load_xlsx_package(open_zip_archive(file.path));
}

std::string load_failure(const Entries& entries) {
    // The result is the text of the failure thrown while loading, or "<no failure>" when loading
    // succeeds.
    return failure_text([&] { load(entries); });
}

// Index 0 is "alpha" and index 1 is "beta".
const std::string kSharedStrings = R"(<sst><si><t>alpha</t></si><si><t>beta</t></si></sst>)";
// xf 0 maps to id 0 (no code), 1 to built-in 14, 2 to custom 164 ("0.000"), and 3 to 3.
const std::string kStyles =
    R"(<styleSheet><numFmts><numFmt numFmtId="164" formatCode="0.000"/></numFmts>)"
    R"(<cellXfs><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="3"/></cellXfs></styleSheet>)";

TEST(XlsxLoader, SheetsWithEveryRecord) {
    Entries entries = xlsx_entries(
        {{"Data", worksheet_xml(R"(<row r="1" customHeight="1" ht="20"><c r="A1" t="s"><v>1</v></c>)"
                                R"(<c r="B1" s="1"><v>45322</v></c><c r="C1" s="2"><v>1.5</v></c>)"
                                R"(<c r="D1" s="0"><f>B1+1</f><v>45323</v></c></row>)",
                                R"(<mergeCells><mergeCell ref="A2:B3"/></mergeCells>)")},
         {"Other", worksheet_xml(R"(<row r="1" hidden="1"><c r="A1" t="b"><v>1</v></c></row>)")}},
        {{"xl/sharedStrings.xml", kSharedStrings}, {"xl/styles.xml", kStyles}});
    // Mark the second sheet hidden.
    for (auto& [name, text] : entries) {
        // 11 is the length of sheetId="2", so that text is replaced by itself plus the state
        // attribute.
        if (name == "xl/workbook.xml") text.replace(text.find("sheetId=\"2\""), 11, "sheetId=\"2\" state=\"hidden\"");
    }
    const auto sheets = load(entries);
    ASSERT_EQ(sheets.size(), 2u);
    const LoadedSheet& data = sheets[0];
    EXPECT_EQ(data.name, "Data");
    EXPECT_EQ(data.sheet_id, "1");
    EXPECT_EQ(data.relationship_id, "rId1");
    EXPECT_EQ(data.part_path, "xl/worksheets/sheet1.xml");
    EXPECT_EQ(data.state, std::nullopt);
    // The shared-string index 1 resolves to "beta".
    EXPECT_EQ(data.cells.at(CellPos{1, 1}).value, Value("beta"));
    EXPECT_EQ(data.cells.at(CellPos{1, 2}).value, Value(45322));
    EXPECT_EQ(data.cells.at(CellPos{1, 4}).formula(), "B1+1");
    // B1, C1 and D1 carry s; A1 does not.
    EXPECT_EQ(data.cell_styles.size(), 3u);
    // D1's s="0" maps to format id 0, which has no code, so only B1 and C1 get one.
    EXPECT_EQ(data.cell_num_fmt_codes.size(), 2u);
    EXPECT_EQ(data.cell_num_fmt_codes.at(CellPos{1, 2}), "m/d/yyyy");
    EXPECT_EQ(data.cell_num_fmt_codes.at(CellPos{1, 3}), "0.000");
    // ht is recorded because customHeight is set.
    EXPECT_EQ(data.row_heights.at(1), 20.0);
    EXPECT_EQ(data.merges, (std::vector<CellRect>{{2, 1, 3, 2}}));
    EXPECT_EQ(sheets[1].name, "Other");
    EXPECT_EQ(sheets[1].state, "hidden");
    EXPECT_EQ(sheets[1].hidden_rows, (std::vector<IndexSpan>{{1, 1}}));
    EXPECT_EQ(sheets[1].cells.at(CellPos{1, 1}).value, Value(true));
}

TEST(XlsxLoader, SharedStringsAndStylesAreOptional) {
    // No sharedStrings or styles part exists in this package.
    const auto sheets = load(xlsx_entries({{"S", worksheet_xml(R"(<row r="1"><c r="A1" t="s" s="1"><v>0</v></c>)"
                                                               R"(<c r="B1"><v>2</v></c></row>)")}}));
    ASSERT_EQ(sheets.size(), 1u);
    // Without a shared-string table, the index 0 resolves to nothing and no cell is stored.
    EXPECT_FALSE(sheets[0].cells.contains(CellPos{1, 1}));
    EXPECT_EQ(sheets[0].cells.at(CellPos{1, 2}).value, Value(2));
    // The style index is kept even with no styles part, but no format code can be derived from it.
    EXPECT_EQ(sheets[0].cell_styles.at(CellPos{1, 1}), 1u);
    EXPECT_TRUE(sheets[0].cell_num_fmt_codes.empty());
}

TEST(XlsxLoader, WorksheetTargetsAndSkippedSheets) {
    const std::string sheet = worksheet_xml(R"(<row r="1"><c r="A1"><v>1</v></c></row>)");
    // rId9 has no relationship and the target of rId3 does not exist, so both sheets are skipped
    // without a failure.
    const Entries entries{
        {"xl/workbook.xml",
         R"(<workbook><sheets><sheet name="Abs" sheetId="1" r:id="rId1"/><sheet name="NoRel" sheetId="2" r:id="rId9"/>)"
         R"(<sheet name="Gone" sheetId="3" r:id="rId3"/><sheet name="Up" sheetId="4" r:id="rId4"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         R"(<Relationships><Relationship Id="rId1" Type="x/worksheet" Target="/xl/worksheets/sheet1.xml"/>)"
         R"(<Relationship Id="rId3" Type="x/worksheet" Target="worksheets/missing.xml"/>)"
         R"(<Relationship Id="rId4" Type="x/worksheet" Target="../xl/./worksheets/sheet2.xml"/></Relationships>)"},
        {"xl/worksheets/sheet1.xml", sheet},
        {"xl/worksheets/sheet2.xml", sheet}};
    const auto sheets = load(entries);
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_EQ(sheets[0].name, "Abs");
    // The leading "/" of an absolute target is dropped.
    EXPECT_EQ(sheets[0].part_path, "xl/worksheets/sheet1.xml");
    EXPECT_EQ(sheets[1].name, "Up");
    // "../xl/./worksheets/sheet2.xml" resolves against xl/ to the normalized part path.
    EXPECT_EQ(sheets[1].part_path, "xl/worksheets/sheet2.xml");
}

TEST(XlsxLoader, RequiredParts) {
    // The workbook part and its relationships part are both required, and the failure names the
    // missing one.
    EXPECT_EQ(load_failure({{"xl/_rels/workbook.xml.rels", "<Relationships/>"}}),
              "xl/workbook.xml: specified file not found in archive");
    EXPECT_EQ(load_failure({{"xl/workbook.xml", "<workbook/>"}}),
              "xl/_rels/workbook.xml.rels: specified file not found in archive");
    // With both present but listing nothing, the load yields no sheets.
    EXPECT_TRUE(load({{"xl/workbook.xml", "<workbook/>"}, {"xl/_rels/workbook.xml.rels", "<Relationships/>"}}).empty());
}

TEST(XlsxLoader, PartsThatExistButCannotBeReadFailNamingThePart) {
    const std::string sheet = worksheet_xml(R"(<row r="1"><c r="A1"><v>1</v></c></row>)");
    // A part that exists but is not valid UTF-8 fails with its path before the message.
    EXPECT_EQ(load_failure(xlsx_entries({{"S", sheet}}, {{"xl/sharedStrings.xml", "<sst>\xFF</sst>"}})),
              "xl/sharedStrings.xml: stream did not contain valid UTF-8");
    EXPECT_EQ(load_failure(xlsx_entries({{"S", sheet}}, {{"xl/styles.xml", "\xC3"}})),
              "xl/styles.xml: stream did not contain valid UTF-8");
    EXPECT_EQ(load_failure(xlsx_entries({{"S", "<worksheet>\xFE</worksheet>"}})),
              "xl/worksheets/sheet1.xml: stream did not contain valid UTF-8");
    EXPECT_EQ(load_failure({{"xl/workbook.xml", "\xFF"}, {"xl/_rels/workbook.xml.rels", "<Relationships/>"}}),
              "xl/workbook.xml: stream did not contain valid UTF-8");
}

TEST(XlsxLoader, ArchiveLimitsComeFirst) {
    std::vector<testing_zip::CraftedEntry> crafted;
    for (auto& [name, text] : xlsx_entries({{"S", worksheet_xml("")}})) crafted.push_back({name, text});
    // This entry declares 300,000,000 bytes, which is over the 268,435,456-byte limit.
    crafted.push_back({"xl/media/huge.bin", "", false, 300'000'000u, 0u});
    const TempFile file(".xlsx", testing_zip::crafted_archive(crafted));
    // The size check on the archive fails before any part's content matters.
    EXPECT_EQ(failure_text([&] { load_xlsx_package(open_zip_archive(file.path)); }),
              "ZIP entry is too large: xl/media/huge.bin (300000000 bytes; maximum is 268435456)");
}

TEST(XlsxLoader, NamesEqualApartFromCaseAreRefused) {
    const std::string sheet = worksheet_xml("");
    // Names are compared without regard to case, and the failure quotes the later name.
    EXPECT_EQ(load_failure(xlsx_entries({{"Data", sheet}, {"Other", sheet}, {"DATA", sheet}})),
              "duplicate sheet name: 'DATA'");
    // ß does not match SS, so these two names are accepted.
    EXPECT_EQ(load_failure(xlsx_entries({{"Straße", sheet}, {"STRASSE", sheet}})), "<no failure>");
    // Ä and ä match, so non-ASCII letters are folded as well.
    EXPECT_EQ(load_failure(xlsx_entries({{"Ärger", sheet}, {"äRGER", sheet}})), "duplicate sheet name: 'äRGER'");
}

}  // namespace
}  // namespace vantrel
