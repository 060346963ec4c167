// Tests of the raw-XML scanners and editors on the element shapes of styles, tables and worksheet parts.
// Each case is small text in, text or value out.
#include "xml/raw_xml.h"

#include <gtest/gtest.h>

#include <array>

namespace vantrel {
namespace {

TEST(XmlNextStartTag, SkipsDeclarationsCommentsAndQuotedGreaterThan) {
    const std::string_view xml = R"(<?xml version="1.0"?><!-- c --><a b='>'>)";
    // Scans from offset 0, skipping the declaration and the comment.
    const auto tag = xml_next_start_tag(xml, 0);
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->name, "a");
    // attr_start and attr_len cover the attribute text from the space after the name, and attr_end
    // indexes the closing '>'. A '>' inside quotes does not end the tag.
    EXPECT_EQ(xml.substr(tag->attr_start(), tag->attr_len), " b='>'");
    EXPECT_EQ(xml[tag->attr_end()], '>');
}

TEST(XmlNextStartTag, MarkupIsSteppedOverWhole) {
    // Each case hides a tag inside a comment, processing instruction, CDATA section or DOCTYPE
    // with internal subset. The last shows that "--" not followed by '>' does not end a comment.
    for (const std::string_view xml :
         {"<!-- <x/> --><y/>", "<?pi <x/> ?><y/>", "<?xml version='1.0'?><?pi a>b?><y/>", "<![CDATA[<x/>]]><y/>",
          "<!DOCTYPE y [<!ENTITY e '<x>'> <!-- > --> ]><y/>", "<!-- a -- > <x> --><y/>"}) {
        const auto tag = xml_next_start_tag(xml, 0);
        ASSERT_TRUE(tag) << xml;
        EXPECT_EQ(tag->name, "y") << xml;
    }
    // End tags and comments are not start tags, and an unclosed comment hides everything after it.
    EXPECT_FALSE(xml_next_start_tag("</a><!-- -->", 0));
    EXPECT_FALSE(xml_next_start_tag("<!-- <x/> unclosed", 0));
    // A '<' at the end of the text yields a tag with an empty name, not nullopt.
    const auto last = xml_next_start_tag("text <", 0);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->name, "");
}

TEST(XmlFirstElementAttr, Lookups) {
    // The name is matched without its prefix, so ref and x:ref both count. The first match in
    // attribute order wins, and entities in the value are decoded.
    EXPECT_EQ(xml_first_element_attr(R"(<af x:ref="A1:B2" other="1"/>)", "ref"), "A1:B2");
    EXPECT_EQ(xml_first_element_attr(R"(<af ref="first" x:ref="second"/>)", "ref"), "first");
    EXPECT_EQ(xml_first_element_attr(R"(<af x:ref="first" ref="second"/>)", "ref"), "first");
    EXPECT_EQ(xml_first_element_attr(R"(<af a="&amp;"/>)", "a"), "&");
    EXPECT_EQ(xml_first_element_attr("<af/>", "a"), std::nullopt);
    EXPECT_EQ(xml_first_element_attr("no tags", "a"), std::nullopt);
}

TEST(XmlFirstElementAttrU32, InvalidValuesGiveZero) {
    // Each value is rejected as a whole and read as 0: a sign alone, a minus, leading space, no
    // digits, or one past the largest 32-bit value. 0 therefore also stands for a missing
    // attribute.
    for (const char* value : {"+", "-1", " 5", "", "4294967296"}) {
        EXPECT_EQ(xml_first_element_attr_u32(std::string("<x n=\"") + value + "\"/>", "n"), 0u) << value;
    }
    // A leading plus sign is accepted.
    EXPECT_EQ(xml_first_element_attr_u32(R"(<x n="+7"/>)", "n"), 7u);
    EXPECT_EQ(xml_first_element_attr_u32("<x/>", "n"), 0u);
    // Unlike the u32 lookup, a non-numeric id gives nullopt. xml_first_tag_has_id_attr counts the
    // prefixed r:id.
    EXPECT_EQ(xml_first_element_id(R"(<t id="12" />)"), 12u);
    EXPECT_EQ(xml_first_element_id(R"(<t id="x"/>)"), std::nullopt);
    EXPECT_TRUE(xml_first_tag_has_id_attr(R"(<hyperlink r:id="rId1"/>)"));
    EXPECT_FALSE(xml_first_tag_has_id_attr(R"(<hyperlink ref="A1"/>)"));
}

