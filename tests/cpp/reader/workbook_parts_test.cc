// Tests of the workbook-level part readers: sheet list, shared strings and number formats.
// Each case is one small part text and the structure it must yield.
#include "reader/workbook_parts.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(WorkbookSheets, Entries) {
    // Only sheet elements that are direct children of the root's sheets and unprefixed or in the
    // spreadsheetml main namespace count, and a sheet lacking either a name or an r:id is dropped;
    // here "NoId" and the nameless rId9 are skipped, the o:sheet, the nested and the extLst sheets
    // are ignored, and the duplicate name "A & B" is kept twice.
    const auto entries = parse_workbook_sheets_xml(
        R"(<workbook xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:o="urn:other">)"
        R"(<sheets><sheet name="A &amp; B" sheetId="7" state="hidden" r:id="rId3"/>)"
        R"(<sheet name="NoId" sheetId="2"/><sheet r:id="rId9"/><x:sheet name="A &amp; B" r:id="rId4"/>)"
        R"(<o:sheet name="Other" r:id="rId5"/><extra><sheet name="Nested" r:id="rId6"/></extra></sheets>)"
        R"(<extLst><ext><sheets><sheet name="Ext" r:id="rId7"/></sheets></ext></extLst></workbook>)");
    // Another namespace's sheet, or one anywhere but in the root's sheets, lists no sheet.
    ASSERT_EQ(entries.size(), 2u);
    // Entities in the name are decoded, and sheetId and state are kept as the raw attribute text.
    EXPECT_EQ(entries[0], (SheetEntry{"A & B", "rId3", "7", "hidden"}));
    // Absent sheetId and state attributes read as nullopt, not as empty strings.
    EXPECT_EQ(entries[1], (SheetEntry{"A & B", "rId4", std::nullopt, std::nullopt}));
}

// Each si yields one entry, so indices stay aligned with the cells that refer to them: runs are
// concatenated without their rPr, an empty si gives "", and the rPh phonetic text and phoneticPr
// are left out.
TEST(SharedStrings, RunsPhoneticsAndEscapes) {
    const auto strings = parse_shared_strings_xml(
        R"(<sst uniqueCount="6"><si><r><t>ab</t></r><r><rPr/><t>cd</t></r></si><si/>)"
        R"(<si><t xml:space="preserve">  </t></si>)"
        R"(<si><t>東京</t><rPh sb="0" eb="2"><t>トウキョウ</t></rPh><phoneticPr fontId="1"/></si>)"
        R"(<si><t>line_x000D__x000A_next _x005F_x0041_</t></si><si><t>a &lt; b</t></si></sst>)");
    // Each _xHHHH_ escape becomes its character, while _x005F_ yields a bare underscore, so the
    // _x0041_ after it stays literal text.
    EXPECT_EQ(strings, (std::vector<std::string>{"abcd", "", "  ", "東京", "line\r\nnext _x0041_", "a < b"}));
}

// Only cellXfs entries are listed, and the cellStyleXfs one is not; each xf keeps its slot, so a
// cell's s attribute indexes the vector directly.
TEST(Styles, CellFormatsAndCustomCodes) {
    const auto formats = parse_styles_number_formats(
        R"(<styleSheet><numFmts><numFmt numFmtId="164" formatCode="yyyy-mm-dd"/><numFmt numFmtId="x" formatCode="q"/>)"
        R"(<numFmt numFmtId="165"/></numFmts><cellStyleXfs><xf numFmtId="3"/></cellStyleXfs>)"
        R"(<cellXfs count="4"><xf numFmtId="0"/><xf/><xf numFmtId="14"><alignment/></xf><xf numFmtId="-1"/>)"
        R"(</cellXfs></styleSheet>)");
    // A missing numFmtId and the unparseable -1 both give nullopt in their slot rather than
    // removing it.
    EXPECT_EQ(formats.xf_num_fmt_ids,
              (std::vector<std::optional<std::uint32_t>>{0u, std::nullopt, 14u, std::nullopt}));
    // A numFmt whose id is not a number ("x") or that has no formatCode (165) is dropped, leaving
    // only 164.
    ASSERT_EQ(formats.custom_formats.size(), 1u);
    EXPECT_EQ(formats.custom_formats.at(164), "yyyy-mm-dd");
}

// Built-in codes are returned for the listed ids, and nullopt is returned for 0, 23, 36, 50 and
// for an unregistered 164.
TEST(NumberFormatCodes, BuiltinAndCustom) {
    HashMap<std::uint32_t, std::string> custom;
    EXPECT_EQ(resolve_number_format_code(14, custom), "m/d/yyyy");
    EXPECT_EQ(resolve_number_format_code(13, custom), "# ?\?/??");
    EXPECT_EQ(resolve_number_format_code(37, custom), "#,##0 ;(#,##0)");
    EXPECT_EQ(resolve_number_format_code(44, custom), R"(_($* #,##0.00_);_($* (#,##0.00);_($* "-"??_);_(@_))");
    EXPECT_EQ(resolve_number_format_code(49, custom), "@");
    for (std::uint32_t id : {0u, 23u, 36u, 50u, 164u}) EXPECT_EQ(resolve_number_format_code(id, custom), std::nullopt);
    // An entry in the custom map takes precedence over the built-in code with the same id, as 14
    // shows.
    custom[14] = "dd/mm/yyyy";
    custom[164] = "0.000";
    EXPECT_EQ(resolve_number_format_code(14, custom), "dd/mm/yyyy");
    EXPECT_EQ(resolve_number_format_code(164, custom), "0.000");
}

}  // namespace
}  // namespace vantrel
