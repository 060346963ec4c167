// The worksheet part: cells by value kind, rows with their properties, disjoint columns, merges, and the
// elements kept from a source part in their schema order.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "types/failure.h"
#include "writer/worksheet_xml.h"

namespace vantrel {
namespace {

// Start of every worksheet written with nothing kept: the root carries only the main namespace,
// without the relationships prefix.
constexpr std::string_view kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">\n";

// Runs fn and returns the message of a Failure it throws, or an empty string when it returns
// normally. Other exceptions pass through, and an empty message cannot be told apart from no
// failure.
std::string failure_of(auto&& fn) {
    try {
        fn();
    } catch (const Failure& failure) {
        return failure.message;
    }
    return "";
}

// Always writes the sheet keyed "sheet1", which a default Vm holds. Its cell styles are passed
// only when the Vm has an entry for that key, otherwise nullptr. The string table is taken by
// reference so tests can inspect which texts the sheet added.
std::string sheet_xml(const Vm& vm, SharedStringTable& strings, const KeptSheetElements& kept = {}) {
    const auto styles = vm.cell_style_ids.find("sheet1");
    const SheetRows rows = sort_sheet_cells("sheet1", *vm.sheet_cells("sheet1"),
                                            styles == vm.cell_style_ids.end() ? nullptr : &styles->second);
    return write_worksheet_xml(rows, sheet_layout(vm, "sheet1"), kept, strings);
}

std::string sheet_xml(const Vm& vm) {
    SharedStringTable strings;
    return sheet_xml(vm, strings);
}

// The text between the first `from` and the following `to`, both included.
std::string cut(const std::string& text, std::string_view from, std::string_view to) {
    const std::size_t begin = text.find(from);
    // A missing start gives an empty string, so a missing element fails the comparison instead of
    // throwing.
    if (begin == std::string::npos) return "";
    return text.substr(begin, text.find(to, begin) + to.size() - begin);
}

TEST(WriterWorksheet, EmptySheet) {
    // An empty sheet writes no dimension, cols or mergeCells, only an empty sheetData.
    EXPECT_EQ(sheet_xml(Vm()), std::string(kHead) + "<sheetData>\n</sheetData>\n</worksheet>\n");
}

TEST(WriterWorksheet, CellsByValueKind) {
    Vm vm;
    CellMap& cells = vm.active_cells_mut();
    cells[{1, 1}] = Cell(Value(std::int64_t{-5}));
    cells[{1, 2}] = Cell(Value(2.5));
    cells[{1, 3}] = Cell(Value(Date{45000}));
    cells[{1, 4}] = Cell(Value("text"));
    cells[{1, 5}] = Cell(Value(true));
    cells[{1, 6}] = Cell(Value(ErrorKind::NA));
    // The formula text is stored with surrounding spaces and two leading equals signs. All are
    // stripped, so G1 is written as A1+1, and having no value it gets no v element.
    cells[{1, 7}] = Cell(Value(Empty{}), " ==A1+1 ");
    // Empty and Null values without a formula or style write no c element, which is why H1 and I1
    // are missing from the row.
    cells[{1, 8}] = Cell(Value(Empty{}));
    cells[{1, 9}] = Cell(Value(Null{}));
    // An array result writes only its first element as the value. SEQUENCE is written with the
    // _xlfn. prefix that files store for newer functions.
    cells[{1, 10}] = Cell(Value(Array{Value(1)}), "SEQUENCE(1)");
    // NaN and infinities have no number form in the file, so they are written as the #NUM! error
    // with t="e", and the formula is kept when there is one.
    cells[{1, 11}] = Cell(Value(std::numeric_limits<double>::quiet_NaN()));
    cells[{1, 12}] = Cell(Value(-std::numeric_limits<double>::infinity()), "1/0");
    // A formula with a text result is written with t="str" and its text inline, not in the shared
    // table. The formula is escaped, and the padded result gets xml:space="preserve" so its spaces
    // survive reading.
    cells[{2, 1}] = Cell(Value(" padded "), "\"a\"&B1<2");
    cells[{2, 2}] = Cell(Value("text"), "D1");
    // Large and small doubles are written in plain digits: 1e20 as 100000000000000000000 and
    // 0.000015 unchanged, with no exponent form.
    cells[{2, 3}] = Cell(Value(1e20));
    cells[{2, 4}] = Cell(Value(0.000015));
    SharedStringTable strings;
    EXPECT_EQ(cut(sheet_xml(vm, strings), "<sheetData>", "</sheetData>"),
              "<sheetData>\n<row r=\"1\">\n"
              "<c r=\"A1\"><v>-5</v></c>\n<c r=\"B1\"><v>2.5</v></c>\n<c r=\"C1\"><v>45000</v></c>\n"
              "<c r=\"D1\" t=\"s\"><v>0</v></c>\n<c r=\"E1\" t=\"b\"><v>1</v></c>\n<c r=\"F1\" t=\"e\"><v>#N/A</v></c>\n"
              "<c r=\"G1\"><f>A1+1</f></c>\n<c r=\"J1\"><f>_xlfn.SEQUENCE(1)</f><v>1</v></c>\n"
              "<c r=\"K1\" t=\"e\"><v>#NUM!</v></c>\n<c r=\"L1\" t=\"e\"><f>1/0</f><v>#NUM!</v></c>\n</row>\n"
              "<row r=\"2\">\n<c r=\"A2\" t=\"str\"><f>&quot;a&quot;&amp;B1&lt;2</f><v xml:space=\"preserve\"> padded </v></c>\n"
              "<c r=\"B2\" t=\"str\"><f>D1</f><v>text</v></c>\n<c r=\"C2\"><v>100000000000000000000</v></c>\n"
              "<c r=\"D2\"><v>0.000015</v></c>\n</row>\n</sheetData>");
    // Formula results keep their text in the cell: only the plain text joined the table.
    EXPECT_EQ(strings.texts, std::vector<std::string_view>{"text"});
}

TEST(WriterWorksheet, SharedStringsInSheetThenRowThenColumnOrder) {
    Vm vm;
    vm.ensure_sheet("second");
    // Cells are inserted out of order and "b" twice. The table still comes out a, b, c, z, because
    // each sheet is written in row then column order, sheets in the order called, and a repeated
    // text is added once.
    vm.sheet_cells_mut("second")->insert_or_assign(CellPos{1, 1}, Cell(Value("z")));
    CellMap& cells = vm.active_cells_mut();
    cells[{2, 1}] = Cell(Value("c"));
    cells[{1, 2}] = Cell(Value("b"));
    cells[{1, 1}] = Cell(Value("a"));
    cells[{3, 3}] = Cell(Value("b"));
    SharedStringTable strings;
    for (const char* key : {"sheet1", "second"}) {
        write_worksheet_xml(sort_sheet_cells(key, *vm.sheet_cells(key), nullptr), sheet_layout(vm, key), {}, strings);
    }
    EXPECT_EQ(strings.texts, (std::vector<std::string_view>{"a", "b", "c", "z"}));
}

TEST(WriterWorksheet, RowsWithTheirProperties) {
    Vm vm;
    // Spans {3,5} and {4,4} overlap, and each row in them is written once with hidden="1". The
    // span {0,0} lies outside the grid and writes nothing, and does not refuse the save.
    vm.hidden_spans["sheet1"].rows = {{3, 5}, {4, 4}, {0, 0}};
    vm.row_heights["sheet1"][4] = 15;
    vm.row_heights["sheet1"][9] = 20.25;
    vm.row_style_ids["sheet1"][4] = 4;
    // A style on a cell with no value still writes an empty c element carrying s. Row 4 shows the
    // attribute order customHeight, ht, s, customFormat, hidden.
    vm.cell_style_ids["sheet1"][{4, 2}] = 7;
    vm.cell_style_ids["sheet1"][{9, 1}] = 2;
    // A style at row 0 without a cell is ignored rather than failing, since only cells with a
    // value or formula are checked against the grid.
    vm.cell_style_ids["sheet1"][{0, 1}] = 2;
    vm.active_cells_mut()[{9, 1}] = Cell(Value(1));
    // An Empty cell in the grid writes its row element with no c inside, which is why an empty row
    // 8 appears.
    vm.active_cells_mut()[{8, 1}] = Cell(Value(Empty{}));
    EXPECT_EQ(cut(sheet_xml(vm), "<sheetData>", "</sheetData>"),
              "<sheetData>\n<row r=\"3\" hidden=\"1\">\n</row>\n"
              "<row r=\"4\" customHeight=\"1\" ht=\"15\" s=\"4\" customFormat=\"1\" hidden=\"1\">\n"
              "<c r=\"B4\" s=\"7\"/>\n</row>\n<row r=\"5\" hidden=\"1\">\n</row>\n<row r=\"8\">\n</row>\n"
              "<row r=\"9\" customHeight=\"1\" ht=\"20.25\">\n<c r=\"A9\" s=\"2\"><v>1</v></c>\n</row>\n</sheetData>");
}

TEST(WriterWorksheet, ColumnsNeverOverlap) {
    Vm vm;
    // Where spans overlap, the one listed first supplies the value: column 3 gets width 10, not
    // 20, and columns 1 to 2 get style 4, not 9.
    vm.column_widths["sheet1"] = {{1, 5, 10}, {3, 3, 20}, {7, 8, 9.5}, {9, 9, 9.5}};
    // Hidden column 3 splits the span 1 to 5 into three col elements. The span ending at 20000 is
    // clipped to 16384, the last column.
    vm.hidden_spans["sheet1"].columns = {{3, 3}, {10, 20000}};
    vm.column_style_spans["sheet1"] = {{1, 5, 4}, {1, 2, 9}};
    // Adjacent spans with equal values, 7 to 8 and 9, stay separate elements. A span that is only
    // hidden carries no width or customWidth.
    EXPECT_EQ(cut(sheet_xml(vm), "<cols>", "</cols>"),
              "<cols>\n"
              "<col min=\"1\" max=\"2\" customWidth=\"1\" width=\"10\" style=\"4\"/>\n"
              "<col min=\"3\" max=\"3\" customWidth=\"1\" width=\"10\" style=\"4\" hidden=\"1\"/>\n"
              "<col min=\"4\" max=\"5\" customWidth=\"1\" width=\"10\" style=\"4\"/>\n"
              "<col min=\"7\" max=\"8\" customWidth=\"1\" width=\"9.5\"/>\n"
              "<col min=\"9\" max=\"9\" customWidth=\"1\" width=\"9.5\"/>\n"
              "<col min=\"10\" max=\"16384\" hidden=\"1\"/>\n"
              "</cols>");
}

TEST(WriterWorksheet, Merges) {
    Vm vm;
    // Rectangles are given as first row, first column, last row, last column, so {2,2,3,4} is
    // B2:D3. They are written in stored order, not sorted, with count equal to their number.
    vm.merges["sheet1"] = {{2, 2, 3, 4}, {1, 1, 1, 2}};
    EXPECT_EQ(cut(sheet_xml(vm), "</sheetData>", "</worksheet>"),
              "</sheetData>\n<mergeCells count=\"2\">\n<mergeCell ref=\"B2:D3\"/>\n<mergeCell ref=\"A1:B1\"/>\n"
              "</mergeCells>\n</worksheet>");
}

TEST(WriterWorksheet, CellsOutsideTheGridRefuseTheSave) {
    // The grid is rows 1 to 1048576 and columns 1 to 16384, so each position tried lies one step
    // outside it on one side.
    for (const CellPos pos : {CellPos{0, 1}, CellPos{1, 0}, CellPos{1'048'577, 1}, CellPos{1, 16'385}}) {
        Vm vm;
        vm.active_cells_mut()[pos] = Cell(Value("x"));
        EXPECT_EQ(failure_of([&] { sheet_xml(vm); }),
                  fmt::format("cannot save sheet 'sheet1': cell (row {}, column {}) lies outside the sheet grid", pos.row,
                              pos.col));
        // A formula alone at an outside position also refuses the save, though the message is not
        // pinned here.
        vm.active_cells_mut()[pos] = Cell(Value(Empty{}), "A1");
        EXPECT_NE(failure_of([&] { sheet_xml(vm); }), "");
        // Overwriting with a bare Empty leaves nothing to write at that position. The same Vm then
        // saves, and XFD1048576, the last cell of the grid, is accepted.
        vm.active_cells_mut()[pos] = Cell(Value(Empty{}));
        vm.active_cells_mut()[{1'048'576, 16'384}] = Cell(Value(1));
        EXPECT_EQ(cut(sheet_xml(vm), "<sheetData>", "</sheetData>"),
                  "<sheetData>\n<row r=\"1048576\">\n<c r=\"XFD1048576\"><v>1</v></c>\n</row>\n</sheetData>");
    }
}

TEST(WriterWorksheet, KeptElementsStandInSchemaOrder) {
    // The source's dimension, cols, sheetData and mergeCells describe content that the written
    // sheet takes from the Vm. Its inline text "pageMargins" inside sheetData must not be taken
    // for the element of that name.
    const std::string source =
        "<?xml version=\"1.0\"?>\n<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
        "<sheetPr><tabColor rgb=\"FF0000FF\"/></sheetPr><dimension ref=\"A1:B2\"/>"
        "<sheetViews><sheetView workbookViewId=\"0\"/></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>"
        "<cols><col min=\"1\" max=\"1\" width=\"3\"/></cols>"
        "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"A2\"><is><t>pageMargins</t></is>"
        "</c></row></sheetData>"
        "<sheetProtection sheet=\"1\"/><autoFilter ref=\"A1:B2\"/><mergeCells count=\"1\"><mergeCell ref=\"A1:B1\"/>"
        "</mergeCells><phoneticPr fontId=\"1\"/>"
        "<conditionalFormatting sqref=\"A1\"><cfRule type=\"expression\" priority=\"1\"><formula>1</formula></cfRule>"
        "</conditionalFormatting><conditionalFormatting sqref=\"B1\"/>"
        "<dataValidations count=\"1\"><dataValidation sqref=\"A1\"/></dataValidations>"
        "<hyperlinks><hyperlink ref=\"A1\" r:id=\"rId1\"/><hyperlink ref=\"B1\" location=\"x!A1\"/></hyperlinks>"
        "<printOptions gridLines=\"1\"/><pageMargins left=\"0.7\"/><pageSetup orientation=\"landscape\"/>"
        "<headerFooter><oddHeader>&amp;P</oddHeader></headerFooter><rowBreaks count=\"1\"><brk id=\"5\"/></rowBreaks>"
        "<colBreaks count=\"1\"><brk id=\"2\"/></colBreaks><drawing r:id=\"rId2\"/><legacyDrawing r:id=\"rId3\"/>"
        "<tableParts count=\"1\"><tablePart r:id=\"rId4\"/></tableParts><extLst/></worksheet>";
    Vm vm;
    SharedStringTable strings;
    // The second argument tells keeping that the sheet has a relationships part, so elements
    // naming a relationship id are kept.
    const std::string written = sheet_xml(vm, strings, keep_sheet_elements(source, true));
    // The written dimension is A1 for the empty Vm rather than the source's A1:B2, and no cols or
    // mergeCells are written. The root keeps the source's attributes, xmlns:r included. Hyperlinks
    // are split one per line, and every other kept element is copied verbatim on its own line.
    EXPECT_EQ(written,
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
              "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
              "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">\n"
              "<sheetPr><tabColor rgb=\"FF0000FF\"/></sheetPr>\n<dimension ref=\"A1\"/>\n"
              "<sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>\n"
              "<sheetFormatPr defaultRowHeight=\"15\"/>\n<sheetData>\n</sheetData>\n<sheetProtection sheet=\"1\"/>\n"
              "<autoFilter ref=\"A1:B2\"/>\n<phoneticPr fontId=\"1\"/>\n"
              "<conditionalFormatting sqref=\"A1\"><cfRule type=\"expression\" priority=\"1\"><formula>1</formula>"
              "</cfRule></conditionalFormatting>\n<conditionalFormatting sqref=\"B1\"/>\n"
              "<dataValidations count=\"1\"><dataValidation sqref=\"A1\"/></dataValidations>\n"
              "<hyperlinks>\n<hyperlink ref=\"A1\" r:id=\"rId1\"/>\n<hyperlink ref=\"B1\" location=\"x!A1\"/>\n"
              "</hyperlinks>\n<printOptions gridLines=\"1\"/>\n<pageMargins left=\"0.7\"/>\n"
              "<pageSetup orientation=\"landscape\"/>\n<headerFooter><oddHeader>&amp;P</oddHeader></headerFooter>\n"
              "<rowBreaks count=\"1\"><brk id=\"5\"/></rowBreaks>\n<colBreaks count=\"1\"><brk id=\"2\"/></colBreaks>\n"
              "<drawing r:id=\"rId2\"/>\n<legacyDrawing r:id=\"rId3\"/>\n"
              "<tableParts count=\"1\"><tablePart r:id=\"rId4\"/></tableParts>\n<extLst/>\n</worksheet>\n");
    // Without the sheet's relationships part, nothing that names a relationship is kept.
    const KeptSheetElements bare = keep_sheet_elements(source, false);
    // Only the hyperlink with an r:id is dropped. The one with a location inside the workbook
    // needs no relationship and stays.
    EXPECT_EQ(bare.hyperlinks, std::vector<std::string>{"<hyperlink ref=\"B1\" location=\"x!A1\"/>"});
    EXPECT_FALSE(bare.drawing || bare.legacy_drawing || bare.table_parts);
    // A page setup keeps its printer settings with the relationships that lead to them, and loses only them.
    EXPECT_EQ(keep_sheet_elements("<worksheet><pageSetup r:id=\"rId1\"/></worksheet>", true).page_setup,
              "<pageSetup r:id=\"rId1\"/>");
    // Without a relationships part, only the r:id attribute is removed. The other attributes are
    // rewritten with double quotes.
    EXPECT_EQ(keep_sheet_elements("<worksheet><pageSetup scale='90' r:id=\"rId1\"/></worksheet>", false).page_setup,
              "<pageSetup scale=\"90\"/>");
}

}  // namespace
}  // namespace vantrel