TEST(XmlRootAttributesIfNamed, Cases) {
    // Returns the attribute text without the surrounding spaces or the trailing slash, whatever
    // the root's prefix. A root without attributes gives nullopt.
    EXPECT_EQ(xml_root_attributes_if_named(R"(<x:worksheet  xmlns="u" />)", "worksheet"), R"(xmlns="u")");
    EXPECT_EQ(xml_root_attributes_if_named(R"(<x:worksheet  xmlns="u" />)", "workbook"), std::nullopt);
    EXPECT_EQ(xml_root_attributes_if_named("<worksheet/>", "worksheet"), std::nullopt);
    EXPECT_EQ(xml_root_attributes_if_named(R"(<?xml?><workbook a="1"><x/></workbook>)", "workbook"), R"(a="1")");
}

TEST(XmlExtractElement, Cases) {
    // Returns the first element of that name, prefixed or not, as written. A start tag without its
    // end tag gives nullopt.
    EXPECT_EQ(xml_extract_element("<a><b>1</b><b>2</b></a>", "b"), "<b>1</b>");
    EXPECT_EQ(xml_extract_element("<a><b>", "b"), std::nullopt);
    EXPECT_EQ(xml_extract_element(R"(<p:b x="1"/>)", "b"), R"(<p:b x="1"/>)");
    // Names match exactly, so bb and bx are skipped.
    EXPECT_EQ(xml_extract_element(R"(<a><bb/><b y="2"></b></a>)", "b"), R"(<b y="2"></b>)");
    EXPECT_EQ(xml_extract_element("<a><b x='1'", "b"), std::nullopt);
    // The end tag that closes it: nested elements of its name, and markup holding its end tag, pass.
    EXPECT_EQ(xml_extract_element("<b><b>1</b></b>", "b"), "<b><b>1</b></b>");
    // Same-name elements nest, and end tags inside comments, processing instructions and CDATA do
    // not count. An end tag with a space before '>' closes the element.
    EXPECT_EQ(xml_extract_element("<a><b><!-- </b> --><?x </b>?><![CDATA[</b>]]>1</b ></a>", "b"),
              "<b><!-- </b> --><?x </b>?><![CDATA[</b>]]>1</b >");
    EXPECT_EQ(xml_extract_element("<!-- <b>x</b> --><a><b/></a>", "b"), "<b/>");
    EXPECT_EQ(xml_extract_element("<a><bx></b></bx><b>2</b></a>", "b"), "<b>2</b>");
}

TEST(XmlCollect, ChildrenAndElements) {
    using V = std::vector<std::string_view>;
    const std::string_view fonts = R"(<fonts count="2"><font><b/></font><font/></fonts>)";
    // Collects the direct children of the first container of that name, in document order.
    EXPECT_EQ(xml_collect_children(fonts, "fonts", "font"), V({"<font><b/></font>", "<font/>"}));
    EXPECT_EQ(xml_collect_children(R"(<fonts count="0"/>)", "fonts", "font"), V());
    EXPECT_EQ(xml_collect_children("<x/>", "fonts", "font"), V());
    // Collects matches at any depth, so the c inside d counts. The last c has no end tag and is
    // left out.
    EXPECT_EQ(xml_collect_elements("<r><c/><d><c>1</c></d><c>2", "c"), V({"<c/>", "<c>1</c>"}));
    // Commented-out containers and children are not seen.
    EXPECT_EQ(xml_collect_children("<s><!-- <fonts><font/></fonts> --><fonts><!-- <font/> --><font/></fonts></s>",
                                   "fonts", "font"),
              V({"<font/>"}));
}

TEST(XmlAppendToRoot, Cases) {
    // The text goes before the root's end tag, and markup after the root stays untouched.
    EXPECT_EQ(xml_append_to_root(R"(<?xml version="1.0"?><r/><!-- c -->)", "C"), R"(<?xml version="1.0"?><r>C</r><!-- c -->)");
    EXPECT_EQ(xml_append_to_root("<r></r><!-- </r> -->", "C"), "<r>C</r><!-- </r> -->");
    // A self-closing root is expanded, keeping the space before its '>'.
    EXPECT_EQ(xml_append_to_root("<a />", "C"), "<a >C</a>");
    EXPECT_EQ(xml_append_to_root(R"(<r a="1"></r>)", "C"), R"(<r a="1">C</r>)");
    // The end tag found is the root's own, not that of a nested element with the same name.
    EXPECT_EQ(xml_append_to_root("<r><r></r></r>tail", "C"), "<r><r></r>C</r>tail");
    // A root without an end tag, or text with no element, is returned unchanged.
    EXPECT_EQ(xml_append_to_root("<r>", "C"), "<r>");
    EXPECT_EQ(xml_append_to_root("plain", "C"), "plain");
}

