// Tests of the worksheet reader: every cell type, positions, formulas and shared-formula groups, rows,
// columns and merges, on worksheet fragments written out in each test.
#include "reader/worksheet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "failure_text.h"
#include "xml/xml_reader.h"

namespace vantrel {
namespace {

// The entry at index i spells i, so a t="s" cell with value 7 reads "seven", and 8 is one past the
// end of this 8-entry table.
const std::vector<std::string> kStrings{"zero", "one", "two", "three", "four", "five", "six", "seven"};

// The fragment stands inside sheetData, where rows and cells belong; other elements are read wherever they are.
std::string in_sheet_data(std::string_view fragment) {
    // Rows and cells are only read inside sheetData, so every fragment is wrapped there.
    return "<worksheet><sheetData>" + std::string(fragment) + "</sheetData></worksheet>";
}

// With the default empty xf table, no style index maps to a number format id.
WorksheetData read(std::string_view sheet_data, std::span<const std::string> strings = kStrings,
                   std::span<const std::optional<std::uint32_t>> xf = {}) {
    return parse_worksheet_xml(in_sheet_data(sheet_data), strings, xf);
}

// nullopt means no cell was stored at that position, which differs from a stored cell whose value
// is Empty (Value()).
std::optional<Value> value_at(const WorksheetData& data, std::uint32_t row, std::uint32_t col) {
    const auto it = data.cells.find(CellPos{row, col});
    if (it == data.cells.end()) return std::nullopt;
    return it->second.value;
}

// nullopt covers both a missing cell and a stored cell without formula text, such as a
// shared-formula dependent.
std::optional<std::string> formula_at(const WorksheetData& data, std::uint32_t row, std::uint32_t col) {
    const auto it = data.cells.find(CellPos{row, col});
    if (it == data.cells.end() || !it->second.has_formula()) return std::nullopt;
    return std::string(it->second.formula());
}

struct TypedCase {
    const char* cell;
    // nullopt requires that no cell be stored at A1.
    std::optional<Value> expected;
};

class CellTypes : public testing::TestWithParam<TypedCase> {};

// Each case is placed at A1 of row 1, and the cell text is printed on failure to show which case
// broke.
TEST_P(CellTypes, Value) {
    const WorksheetData data = read(std::string("<row r=\"1\">") + GetParam().cell + "</row>");
    EXPECT_EQ(value_at(data, 1, 1), GetParam().expected) << GetParam().cell;
}

// Notable expectations: an error code is matched case-sensitively ("#n/a" stays text);
// 9223372036854775808 clamps to the int64 maximum; a value with no number in it, an empty numeric
// v and an out-of-range shared index store no cell; " 42 " is trimmed unless xml:space="preserve"
// is set; a t="d" value at midnight with Z becomes Date{45322}, noon gives 45322.5, and a bare
// 18:00:00 gives 0.75 of a day.
INSTANTIATE_TEST_SUITE_P(
    Worksheet, CellTypes,
    testing::Values(
        TypedCase{R"(<c r="A1" t="b"><v>true</v></c>)", Value(false)},
        TypedCase{R"(<c r="A1" t="b"><v>1</v></c>)", Value(true)},
        TypedCase{R"(<c r="A1" t="e"><v>#N/A</v></c>)", Value(ErrorKind::NA)},
        TypedCase{R"(<c r="A1" t="e"><v>#n/a</v></c>)", Value("#n/a")},
        TypedCase{R"(<c r="A1"><v>3.0</v></c>)", Value(3)},
        TypedCase{R"(<c r="A1" t="n"><v>1E3</v></c>)", Value(1000)},
        TypedCase{R"(<c r="A1"><v>2.5</v></c>)", Value(2.5)},
        TypedCase{R"(<c r="A1"><v>1e20</v></c>)", Value(1e20)},
        TypedCase{R"(<c r="A1"><v>9223372036854775808</v></c>)", Value(std::int64_t{9223372036854775807})},
        TypedCase{R"(<c r="A1"><v>abc</v></c>)", std::nullopt},
        TypedCase{R"(<c r="A1"><v> 42 </v></c>)", Value(42)},
        TypedCase{R"(<c r="A1"><v xml:space="preserve"> 42 </v></c>)", std::nullopt},
        TypedCase{R"(<c r="A1" t="str"><v xml:space="preserve"> x </v></c>)", Value(" x ")},
        TypedCase{R"(<c r="A1" t="str"><v>a_x000A_b</v></c>)", Value("a\nb")},
        TypedCase{R"(<c r="A1" t="s"><v>7</v></c>)", Value("seven")},
        TypedCase{R"(<c r="A1" t="s"><v>8</v></c>)", std::nullopt},
        TypedCase{R"(<c r="A1" t="s"><v>x</v></c>)", std::nullopt},
        TypedCase{R"(<c r="A1" t="str"><v></v></c>)", Value("")},
        TypedCase{R"(<c r="A1" t="b"><v></v></c>)", Value(false)},
        TypedCase{R"(<c r="A1" t="e"><v></v></c>)", Value("")},
        TypedCase{R"(<c r="A1"><v></v></c>)", std::nullopt},
        TypedCase{R"(<c r="A1" t="b"><v/></c>)", Value(false)},
        TypedCase{R"(<c r="A1" t="str"><v/></c>)", Value("")},
        TypedCase{R"(<c r="A1" t="str"><f>""</f><v/></c>)", Value("")},
        TypedCase{R"(<c r="A1" t="str"><f>""</f></c>)", Value("")},
        TypedCase{R"(<c r="A1" t="inlineStr"><is><r><t>ab</t></r><r><t>cd</t></r></is></c>)", Value("abcd")},
        TypedCase{R"(<c r="A1" t="inlineStr"><is><t>x_x0009_</t><rPh><t>ignored</t></rPh></is></c>)", Value("x\t")},
        TypedCase{R"(<c r="A1" t="inlineStr"><is><t></t></is></c>)", Value("")},
        TypedCase{R"(<c r="A1" t="inlineStr"><is><t/></is></c>)", Value("")},
        TypedCase{R"(<c r="A1" t="inlineStr"><is/></c>)", std::nullopt},
        TypedCase{R"(<c r="A1" t="d"><v>2024-01-31T00:00:00Z</v></c>)", Value(Date{45322})},
        TypedCase{R"(<c r="A1" t="d"><v>2024-01-31T12:00:00</v></c>)", Value(45322.5)},
        TypedCase{R"(<c r="A1" t="d"><v>not a date</v></c>)", std::nullopt},
        TypedCase{R"(<c r="A1" t="d"><v>18:00:00</v></c>)", Value(0.75)},
        TypedCase{R"(<c r="A1" t="d"><v>25:00:00</v></c>)", std::nullopt},
        TypedCase{R"(<c r="A1" t="str"><v>)" "\u00a0x\u3000" R"(</v></c>)", Value("\u00a0x\u3000")},
        TypedCase{R"(<x:c xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" r="A1" t="s">)"
                  R"(<x:v>1</x:v></x:c>)", Value("one")}));

// The index is checked against the table passed in, so 7, valid in kStrings, stores nothing with a
// five-entry table.
TEST(Worksheet, SharedStringIndexAgainstTableLength) {
    const std::vector<std::string> five{"a", "b", "c", "d", "e"};
    EXPECT_EQ(value_at(read(R"(<row r="1"><c r="A1" t="s"><v>7</v></c></row>)", five), 1, 1), std::nullopt);
}

// The budget outlives a single parse, so its used count carries from one call to the next.
TEST(Worksheet, SharedStringsTakenByCellsAreChargedToTheBudget) {
    // A few bytes per cell may ask for the same long string millions of times: the copies are bounded.
    const std::vector<std::string> strings{"abc"};
    // The limit is 7 bytes: two copies of "abc" use 6, and a third would need 9.
    CellTextBudget budget{.limit = 7};
    const std::string two = in_sheet_data(R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>0</v></c></row>)");
    // The first parse stores both cells and charges 3 + 3 = 6 bytes.
    EXPECT_EQ(value_at(parse_worksheet_xml(two, strings, {}, budget, "s.xml"), 1, 2), Value("abc"));
    EXPECT_EQ(budget.used, 6u);
    // The second parse starts at 6 used, so its first cell would bring the total to 9, which is
    // over 7 and fails.
    EXPECT_EQ(failure_text([&] { parse_worksheet_xml(two, strings, {}, budget, "s.xml"); }),
              "cell text expands beyond the maximum size (9 bytes; maximum is 7)");
}

TEST(Worksheet, StylesAndNumberFormatIds) {
    // Style index 4 maps to format id 14, indices 1 to 3 map to 0, and index 0 has no id.
    const std::vector<std::optional<std::uint32_t>> xf{std::nullopt, 0u, 0u, 0u, 14u};
    const WorksheetData data = read(R"(<row r="2"><c r="B2" s="4"/><c r="C2" s="1"><v>5</v></c>)"
                                    R"(<c r="D2" s="x"><v>6</v></c></row>)",
                                    kStrings, xf);
    // B2 has a style but no v, so its style and format id are recorded while no cell is stored.
    EXPECT_EQ(data.cell_styles.at(CellPos{2, 2}), 4u);
    EXPECT_EQ(data.cell_num_fmt_ids.at(CellPos{2, 2}), 14u);
    EXPECT_FALSE(data.cells.contains(CellPos{2, 2}));
    EXPECT_EQ(data.cell_styles.at(CellPos{2, 3}), 1u);
    // C2's style maps to format id 0, which puts no entry in cell_num_fmt_ids.
    EXPECT_FALSE(data.cell_num_fmt_ids.contains(CellPos{2, 3}));
    // An unparseable s="x" records no style, yet the cell's value 6 is still stored.
    EXPECT_FALSE(data.cell_styles.contains(CellPos{2, 4}));
    // The two stored cells are C2 and D2.
    EXPECT_EQ(data.cells.size(), 2u);
}

// A cell without r takes the column after the previous cell, and a row without r takes the row
// after the previous row.
TEST(Worksheet, CellsAndRowsWithoutNumbersFollowTheirPredecessors) {
    const WorksheetData data = read(R"(<row r="3"><c r="C3"><v>1</v></c><c><v>2</v></c></row>)"
                                    R"(<row><c><v>3</v></c><c t="s"><v>0</v></c></row>)"
                                    R"(<row r="9"><c><v>4</v></c></row>)");
    EXPECT_EQ(value_at(data, 3, 3), Value(1));
    EXPECT_EQ(value_at(data, 3, 4), Value(2));
    // The unnumbered row follows row 3 and becomes row 4, and its first unnumbered cell starts at
    // column 1.
    EXPECT_EQ(value_at(data, 4, 1), Value(3));
    EXPECT_EQ(value_at(data, 4, 2), Value("zero"));
    EXPECT_EQ(value_at(data, 9, 1), Value(4));
    // first_row is the lowest row read, here 3 and not 1.
    EXPECT_EQ(data.first_row, 3u);
}

TEST(Worksheet, RowOrColumnZeroFails) {
    // parse_xml_cell_ref accepts row 0 (see B0 below), but the worksheet reader rejects it and
    // names the reference in the failure.
    EXPECT_EQ(failure_text([] { read(R"(<row r="1"><c r="A0" s="1"><f>1+1</f><v>2</v></c></row>)"); }),
              "worksheet: invalid cell reference: A0");
}

TEST(Worksheet, FormulasAndSharedFormulaGroups) {
    // The extLst holds f and v outside any c, so neither adds a cell nor a formula.
    const WorksheetData data = read(
        R"(<row r="1"><c r="A1"><f>SUM(B1:B3)&amp;""</f><v>6</v></c><c r="B1"><f>NOW()</f></c></row>)"
        R"(<row r="2"><c r="A2"><f t="shared" ref="A2:A4" si="0">B2*2</f><v>4</v></c></row>)"
        R"(<row r="3"><c r="A3"><f t="shared" si="0"/><v>6</v></c></row>)"
        R"(<row r="4"><c r="A4"><f t="shared" si="0"></f><v>8</v></c><c r="B4"><f t="array" ref="B4">1</f></c></row>)"
        R"(<row r="5"><c r="A5"><f t="shared" si="3"/><v>1</v></c></row>)"
        "<extLst><ext><x14:f>ignored</x14:f><v>9</v></ext></extLst>");
    // The escaped &amp; is decoded in the stored formula text.
    EXPECT_EQ(formula_at(data, 1, 1), R"(SUM(B1:B3)&"")");
    EXPECT_EQ(value_at(data, 1, 1), Value(6));
    EXPECT_EQ(formula_at(data, 1, 2), "NOW()");
    EXPECT_EQ(value_at(data, 1, 2), Value());  // a formula without a cached value is kept, value Empty
    EXPECT_EQ(formula_at(data, 2, 1), "B2*2");
    // A dependent with an empty or self-closing shared f keeps its cached value but no formula
    // text of its own.
    EXPECT_EQ(formula_at(data, 3, 1), std::nullopt);
    EXPECT_EQ(value_at(data, 3, 1), Value(6));
    EXPECT_EQ(formula_at(data, 4, 2), "1");
    // Groups are listed in order of first appearance: si 0 from A2, then si 3 from A5.
    ASSERT_EQ(data.shared_formulas.size(), 2u);
    const SharedFormula& group = data.shared_formulas[0];
    EXPECT_EQ(group.si, 0u);
    EXPECT_EQ(group.master, (CellPos{2, 1}));
    EXPECT_EQ(group.text, "B2*2");
    // ref A2:A4 is read as rows 2 to 4 in column 1.
    EXPECT_EQ(group.ref, (CellRect{2, 1, 4, 1}));
    EXPECT_EQ(group.dependents, (std::vector<CellPos>{{3, 1}, {4, 1}}));
    // Group 3 has no cell carrying its text and ref, so it has no master, only A5 as its
    // dependent.
    EXPECT_EQ(data.shared_formulas[1].master, std::nullopt);
    EXPECT_EQ(data.shared_formulas[1].dependents, (std::vector<CellPos>{{5, 1}}));
    // The seven cells are A1, B1, A2, A3, A4, B4 and A5.
    EXPECT_EQ(data.cells.size(), 7u);
}

TEST(Worksheet, ElementsOutsideCellsAttachToNothing) {
    // The empty c stores nothing, and the v and f directly under row belong to no cell.
    const WorksheetData data = read(R"(<row r="1"><c r="A1"/><v>5</v><f>1</f></row>)");
    EXPECT_TRUE(data.cells.empty());
}

TEST(Worksheet, HiddenRowRunsHeightsAndStyles) {
    const WorksheetData data = read(
        R"(<row r="2" hidden="1"/><row r="3" hidden="true"/><row r="4" hidden="1" customHeight="1" ht="30.5"/>)"
        R"(<row r="5"/><row r="6" ht="99"/><row r="7" hidden="1" customFormat="1" s="3"/>)"
        R"(<row r="9" hidden="1"/><row r="11" hidden="1"/>)");
    // Consecutive hidden rows merge into one span, so rows 2 to 4 give {2, 4}; hidden="true"
    // counts like "1". Rows 9 and 11 stay apart because row 10 is absent.
    EXPECT_EQ(data.hidden_rows, (std::vector<IndexSpan>{{2, 4}, {7, 7}, {9, 9}, {11, 11}}));
    // Only row 4's height is recorded; row 6 sets ht without customHeight and gets none.
    EXPECT_EQ(data.row_heights.size(), 1u);
    EXPECT_EQ(data.row_heights.at(4), 30.5);
    EXPECT_EQ(data.row_styles.at(7), 3u);
}

TEST(Worksheet, ColumnsAreClippedToTheGrid) {
    const WorksheetData cols = read(
        R"(<cols><col min="2" max="3" width="20" customWidth="1" hidden="1" style="5"/>)"
        R"(<col min="4" max="4" width="9"/><col min="0" max="4294967295" style="0" hidden="true"/>)"
        R"(<col min="9" max="8" hidden="1"/><col min="20000" max="30000" hidden="1"/></cols>)");
    // min 0 and a max of 4294967295 are clipped to columns 1 to 16384; min 9 with max 8, and 20000
    // to 30000, which lies past column 16384, add no span.
    EXPECT_EQ(cols.hidden_cols, (std::vector<IndexSpan>{{2, 3}, {1, 16384}}));
    // A width without customWidth is a width all the same, and says so when written back.
    EXPECT_EQ(cols.col_widths, (std::vector<WidthSpan>{{2, 3, 20.0}, {4, 4, 9.0, false}}));
    // Style 0 is recorded as a span like any other style.
    EXPECT_EQ(cols.col_styles, (std::vector<StyleSpan>{{2, 3, 5}, {1, 16384, 0}}));
}

TEST(Worksheet, Merges) {
    const WorksheetData data = read(R"(<mergeCells><mergeCell ref="A1"/><mergeCell ref="C3:A1"/>)"
                                    R"(<mergeCell ref="B2:x"/><mergeCell ref="B2:C4"/></mergeCells>)");
    // The lone "A1" and the unreadable "B2:x" are dropped, and the reversed "C3:A1" is kept in the
    // order it was written.
    EXPECT_EQ(data.merges, (std::vector<CellRect>{{3, 3, 1, 1}, {2, 2, 4, 3}}));
}

TEST(Worksheet, RepeatedCellReplacesValueButKeepsFormula) {
    // The second A1 entry is read after the first, so its value 3 overwrites 2 while the formula
    // from the first stays.
    const WorksheetData data = read(R"(<row r="1"><c r="A1"><f>1+1</f><v>2</v></c><c r="A1"><v>3</v></c></row>)");
    EXPECT_EQ(value_at(data, 1, 1), Value(3));
    EXPECT_EQ(formula_at(data, 1, 1), "1+1");
}

// The text read as a large part is: growing, `piece` bytes at a time, at the front of a buffer of `buffer`
// bytes (the size the archive declared, which the text need not fill).
WorksheetData read_growing(const std::string& xml, std::size_t buffer, std::size_t piece = 64 << 10) {
    // Only the first xml.size() bytes are written, and the rest of the buffer stays uninitialized;
    // the parser must go no further than the size that has been published.
    const auto bytes = std::make_unique_for_overwrite<char[]>(buffer);
    std::memcpy(bytes.get(), xml.data(), xml.size());
    // The writer thread publishes growing sizes and then finishes, so the parser reads while the
    // text is still being published.
    GrowingText text(bytes.get());
    std::thread writer([&] {
        // Sizes go up by one piece at a time while they are still below the text length, then the
        // exact length is published.
        for (std::size_t size = piece; size < xml.size(); size += piece) text.publish(size);
        text.publish(xml.size());
        text.finish();
    });
    CellTextBudget budget;
    WorksheetData data = parse_worksheet_xml(std::string_view(bytes.get(), buffer), kStrings, {}, budget, "sheet",
                                             nullptr, &text);
    // The writer is joined before returning because it uses xml and the buffer, which die with
    // this frame.
    writer.join();
    return data;
}

TEST(Worksheet, TheDeclaredExtentLeavesNoMoreRoomThanTheTextCanHold) {
    const std::string crafted = "<worksheet><dimension ref=\"A1:XFD1048576\"/><sheetData>"
                                "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData></worksheet>";
    // The dimension claims the full 1048576 × 16384 grid, but the reserved room is limited by what
    // the short text could hold.
    EXPECT_LE(parse_worksheet_xml(crafted, kStrings, {}).cells.capacity(), 15u);
    // Nor does the room a declared size far past the text's own lets it take while the text inflates.
    const WorksheetData grown = read_growing(crafted, 64 << 20);
    EXPECT_EQ(value_at(grown, 1, 1), Value(1));
    EXPECT_LE(grown.cells.capacity(), 15u);

    // A true extent is reserved whole, even when the text arrives in pieces: room for 60,000 cells is more
    // than filling the map with the 50,000 that stand in the part would make.
    std::string big = "<worksheet><dimension ref=\"A1:A60000\"/><sheetData>";
    // Each of the 50,000 rows holds one cell, at A1 through A50000.
    for (int r = 1; r <= 50'000; ++r) big += fmt::format("<row r=\"{0}\"><c r=\"A{0}\"><v>{0}</v></c></row>", r);
    big += "</sheetData></worksheet>";
    const std::size_t whole = parse_worksheet_xml(big, kStrings, {}).cells.capacity();
    // The whole extent is reserved, giving at least 60,000 × 8 / 7 = 68,571 slots.
    EXPECT_GE(whole, 60'000u * 8 / 7);
    const WorksheetData pieces = read_growing(big, big.size() + 1);
    EXPECT_EQ(pieces.cells.size(), 50'000u);
    // Reading in pieces must reserve the same room as reading the whole text at once.
    EXPECT_EQ(pieces.cells.capacity(), whole);
}

TEST(XmlCellRef, Forms) {
    // Surrounding spaces are trimmed and lower-case letters are accepted, so " b12 " gives row 12,
    // column 2.
    EXPECT_EQ(parse_xml_cell_ref(" b12 "), (CellPos{12, 2}));
    EXPECT_EQ(parse_xml_cell_ref("XFD1048576"), (CellPos{1048576, 16384}));
    // Row 0 parses here, and only the worksheet reader refuses it.
    EXPECT_EQ(parse_xml_cell_ref("B0"), (CellPos{0, 2}));
    // Only ASCII letters make a column, and one past 32 bits is no reference (never wrapped into the grid).
    EXPECT_EQ(parse_xml_cell_ref("@1"), std::nullopt);
    // A $ absolute marker is not part of this form.
    EXPECT_EQ(parse_xml_cell_ref("$A$1"), std::nullopt);
    // MWLQKWU is the largest column that fits in 32 bits, 4294967295, and the next one, MWLQKWV,
    // is refused.
    EXPECT_EQ(parse_xml_cell_ref("MWLQKWU1"), (CellPos{1, 4294967295u}));
    EXPECT_EQ(parse_xml_cell_ref("MWLQKWV1"), std::nullopt);
    EXPECT_EQ(parse_xml_cell_ref("AAAAAAAAAAAAAB1"), std::nullopt);
    // A reference needs both letters and digits, with nothing after the digits.
    EXPECT_EQ(parse_xml_cell_ref("12"), std::nullopt);
    EXPECT_EQ(parse_xml_cell_ref("B"), std::nullopt);
    EXPECT_EQ(parse_xml_cell_ref("B1x"), std::nullopt);
    // A row past the 32-bit range is refused.
    EXPECT_EQ(parse_xml_cell_ref("A4294967296"), std::nullopt);
    // A single cell is not a range, and spaces around the parts and the colon are allowed.
    EXPECT_EQ(parse_xml_range_ref("A1"), std::nullopt);
    EXPECT_EQ(parse_xml_range_ref(" A1 : c3 "), (CellRect{1, 1, 3, 3}));
}

}  // namespace
}  // namespace vantrel
