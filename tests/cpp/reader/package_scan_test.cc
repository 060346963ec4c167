// Tests of package part scanning: content types, hyperlinks, defined names, namespaces.
// Each case is one small part text and the facts it must yield.
#include "reader/package_scan.h"
#include "reader/relationships.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(PackageScan, ContentTypes) {
    // The Override without a ContentType gives no pair, the prefixed ct:Override is still read,
    // and entity references in values are decoded, so t&amp;u comes back as t&u.
    const auto entries = parse_content_types_xml(
        R"(<Types><Default Extension="png" ContentType="image/png"/><Override PartName="/y"/>)"
        R"(<ct:Override PartName="/x" ContentType="t&amp;u"/></Types>)");
    EXPECT_EQ(entries.defaults, Pairs({{"png", "image/png"}}));
    EXPECT_EQ(entries.overrides, Pairs({{"/x", "t&u"}}));
}

TEST(PackageScan, Hyperlinks) {
    const std::string_view sheet =
        R"(<worksheet><hyperlinks><hyperlink ref="A1" r:id="rId1"/><hyperlink ref="B2" location="S!A1"/>)"
        R"(<hyperlink ref="C3"></hyperlink></hyperlinks></worksheet>)";
    // Each hyperlink comes back as its raw element text, open and close tags included; with false
    // the one that carries an r:id is left out, and with true all three are kept.
    EXPECT_EQ(collect_sheet_hyperlinks(sheet, false),
              (std::vector<std::string>{R"(<hyperlink ref="B2" location="S!A1"/>)", R"(<hyperlink ref="C3"></hyperlink>)"}));
    EXPECT_EQ(collect_sheet_hyperlinks(sheet, true).size(), 3u);
    // A sheet with no hyperlinks element gives an empty list, not a failure.
    EXPECT_TRUE(collect_sheet_hyperlinks("<worksheet/>", true).empty());
}

TEST(PackageScan, DefinedNames) {
    // Only definedName elements with both a name and text give pairs: the empty Bad and the
    // nameless one are dropped, and the formula text is entity-decoded.
    EXPECT_EQ(parse_defined_names_xml(R"(<workbook><definedNames><definedName name="Rate">0.05</definedName>)"
                                      R"(<definedName name="Bad"/><definedName>x</definedName>)"
                                      R"(<definedName name="T" localSheetId="0">S!$A$1&amp;"x"</definedName>)"
                                      R"(</definedNames></workbook>)"),
              Pairs({{"Rate", "0.05"}, {"T", R"(S!$A$1&"x")"}}));
    // localSheetId counts every sheet element, the chartsheet too; an index past them names no sheet.
    using Scopes = std::vector<std::pair<std::string, std::optional<std::string>>>;
    // Each scope is the r:id of the sheet element at localSheetId, so 1 picks rId2 from the second
    // sheet; no localSheetId gives nullopt, and the nameless element is left out.
    EXPECT_EQ(parse_defined_name_scopes(R"(<workbook><sheets><sheet name="C" r:id="rId7"/><sheet name="S" r:id="rId2"/>)"
                                        R"(</sheets><definedNames><definedName name="All">1</definedName>)"
                                        R"(<definedName name="T" localSheetId="1">S!$A$1</definedName>)"
                                        R"(<definedName name="T" localSheetId="5">2</definedName><definedName>x</definedName>)"
                                        R"(</definedNames></workbook>)"),
              Scopes({{"All", std::nullopt}, {"T", "rId2"}, {"T", ""}}));
    const auto elements = collect_defined_name_elements(
        R"(<workbook><definedNames><definedName name="A">S!$A$1</definedName><definedName name="B"/></definedNames></workbook>)");
    ASSERT_EQ(elements.size(), 2u);
    // The two numbers are where the text starts and ends inside the element: the 22-character
    // start tag of A puts its 6-character value at 22 to 28, and the self-closing B, 23 characters
    // long, gives 23 for both.
    EXPECT_EQ(elements[0], (DefinedNameElement{R"(<definedName name="A">S!$A$1</definedName>)", 22, 28}));
    EXPECT_EQ(elements[1], (DefinedNameElement{R"(<definedName name="B"/>)", 23, 23}));
}

TEST(PackageScan, RelationshipsNamespace) {
    const std::string ns(kRelationshipsNamespace);
    // Empty attribute text gains the declaration behind a space; text already binding r to the
    // same URI comes back unchanged, r bound to another URI gives nullopt, and a default xmlns is
    // kept with r appended after it.
    EXPECT_EQ(ensure_relationships_namespace(""), " xmlns:r=\"" + ns + "\"");
    EXPECT_EQ(ensure_relationships_namespace("xmlns:r=\"" + ns + "\" a=\"1\""), "xmlns:r=\"" + ns + "\" a=\"1\"");
    EXPECT_EQ(ensure_relationships_namespace(R"(xmlns:r="urn:other")"), std::nullopt);
    EXPECT_EQ(ensure_relationships_namespace(R"(xmlns="u")"), "xmlns=\"u\" xmlns:r=\"" + ns + "\"");
}

}  // namespace
}  // namespace vantrel