TEST(XmlUpsertChildOrdered, Cases) {
    constexpr std::array<std::string_view, 2> order{"alignment", "protection"};
    // A missing child is inserted before the first child named later in the order.
    EXPECT_EQ(xml_upsert_child_ordered("<xf><protection/></xf>", "alignment", order, "<alignment/>"),
              "<xf><alignment/><protection/></xf>");
    EXPECT_EQ(xml_upsert_child_ordered("<xf><protection/></xf>", "alignment", order, std::nullopt),
              "<xf><protection/></xf>");
    // An existing child is replaced whole, attributes and all, and nullopt removes it.
    EXPECT_EQ(xml_upsert_child_ordered(R"(<xf><alignment a="1"/></xf>)", "alignment", order, "<alignment/>"),
              "<xf><alignment/></xf>");
    EXPECT_EQ(xml_upsert_child_ordered("<xf><alignment/><protection/></xf>", "protection", order, std::nullopt),
              "<xf><alignment/></xf>");
    // A self-closing parent is expanded to take the child.
    EXPECT_EQ(xml_upsert_child_ordered("<xf/>", "protection", order, "<protection/>"), "<xf><protection/></xf>");
    // Without an order, the child goes last.
    EXPECT_EQ(xml_replace_or_append_child("<font><b/></font>", "sz", R"(<sz val="11"/>)"),
              R"(<font><b/><sz val="11"/></font>)");
    // The element itself is replaced, not an earlier text that equals it.
    EXPECT_EQ(xml_upsert_child_ordered("<xf><!-- <protection/> --><protection/></xf>", "protection", order, "<p/>"),
              "<xf><!-- <protection/> --><p/></xf>");
}

TEST(XmlSetRootAttribute, Cases) {
    EXPECT_EQ(xml_set_root_attribute("<autoFilter ref='A1:B2' r:x='1'/>", "ref", "C1:D9"),
              R"(<autoFilter r:x="1" ref="C1:D9"/>)");
    // A line break in a value stays a reference: written raw, a reader would turn it into a space.
    EXPECT_EQ(xml_set_root_attribute(R"(<a id="1" r:id="2" b="x&#10;y"><c/></a>)", "id", "a&\"b\n"),
              R"(<a b="x&#10;y" id="a&amp;&quot;b&#10;"><c/></a>)");
    // A self-closing root loses the space before its slash, and text after the root stays.
    EXPECT_EQ(xml_set_root_attribute(R"(<?xml?><t x="1" />tail)", "y", "2"), R"(<?xml?><t x="1" y="2"/>tail)");
    EXPECT_EQ(xml_set_root_attribute(R"(<?xml version="1.0"?><!-- <t x --><t a="1"><c/></t>)", "b", "2"),
              R"(<?xml version="1.0"?><!-- <t x --><t a="1" b="2"><c/></t>)");
    // Text without an element is returned unchanged.
    EXPECT_EQ(xml_set_root_attribute("none", "y", "2"), "none");
}

TEST(XmlSetChildText, Cases) {
    // The content goes whole, nested elements and entities included; the tag and its attributes stay.
    EXPECT_EQ(xml_set_child_text(R"(<d a="1"><formula1 x='y'><f>A1</f>&amp;</formula1><formula2>B</formula2></d>)",
                                 "formula1", "C<1&\"2\""),
              R"(<d a="1"><formula1 x='y'>C&lt;1&amp;&quot;2&quot;</formula1><formula2>B</formula2></d>)");
    // A self-closing child is expanded with the new text, its prefix kept in the end tag.
    EXPECT_EQ(xml_set_child_text("<x:d><x:formula2 /></x:d>", "formula2", "7"), "<x:d><x:formula2 >7</x:formula2></x:d>");
    // Only below the root: a root of that name is no child of itself.
    EXPECT_EQ(xml_set_child_text("<formula1>A</formula1>", "formula1", "B"), "<formula1>A</formula1>");
    // A child without its end tag is left as it is.
    EXPECT_EQ(xml_set_child_text("<d><formula1>unclosed</d>", "formula1", "B"), "<d><formula1>unclosed</d>");
    // A missing child is not created: the text is returned unchanged.
    EXPECT_EQ(xml_set_child_text("<d/>", "formula1", "B"), "<d/>");
    EXPECT_EQ(xml_set_child_text("none", "formula1", "B"), "none");
}

}  // namespace
}  // namespace vantrel
