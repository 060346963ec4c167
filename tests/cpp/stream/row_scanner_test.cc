// Tests of the row scanner over parts fed in pieces of every size, so that each tag, comment and row end
// falls across a read boundary somewhere; and of its failures for unfinished and oversized rows.
#include "stream/row_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "types/failure.h"

namespace vantrel {
namespace {

// The rows of `part` read `piece` bytes at a time, or the failure message after the rows before it; the
// scanner's text outside the rows into `outside` when given.
std::vector<std::string> scan(const std::string& part, std::size_t piece, std::string* outside = nullptr) {
    std::size_t at = 0;
    RowScanner scanner(
        [&](char* out, std::size_t capacity) {
            const std::size_t n = std::min({piece, capacity, part.size() - at});
            std::memcpy(out, part.data() + at, n);
            at += n;
            return n;
        },
        "xl/worksheets/sheet1.xml");
    std::vector<std::string> rows;
    try {
        while (const auto row = scanner.next_row()) rows.emplace_back(*row);
    } catch (const Failure& failure) {
        rows.push_back("failure: " + failure.message);
    }
    if (outside != nullptr) *outside = scanner.outside_rows();
    return rows;
}

// Every piece size from 1 to 16 and one read of everything give the same rows.
std::vector<std::string> scan_all_ways(const std::string& part) {
    const std::vector<std::string> whole = scan(part, kStreamReadSize);
    for (std::size_t piece = 1; piece <= 16; ++piece) EXPECT_EQ(scan(part, piece), whole) << "piece " << piece;
    return whole;
}

using Rows = std::vector<std::string>;

TEST(RowScanner, RowElementsWhateverTheirSpelling) {
    const std::string part =
        "<?xml version=\"1.0\"?><worksheet><sheetData>"
        "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>\n  "
        "<row\tr=\"2\"/>"
        "<x:row\nr=\"3\"><x:c><x:v>3</x:v></x:c></x:row >"
        "<row r=\"4\" spans=\"a>b\"><c/></row\n>"
        "<row>"
        "</row></sheetData><rowBreaks count=\"1\"><brk id=\"1\"/></rowBreaks><rows/></worksheet>";
    EXPECT_EQ(scan_all_ways(part), (Rows{"<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", "<row\tr=\"2\"/>",
                                        "<x:row\nr=\"3\"><x:c><x:v>3</x:v></x:c></x:row >",
                                        "<row r=\"4\" spans=\"a>b\"><c/></row\n>", "<row></row>"}));
}

TEST(RowScanner, RowEndsAmongLookalikes) {
    const std::string part =
        "<sheetData><row r=\"1\"><c t=\"inlineStr\"><is><t>row w /row wrow</t></is></c><arrow/><x:arrow></x:arrow>"
        "<rowx></rowx><row2/></row2></row>"
        "<row r=\"2\"><c t=\"e\"><v>#DIV/0!</v></c></a:b:row>"
        "<row r=\"3\"><c t=\"e\"><v>#NAME?</v></c></row/></sheetData>";
    EXPECT_EQ(scan_all_ways(part),
              (Rows{"<row r=\"1\"><c t=\"inlineStr\"><is><t>row w /row wrow</t></is></c><arrow/><x:arrow></x:arrow>"
                    "<rowx></rowx><row2/></row2></row>",
                    "<row r=\"2\"><c t=\"e\"><v>#DIV/0!</v></c></a:b:row>",
                    "<row r=\"3\"><c t=\"e\"><v>#NAME?</v></c></row/>"}));
}

TEST(RowScanner, CommentsCdataAndInstructionsHideTheirTags) {
    const std::string part =
        "<sheetData><!-- <row r=\"9\"> --><?pi <row?>"
        "<row r=\"1\"><!-- </row> --><c t=\"inlineStr\"><is><t><![CDATA[a</row>b]]></t></is></c></row>"
        "<!--<row r=\"8\"/>--></sheetData>";
    EXPECT_EQ(scan_all_ways(part),
              (Rows{"<row r=\"1\"><!-- </row> --><c t=\"inlineStr\"><is><t><![CDATA[a</row>b]]></t></is></c></row>"}));
}

TEST(RowScanner, PartsEndingInsideARowFail) {
    const std::string unfinished = "failure: worksheet part ends in the middle of a row: xl/worksheets/sheet1.xml";
    EXPECT_EQ(scan_all_ways("<sheetData><row r=\"1\"/><row r=\"2\"><c><v>1</v></c>"), (Rows{"<row r=\"1\"/>", unfinished}));
    EXPECT_EQ(scan_all_ways("<sheetData><row r=\"1\"/><row r=\"2"), (Rows{"<row r=\"1\"/>", unfinished}));
    EXPECT_EQ(scan_all_ways("<sheetData><row r=\"1\"/><row"), (Rows{"<row r=\"1\"/>", unfinished}));
    EXPECT_EQ(scan_all_ways("<sheetData><row r=\"1\"><!-- </row>"), (Rows{unfinished}));
    // Ending after the sheet data, even inside other markup, is the end of the rows.
    EXPECT_EQ(scan_all_ways("<sheetData><row r=\"1\"/></sheetData><ext"), (Rows{"<row r=\"1\"/>"}));
    EXPECT_EQ(scan_all_ways("<sheetData><row r=\"1\"/></sheetData><!-- <row"), (Rows{"<row r=\"1\"/>"}));
    EXPECT_EQ(scan_all_ways(""), Rows{});
}

TEST(RowScanner, PartsEndingInsideTheSheetDataFail) {
    EXPECT_EQ(scan_all_ways("<worksheet><sheetData><row r=\"1\"/>"),
              (Rows{"<row r=\"1\"/>", "failure: worksheet part ends in the middle of its sheet data: "
                                      "xl/worksheets/sheet1.xml"}));
    EXPECT_EQ(scan_all_ways("<worksheet><x:sheetData >"),
              (Rows{"failure: worksheet part ends in the middle of its sheet data: xl/worksheets/sheet1.xml"}));
    EXPECT_EQ(scan_all_ways("<worksheet><sheetData><row r=\"1\"/></sheetData>"), (Rows{"<row r=\"1\"/>"}));
    EXPECT_EQ(scan_all_ways("<worksheet><sheetData /><cols>"), Rows{});
}

// What a form control's anchor holds outside the sheet data is no row, and stays with the rest of the part.
TEST(RowScanner, OnlyRowsOfTheSheetDataAreTakenAndTheRestIsKept) {
    const std::string part =
        "<worksheet><sheetData>\n<row r=\"1\"/>\n <row r=\"2\"/><!-- c --><row r=\"3\"/></sheetData>"
        "<controls><from><xdr:row>2</xdr:row></from></controls></worksheet>";
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, kStreamReadSize}) {
        std::string kept;
        const Rows rows = scan(part, piece, &kept);
        EXPECT_EQ(rows, (Rows{"<row r=\"1\"/>", "<row r=\"2\"/>", "<row r=\"3\"/>"})) << piece;
        // The blanks between two rows may go; everything else stays as it was.
        std::string expected = part;
        for (const std::string& row : rows) expected.erase(expected.find(row), row.size());
        const auto without_blanks = [](std::string text) {
            std::erase_if(text, [](char c) { return c == '\n' || c == ' '; });
            return text;
        };
        EXPECT_EQ(without_blanks(kept), without_blanks(expected)) << piece;
        EXPECT_NE(kept.find("<!-- c -->"), std::string::npos);
    }
}

