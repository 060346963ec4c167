// The style patch merges and the raw-text patchers of font, border, alignment and protection records.
#include "reader/style_patch.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(StylePatchMerge, LaterFieldsWinAndNothingIsCleared) {
    FontPatch font;
    font.size = 14;
    font.italic = kTriFalse;
    FontPatch bold;
    bold.bold = kTriTrue;
    // merge_font_patch copies only the fields the second patch sets, so size and italic survive
    // and bold is added.
    merge_font_patch(font, bold);
    EXPECT_EQ(font.size, 14);
    EXPECT_EQ(font.italic, kTriFalse);
    EXPECT_EQ(font.bold, kTriTrue);

    BorderPatch border;
    border.left = BorderSidePatch{"thin", std::nullopt};
    border.top = BorderSidePatch{"thick", std::nullopt};
    BorderPatch colour_only;
    colour_only.left = BorderSidePatch{std::nullopt, "FF00FF00"};
    // top stays because colour_only sets no top side.
    merge_border_patch(border, colour_only);
    EXPECT_EQ(border.left, (BorderSidePatch{std::nullopt, "FF00FF00"}));  // the side is replaced whole
    EXPECT_EQ(border.top, (BorderSidePatch{"thick", std::nullopt}));
}

TEST(StylePatchXml, FontChildrenReplacedInPlaceOrAppended) {
    FontPatch patch;
    patch.bold = kTriTrue;
    patch.color = "FFFF0000";
    // The existing color child is rewritten in place, rgb replacing theme, while b, absent from
    // the font, is appended last.
    EXPECT_EQ(patch_font_xml(R"(<font><sz val="11"/><color theme="1"/><name val="Calibri"/></font>)", patch),
              R"(<font><sz val="11"/><color rgb="FFFF0000"/><name val="Calibri"/><b val="1"/></font>)");
    FontPatch size;
    size.size = 12.0;
    EXPECT_EQ(patch_font_xml("<font/>", size), R"(<font><sz val="12"/></font>)");
    size.size = 1e21;
    // A size of 1e21 is written as plain digits, with no exponent.
    EXPECT_EQ(patch_font_xml("<font/>", size), R"(<font><sz val="1000000000000000000000"/></font>)");
}

TEST(StylePatchXml, BorderSidesKeepTheSchemaOrder) {
    BorderPatch bottom;
    bottom.bottom = BorderSidePatch{"thick", "FF000000"};
    // The bottom side is rebuilt in its place with its style attribute and a color child, the
    // other sides untouched.
    EXPECT_EQ(patch_border_xml("<border><left/><right/><top/><bottom/><diagonal/></border>", bottom),
              R"(<border><left/><right/><top/><bottom style="thick"><color rgb="FF000000"/></bottom><diagonal/></border>)");
    BorderPatch left;
    left.left = BorderSidePatch{"thin", std::nullopt};
    // A missing left is inserted before top, keeping the order left, right, top, bottom, diagonal.
    EXPECT_EQ(patch_border_xml("<border><top/></border>", left), R"(<border><left style="thin"/><top/></border>)");
    BorderPatch diagonal;
    diagonal.diagonal = BorderSidePatch{};
    // An empty side patch still writes an empty diagonal element, after top.
    EXPECT_EQ(patch_border_xml("<border><top/></border>", diagonal), "<border><top/><diagonal/></border>");
    EXPECT_EQ(format_border_side_xml("right", {std::nullopt, "FF123456"}), R"(<right><color rgb="FF123456"/></right>)");
}

TEST(StylePatchXml, AlignmentAndProtectionKeepOtherAttributes) {
    AlignmentPatch wrap;
    wrap.wrap_text = kTriTrue;
    // With no alignment child the result is a new alignment element alone, not the xf.
    EXPECT_EQ(patch_alignment_xml("<xf/>", wrap), R"(<alignment wrapText="1"/>)");
    AlignmentPatch centre;
    centre.horizontal = "center";
    // The patched attribute moves to the end and the others keep their values.
    EXPECT_EQ(patch_alignment_xml(R"(<xf><alignment horizontal="left" vertical="top"/></xf>)", centre),
              R"(<alignment vertical="top" horizontal="center"/>)");
    ProtectionPatch unlocked;
    unlocked.locked = kTriFalse;
    EXPECT_EQ(patch_protection_xml(R"(<xf><protection hidden="1"/></xf>)", unlocked),
              R"(<protection hidden="1" locked="0"/>)");
}

TEST(StylePatchXml, NamedStyleLookup) {
    const std::string styles =
        R"(<styleSheet><cellStyles><cellStyle name="Good" xfId="x"/><cellStyle name="Good" xfId="+3"/>)"
        R"(<cellStyle name="A&amp;B" xfId="4"/></cellStyles></styleSheet>)";
    // The first Good has an unreadable xfId and is passed over; +3 reads as 3. Names match
    // case-sensitively and after entity decoding.
    EXPECT_EQ(find_named_style_xf_id(styles, "Good"), 3u);
    EXPECT_EQ(find_named_style_xf_id(styles, "good"), std::nullopt);
    EXPECT_EQ(find_named_style_xf_id(styles, "A&B"), 4u);
    EXPECT_EQ(find_named_style_xf_id("<styleSheet/>", "Normal"), std::nullopt);
}

}  // namespace
}  // namespace vantrel
