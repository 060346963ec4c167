// Fixed texts and text escaping of the writer: cell and formula escapes, shared strings, styles records.
#include <gtest/gtest.h>

#include "reader/cell_values.h"
#include "writer/cell_text.h"
#include "writer/ods_writer.h"
#include "writer/package_parts.h"
#include "writer/shared_strings.h"
#include "writer/styles.h"

namespace vantrel {
namespace {

// Runs append_cell_text into an empty string, so the result is exactly what one call appends.
std::string cell_text(std::string_view text) {
    std::string out;
    append_cell_text(out, text);
    return out;
}

// <, & and ' become entities, while tab and LF pass through. CR, other control bytes and NUL
// become _xHHHH_ with uppercase hex, U+FFFE and U+FFFF are escaped, and U+FFFD is kept.
TEST(WriterTexts, CellTextEscapesWhatXmlCannotCarry) {
    EXPECT_EQ(cell_text("a<b & 'c'"), "a&lt;b &amp; &apos;c&apos;");
    EXPECT_EQ(cell_text("tab\tlf\n"), "tab\tlf\n");
    EXPECT_EQ(cell_text(std::string("a\x01" "b\rc\x1f", 6)), "a_x0001_b_x000D_c_x001F_");
    EXPECT_EQ(cell_text(std::string("\0", 1)), "_x0000_");
    EXPECT_EQ(cell_text("\xEF\xBF\xBE|\xEF\xBF\xBF|\xEF\xBF\xBD"), "_xFFFE_|_xFFFF_|\xEF\xBF\xBD");
    // Only an underscore that starts a complete escape pattern is itself escaped.
    EXPECT_EQ(cell_text("_x0041_ _X0041_ _x004_ _x00G1_ _x0041"), "_x005F_x0041_ _X0041_ _x004_ _x00G1_ _x0041");
    // The second underscore starts a full pattern with lowercase hex, so only that one is escaped.
    EXPECT_EQ(cell_text("__xabcd_"), "__x005F_xabcd_");
}

// Decoding undoes the escaping exactly, including literal _xHHHH_ text and lone surrogate
// patterns.
TEST(WriterTexts, CellTextReadsBackExactly) {
    for (const std::string& text : {std::string("a\x01\x02_x0041_\r\n\t_x005F_"), std::string("_xD800_x"),
                                   std::string("plain"), std::string("\xEF\xBF\xBF_x")}) {
        EXPECT_EQ(decode_ooxml_escapes(cell_text(text)), text) << text;
    }
}

// intern returns the index of the first occurrence and compares case-sensitively, so "X" is new.
TEST(WriterTexts, SharedStringsPart) {
    SharedStringTable table;
    EXPECT_EQ(table.intern("x"), 0u);
    EXPECT_EQ(table.intern("y"), 1u);
    EXPECT_EQ(table.intern("x"), 0u);
    EXPECT_EQ(table.intern("X"), 2u);
    EXPECT_EQ(write_shared_strings_xml({}),
              std::string(kXmlDeclaration) +
                  "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"0\" "
                  "uniqueCount=\"0\">\n</sst>\n");
    const std::string part = write_shared_strings_xml({" a", "a ", "a\xC2\xA0", "a b", "", "<&>", "\x01"});
    EXPECT_NE(part.find("count=\"7\" uniqueCount=\"7\">\n"), std::string::npos);
    // Leading or trailing space, including a trailing no-break space, adds xml:space="preserve",
    // but inner spaces do not. An empty string still gets <t></t>.
    EXPECT_NE(part.find("\n<si><t xml:space=\"preserve\"> a</t></si>\n<si><t xml:space=\"preserve\">a </t></si>\n"
                        "<si><t xml:space=\"preserve\">a\xC2\xA0</t></si>\n<si><t>a b</t></si>\n<si><t></t></si>\n"
                        "<si><t>&lt;&amp;&gt;</t></si>\n<si><t>_x0001_</t></si>\n</sst>\n"),
              std::string::npos)
        << part;
}

// Pins the byte length of each fixed text, so any edit to them is caught here.
TEST(WriterTexts, FixedTextsHaveTheirLengths) {
    EXPECT_EQ(kXmlDeclaration.size(), 56u);
    EXPECT_EQ(kDefaultStylesXml.size(), 428u);
    EXPECT_EQ(kOdsManifestXml.size(), 398u);
    EXPECT_EQ(kOdsMimeType.size(), 46u);
    // Content types: the declaration, the Types start tag and the two Defaults; then the workbook override.
    const std::string types = write_content_types_xml({}, false, {});
    EXPECT_EQ(types.find("<Override PartName=\"/xl/workbook.xml\""), 289u);
    EXPECT_EQ(write_root_rels_xml({}).size(), 282u + std::string_view("</Relationships>\n").size());
}

// The default text yields one font, two fills, one border and one xf. The rewrite puts each
// container on its own line with a count.
TEST(WriterStyles, DefaultTextRecordsAndRewrite) {
    const StyleRecords records = collect_style_records(kDefaultStylesXml);
    EXPECT_EQ(records.fonts, std::vector<std::string>{"<font/>"});
    EXPECT_EQ(records.fills.size(), 2u);
    EXPECT_EQ(records.borders, std::vector<std::string>{"<border/>"});
    EXPECT_EQ(records.cell_xfs, std::vector<std::string>{"<xf/>"});
    const std::string rewritten = append_style_records(kDefaultStylesXml, records);
    EXPECT_NE(rewritten.find(">\n<fonts count=\"1\"><font/></fonts>\n<fills count=\"2\"><fill><patternFill/></fill>"),
              std::string::npos);
    EXPECT_NE(rewritten.find("\n<borders count=\"1\"><border/></borders>\n"), std::string::npos);
    EXPECT_NE(rewritten.find("\n<cellXfs count=\"1\"><xf/></cellXfs>\n"), std::string::npos);
}

// An empty fonts list gets a default font, and missing fills are added with the none and gray125
// pair. cellXfs is inserted after cellStyleXfs, and the borders' other attribute gives way to a
// count.
TEST(WriterStyles, EmptyListsGetDefaultsAndMissingContainersTheirAnchors) {
    const std::string styles =
        "<styleSheet><fonts count=\"0\"/><borders x=\"1\"><border/></borders><cellStyleXfs/></styleSheet>";
    const StyleRecords records = collect_style_records(styles);
    EXPECT_EQ(records.fonts, std::vector<std::string>{"<font/>"});
    EXPECT_EQ(records.fills, (std::vector<std::string>{"<fill><patternFill patternType=\"none\"/></fill>",
                                                        "<fill><patternFill patternType=\"gray125\"/></fill>"}));
    EXPECT_EQ(records.cell_xfs, std::vector<std::string>{"<xf/>"});
    EXPECT_EQ(append_style_records(styles, records),
              "<styleSheet><fonts count=\"1\"><font/></fonts><fills count=\"2\"><fill><patternFill "
              "patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill></fills>"
              "<borders count=\"1\"><border/></borders><cellStyleXfs/><cellXfs count=\"1\"><xf/></cellXfs>"
              "</styleSheet>");
}

// With no source the default is written; a source is returned unchanged, even when it is not valid
// UTF-8.
TEST(WriterStyles, StepWritesTheSourceUnchangedOrTheDefault) {
    const Vm vm;
    EXPECT_EQ(run_styles_step(vm, std::nullopt).styles, kDefaultStylesXml);
    const std::string source = "<styleSheet>\xFF not even UTF-8</styleSheet>";
    EXPECT_EQ(run_styles_step(vm, source).styles, source);
}

}  // namespace
}  // namespace vantrel