TEST(RowScanner, RowLimit) {
    const std::string open = "<row r=\"2\"><c t=\"inlineStr\"><is><t>";
    const std::string close = "</t></is></c></row>";
    const std::string fits = open + std::string(kStreamRowLimit - open.size() - close.size(), 'x') + close;
    const Rows rows = scan("<sheetData><row r=\"1\"/>" + fits + "<row r=\"3\"/></sheetData>", kStreamReadSize);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].size(), kStreamRowLimit);

    const std::string over = open + "x" + fits.substr(open.size());
    EXPECT_EQ(scan("<sheetData><row r=\"1\"/>" + over + "<row r=\"3\"/>", kStreamReadSize),
              (Rows{"<row r=\"1\"/>", "failure: worksheet row exceeds the streaming limit of 16777216 bytes"}));
    // A row that never ends stops at the limit instead of being gathered to the end of the part.
    const Rows endless = scan("<sheetData><row r=\"1\">" + std::string(3 * kStreamRowLimit, ' '), kStreamReadSize);
    EXPECT_EQ(endless, (Rows{"failure: worksheet row exceeds the streaming limit of 16777216 bytes"}));
}

TEST(RowScanner, AbandonedReadsPassTheirExceptionThrough) {
    struct Stop {};
    RowScanner scanner([](char*, std::size_t) -> std::size_t { throw Stop{}; }, "p");
    EXPECT_THROW(scanner.next_row(), Stop);
}

}  // namespace
}  // namespace vantrel
