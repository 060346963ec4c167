// Tests of the relationships reader and of the one rule that turns a target into a part name.
// Each case is one small relationships part, or a target and the part it names.
#include "reader/relationships.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(Relationships, EveryElementWithItsAttributes) {
    const auto relationships = parse_relationships(
        R"(<Relationships><Relationship Id="rId1" Type="t&amp;u" Target="a.xml"/><Relationship id="low"/>)"
        R"(<r:Relationship Id="rId7" Type="link" Target="https://x.test/?a=1&amp;b=2" TargetMode="External">)"
        R"(</r:Relationship></Relationships>)");
    ASSERT_EQ(relationships.size(), 3u);
    EXPECT_EQ(relationships[0], (Relationship{"rId1", "t&u", "a.xml", ""}));
    // Attribute names are case-sensitive: "id" is no Id.
    EXPECT_EQ(relationships[1], Relationship{});
    EXPECT_EQ(relationships[2], (Relationship{"rId7", "link", "https://x.test/?a=1&b=2", "External"}));
    EXPECT_TRUE(relationships[2].external());
    EXPECT_EQ(repeated_relationship_id(relationships), std::nullopt);
}

TEST(Relationships, ByIdAndRepeatedIds) {
    const std::string_view rels =
        R"(<Relationships><Relationship Id="rId1" Type="http://x/worksheet" Target="worksheets/a.xml"/>)"
        R"(<Relationship Id="rId1" Type="http://x/worksheet" Target="worksheets/b.xml"/>)"
        R"(<Relationship Id="rId2" Type="http://x/worksheets" Target="c.xml"/>)"
        R"(<Relationship Id="rId3" Type="http://x/worksheet"/>)"
        R"(<Relationship Id="rId4" Type="http://x/styles" Target="styles.xml"></Relationship></Relationships>)";
    const auto by_id = parse_relationship_targets_by_id(rels, "/worksheet");
    ASSERT_EQ(by_id.size(), 1u);
    EXPECT_EQ(by_id.at("rId1"), "worksheets/b.xml");
    EXPECT_EQ(repeated_relationship_id(parse_relationships(rels)), "rId1");
    // Elements without an Id share none.
    EXPECT_EQ(repeated_relationship_id(parse_relationships("<Relationship Type=\"a\"/><Relationship Type=\"b\"/>")),
              std::nullopt);
}

TEST(Relationships, TargetsResolve) {
    EXPECT_EQ(relationships_part_of("xl/worksheets/sheet3.xml"), "xl/worksheets/_rels/sheet3.xml.rels");
    EXPECT_EQ(relationships_part_of("book.xml"), "_rels/book.xml.rels");
    EXPECT_EQ(resolve_relationship_target("xl/worksheets/_rels/sheet1.xml.rels", "../drawings/drawing1.xml"),
              "xl/drawings/drawing1.xml");
    EXPECT_EQ(resolve_relationship_target("xl/_rels/workbook.xml.rels", "/xl/theme/theme1.xml"), "xl/theme/theme1.xml");
    EXPECT_EQ(resolve_relationship_target("_rels/.rels", "docProps/core.xml"), "docProps/core.xml");
    EXPECT_EQ(resolve_relationship_target("xl/_rels/workbook.xml.rels", "./x/../tables/./t.xml"), "xl/tables/t.xml");
    // A target outside the package names no part, whatever its text.
    EXPECT_EQ(related_part("xl/_rels/workbook.xml.rels", Relationship{"rId1", "t", "theme/theme1.xml", "External"}),
              std::nullopt);
    EXPECT_EQ(related_part("xl/_rels/workbook.xml.rels", Relationship{"rId1", "t", "theme/theme1.xml", "Internal"}),
              "xl/theme/theme1.xml");
    bool escaped = false;
    EXPECT_EQ(resolve_part_target("xl/", "../../x.xml", &escaped), "x.xml");
    EXPECT_TRUE(escaped);
    EXPECT_EQ(resolve_part_target("xl/", "../x.xml", &escaped), "x.xml");
    EXPECT_FALSE(escaped);
}

}  // namespace
}  // namespace vantrel
