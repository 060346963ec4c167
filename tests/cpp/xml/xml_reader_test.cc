// Tests of the XML pull reader, the attribute rule and the entity unescaper on the forms real parts take.
// Events are compared as printed lines, so a test reads like the event stream it expects.
#include "xml/xml_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "xml/xml_escape.h"
#include "xml/xml_text.h"

namespace vantrel {
namespace {

// Prints one event as a line: the kind, then the name, or the text in brackets so white-space runs
// stay visible, then each attribute as name=value without quotes, in the order the reader gave
// them.
std::string event_line(const XmlEvent& event) {
    std::string line;
    switch (event.kind) {
        case XmlEventKind::Start: line = "Start " + std::string(event.name); break;
        case XmlEventKind::Empty: line = "Empty " + std::string(event.name); break;
        case XmlEventKind::End: line = "End " + std::string(event.name); break;
        case XmlEventKind::Text: line = "Text [" + std::string(event.text) + "]"; break;
    }
    for (const XmlAttribute& a : event.attributes) {
        line += " " + std::string(a.name) + "=" + std::string(a.value);
    }
    return line;
}

// Drives a reader over the whole text at once until xml_next_event returns false, so its lines are
// the reference the growing-text test compares against.
std::vector<std::string> events(std::string_view xml) {
    std::vector<std::string> out;
    XmlReader reader(xml);
    XmlEvent event;
    while (xml_next_event(reader, event)) out.push_back(event_line(event));
    return out;
}

// The events of a text a writer thread hands over `piece` bytes at a time.
std::vector<std::string> growing_events(std::string_view xml, std::size_t piece) {
    // The writer publishes every multiple of piece below the size, then the full size, then
    // finishes; for 10 bytes in pieces of 4 it publishes 4, 8 and 10.
    GrowingText text(xml.data());
    std::thread writer([&] {
        for (std::size_t size = piece; size < xml.size(); size += piece) text.publish(size);
        text.publish(xml.size());
        text.finish();
    });
    std::vector<std::string> out;
    // An empty view at the start of xml, so the reader's view begins at the same bytes the writer
    // publishes.
    std::string_view written = xml.substr(0, 0);
    XmlReader reader(written);
    // Set before the first read because the text starts empty while the writer is still running.
    reader.more = true;
    XmlEvent event;
    while (xml_next_event(reader, event, text, written)) out.push_back(event_line(event));
    // The writer captures text and xml by reference, so it must be joined before they go out of
    // scope.
    writer.join();
    return out;
}

using Lines = std::vector<std::string>;

// The declaration gives no event, and the attribute value comes back unescaped.
TEST(XmlReader, DeclarationAndEscapedAttribute) {
    EXPECT_EQ(events(R"(<?xml version="1.0"?><a x="1 &amp; 2"/>)"), Lines({"Empty a x=1 & 2"}));
}

TEST(XmlReader, WhiteSpaceRunsAreTextEvents) {
    // White space between tags is reported as Text events, not dropped.
    EXPECT_EQ(events("<a>\n  <b/>\n</a>"), Lines({"Start a", "Text [\n  ]", "Empty b", "Text [\n]", "End a"}));
}

TEST(XmlReader, CdataCommentsAndDeclarations) {
    // CDATA content is reported raw, so &lt; stays as written; an empty CDATA section gives no
    // event.
    EXPECT_EQ(events("<a><![CDATA[a &lt; b]]></a>"), Lines({"Start a", "Text [a &lt; b]", "End a"}));
    EXPECT_EQ(events("<![CDATA[]]>"), Lines());
    EXPECT_EQ(events("<!-- a > b --><!DOCTYPE x><y/>"), Lines({"Empty y"}));
    // "<!-->" counts as a whole comment, so what follows is text; an unclosed comment or
    // processing instruction swallows the rest of the input.
    EXPECT_EQ(events("<!-->x"), Lines({"Text [x]"}));
    EXPECT_EQ(events("<a/><!-- never closed <b/>"), Lines({"Empty a"}));
    EXPECT_EQ(events("<?pi without end"), Lines());
}

TEST(XmlReader, OddTags) {
    // A space after "<" leaves the name empty, and so does a lone "<" at the end of the input.
    EXPECT_EQ(events("</ a >"), Lines({"End a"}));
    EXPECT_EQ(events("< a>"), Lines({"Start "}));
    EXPECT_EQ(events("<>"), Lines({"Start "}));
    EXPECT_EQ(events("x<"), Lines({"Text [x]", "Start "}));
    // A ">" inside a quoted value does not end the tag.
    EXPECT_EQ(events("<a b='x>y' c=\"it's\">"), Lines({"Start a b=x>y c=it's"}));
    // One unquoted value drops every attribute of the tag, including the quoted one after it.
    EXPECT_EQ(events("<a b=1 c=\"2\"/>"), Lines({"Empty a"}));
    // Attributes need no space between them, and "/ >" still makes an Empty event.
    EXPECT_EQ(events("<a b=\"1\"c='2' / >"), Lines({"Empty a b=1 c=2"}));
    EXPECT_EQ(events("<a b=\"unterminated"), Lines({"Start a b=unterminated"}));
    // Unicode white space (a no-break space) ends the tag content like ASCII space does.
    EXPECT_EQ(events("<a\t/\u00a0>"), Lines({"Empty a"}));
}

// Each text is split at every offset for pieces of 1 to 5 bytes, and its events must match the
// one-shot read.
TEST(XmlReader, AGrowingTextGivesTheEventsOfTheWholeText) {
    // Every event cut short wherever a piece ends, the odd ones among them.
    for (const std::string_view xml :
         {std::string_view(R"(<?xml version="1.0"?><a x="1 &amp; 2"><b c='>'/>te&lt;xt</a>)"),
          std::string_view("<a><![CDATA[x < y]]><!-- a > b --><!DOCTYPE x>\r\n<y/></a>"),
          std::string_view("<a/><!-- never closed <b/>"), std::string_view("<?pi without end"),
          std::string_view("x<"), std::string_view("</ a ><a b=\"unterminated"), std::string_view("")}) {
        for (std::size_t piece = 1; piece <= 5; ++piece) {
            EXPECT_EQ(growing_events(xml, piece), events(xml)) << xml << " in pieces of " << piece;
        }
    }
}

TEST(XmlReader, TextIsUnescapedButNotTrimmed) {
    EXPECT_EQ(events("<t> a &lt;&gt; b </t>"), Lines({"Start t", "Text [ a <> b ]", "End t"}));
}

// Lookup compares the full name or the part after the colon, so "name" finds x:name before name.
TEST(XmlReader, AttributeLookupTakesFirstMatchByFullOrLocalName) {
    XmlReader reader(R"(<sheet x:name="first" name="second" r:id="rId1" sheetId="3" hidden="True" on="1"/>)");
    XmlEvent event;
    ASSERT_TRUE(xml_next_event(reader, event));
    EXPECT_EQ(event.local_name(), "sheet");
    EXPECT_EQ(event.attribute("name"), "first");
    EXPECT_EQ(event.attribute("id"), "rId1");
    EXPECT_EQ(event.attribute("r:id"), "rId1");
    EXPECT_EQ(event.attribute("missing"), std::nullopt);
    // Only "1" counts as true here; "True" does not, and neither does a missing attribute.
    EXPECT_FALSE(event.attribute_is_true("hidden"));
    EXPECT_TRUE(event.attribute_is_true("on"));
    EXPECT_FALSE(event.attribute_is_true("missing"));
    EXPECT_FALSE(xml_next_event(reader, event));
}

// Each unescaped value must stay readable after later values of the same tag have been unescaped,
// so they are checked after all six were parsed.
TEST(XmlReader, ViewsOfUnescapedValuesSurviveLaterAttributesOfTheSameEvent) {
    XmlReader reader(R"(<a p="&lt;1" q="&gt;2" r="&amp;3" s="&quot;4" t="&apos;5" u="&#65;6"/>)");
    XmlEvent event;
    ASSERT_TRUE(xml_next_event(reader, event));
    EXPECT_EQ(event.attribute("p"), "<1");
    EXPECT_EQ(event.attribute("u"), "A6");
    EXPECT_EQ(event.attribute("t"), "'5");
}

TEST(XmlLocalName, AfterTheLastColon) {
    EXPECT_EQ(xml_local_name("r:id"), "id");
    EXPECT_EQ(xml_local_name("a:b:c"), "c");
    EXPECT_EQ(xml_local_name("plain"), "plain");
    EXPECT_EQ(xml_local_name("x:"), "");
}

// A leading space is skipped and the name runs up to "=", inner space included; duplicates are
// kept in order; spaces around "=" are allowed; an unquoted value stops parsing, keeping only the
// attributes before it; an empty name or a missing value gives nothing.
TEST(ParseXmlAttributes, Rules) {
    using A = std::vector<XmlOwnedAttribute>;
    EXPECT_EQ(parse_xml_attributes(R"( a b="1")"), A({{"a b", "1"}}));
    EXPECT_EQ(parse_xml_attributes(R"(a="1"b="2")"), A({{"a", "1"}, {"b", "2"}}));
    EXPECT_EQ(parse_xml_attributes(R"(a="1" a="2")"), A({{"a", "1"}, {"a", "2"}}));
    EXPECT_EQ(parse_xml_attributes(R"(a = '&amp;' b=c d="e")"), A({{"a", "&"}}));
    EXPECT_EQ(parse_xml_attributes(R"(="1" b="2")"), A());
    EXPECT_EQ(parse_xml_attributes("a="), A());
}

struct EntityCase {
    const char* in;
    const char* out;
};

class Unescape : public testing::TestWithParam<EntityCase> {};

TEST_P(Unescape, Case) { EXPECT_EQ(unescape_xml_entities(GetParam().in), GetParam().out); }

// Decimal and hex references, with leading zeros or a plus sign, decode to UTF-8. Surrogates,
// values above U+10FFFF, overflow, empty digits, too many digits, unknown or upper-case names and
// bare ampersands are left as written. Decoding is one pass, so &amp;lt; becomes &lt;.
INSTANTIATE_TEST_SUITE_P(
    Entities, Unescape,
    testing::Values(EntityCase{"&#60;", "<"}, EntityCase{"&#x3c;", "<"}, EntityCase{"&#X3C;", "<"},
                    EntityCase{"&#00060;", "<"}, EntityCase{"&#+65;&#x+41;", "AA"},
                    EntityCase{"&#xD800;", "&#xD800;"}, EntityCase{"&#x110000;", "&#x110000;"},
                    EntityCase{"&#-60;", "&#-60;"}, EntityCase{"&#x;", "&#x;"}, EntityCase{"&#+;", "&#+;"},
                    EntityCase{"&nbsp;", "&nbsp;"}, EntityCase{"&AMP;", "&AMP;"}, EntityCase{"&;", "&;"},
                    EntityCase{"&#4294967296;", "&#4294967296;"}, EntityCase{"&#x1F600;", "\xF0\x9F\x98\x80"},
                    EntityCase{"&amp;lt;", "&lt;"}, EntityCase{"a & b", "a & b"},
                    EntityCase{"&abcdefghijkl;", "&abcdefghijkl;"}, EntityCase{"&#000000000065;", "&#000000000065;"},
                    EntityCase{"&\xC3\xA9t\xC3\xA9;&lt;", "&\xC3\xA9t\xC3\xA9;<"}, EntityCase{"&", "&"},
                    EntityCase{"x&", "x&"}));

// The expected string is built with an explicit length because it holds a NUL byte.
TEST(Unescape, NulReference) { EXPECT_EQ(unescape_xml_entities("a&#0;b"), std::string("a\0b", 3)); }

// The ampersand is escaped before the others, so an existing &amp; becomes &amp;amp; and the new
// entities are not escaped again; newline and tab pass through unchanged.
TEST(XmlEscape, AllFiveAndAmpersandFirst) {
    EXPECT_EQ(xml_escape(R"(<a href="x">'&amp;'</a>)"),
              "&lt;a href=&quot;x&quot;&gt;&apos;&amp;amp;&apos;&lt;/a&gt;");
    EXPECT_EQ(xml_escape("line\nand\ttab"), "line\nand\ttab");
}

// Trimming removes Unicode white space from both ends but leaves a lone é; parse_xml_u32 takes a
// plus sign and 4294967295, and rejects overflow, leading space, a bare sign and a minus sign.
TEST(XmlText, TrimAndUtf8) {
    EXPECT_EQ(xml_trim("\u3000 x\t\u2029"), "x");
    EXPECT_EQ(xml_trim("\xC3\xA9"), "\xC3\xA9");
    EXPECT_TRUE(is_valid_utf8("plain ascii long enough for the block path \xE2\x82\xAC"));
    EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));          // overlong
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));      // surrogate
    EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
    EXPECT_FALSE(is_valid_utf8("abc\xE2\x82"));       // cut short
    EXPECT_EQ(parse_xml_u32("+7"), 7u);
    EXPECT_EQ(parse_xml_u32("4294967295"), 4294967295u);
    EXPECT_EQ(parse_xml_u32("4294967296"), std::nullopt);
    EXPECT_EQ(parse_xml_u32(" 5"), std::nullopt);
    EXPECT_EQ(parse_xml_u32("+"), std::nullopt);
    EXPECT_EQ(parse_xml_u32("-1"), std::nullopt);
}

}  // namespace
}  // namespace vantrel
