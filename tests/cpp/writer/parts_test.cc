// The sheet part plan and the carried-over parts: part numbers, content types, the relationship walk.
#include <gtest/gtest.h>

#include "reader/zip_fixture.h"
#include "writer/package_parts.h"
#include "writer/relationships.h"
#include "writer/sheet_plan.h"

namespace vantrel {
namespace {

// Relationship type of the two worksheet entries in the fixture's workbook relationships part; the
// carry-over tests expect neither these relationships nor their sheet parts to be carried.
constexpr std::string_view kWorksheetType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";

// Builds a SheetInfo the way a loaded source sheet records itself, with fields in order: sheet id,
// relationship id, part path and display name. The trailing field stays empty.
SheetInfo loaded(std::string id, std::string rel_id, std::string part, std::string name) {
    return SheetInfo{std::move(id), std::move(rel_id), std::move(part), std::move(name), {}};
}

// Builds a relationships part with no XML declaration. Ids are numbered rId1, rId2, … in argument
// order, and types and targets are pasted in exactly as given.
std::string rels(std::initializer_list<std::pair<std::string_view, std::string_view>> relationships) {
    std::string out = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    // Pre-incremented below, so the first relationship gets rId1 and not rId0.
    int id = 0;
    for (const auto& [type, target] : relationships) {
        out += "<Relationship Id=\"rId" + std::to_string(++id) + "\" Type=\"" + std::string(type) + "\" Target=\"" +
               std::string(target) + "\"/>";
    }
    return out + "</Relationships>";
}

// The number is read from the digits between "sheet" and ".xml": leading zeros drop, so sheet007
// gives 7, and a leading plus sign is accepted, so sheet+4 gives 4.
TEST(WriterPlan, PartNumbers) {
    EXPECT_EQ(sheet_part_number("xl/worksheets/sheet7.xml"), 7u);
    EXPECT_EQ(sheet_part_number("xl/worksheets/sheet007.xml"), 7u);
    EXPECT_EQ(sheet_part_number("xl/worksheets/sheet+4.xml"), 4u);
    // Part names compare without letter case: the number is taken whatever the spelling.
    EXPECT_EQ(sheet_part_number("xl/worksheets/Sheet2.xml"), 2u);
    EXPECT_EQ(table_part_number("XL/Tables/Table3.XML"), 3u);
    // These are rejected: no digits, a minus sign, more digits than the result holds, a plus with
    // no digits, and a name outside xl/worksheets.
    for (const char* name : {"xl/worksheets/sheet.xml", "xl/worksheets/sheet-2.xml",
                             "xl/worksheets/sheet99999999999.xml", "xl/worksheets/sheet+.xml", "sheet1.xml"}) {
        EXPECT_EQ(sheet_part_number(name), std::nullopt) << name;
    }
    EXPECT_EQ(table_part_number("xl/tables/table12.xml"), 12u);
}

// Plans follow sheet_order (data, added, sums). Loaded sheets keep their part paths, new ones are
// numbered after the highest known part, and relationship ids are reissued in plan order.
TEST(WriterPlan, LoadedSheetsKeepTheirPartsAndNewOnesCountOn) {
    Vm vm;
    // Vm starts with a default sheet (see the next test), so both lists are emptied to leave only
    // the three keys added below.
    vm.sheets.clear();
    vm.sheet_order.clear();
    for (const char* key : {"data", "added", "sums"}) {
        vm.ensure_sheet(key);
    }
    vm.active_sheet = "data";
    vm.sheet_infos["data"] = loaded("1", "rId5", "xl/worksheets/sheet1.xml", "Data");
    vm.sheet_infos["sums"] = loaded("a", "rId6", "xl/worksheets/sheet2.xml", "Sums");
    // "gone" has an info record but no entry in vm.sheets, so it yields no plan but still feeds
    // the part counter.
    vm.sheet_infos["gone"] = loaded("7", "rId7", "xl/worksheets/sheet9.xml", "Gone");  // deleted since
    // The counters come from the vm itself: the highest part number among all infos is 9 (from
    // "gone"), and the highest numeric sheet id is 1.
    const auto plans = plan_sheet_parts(vm, PlanCounters{highest_info_part_number(vm), highest_sheet_id(vm)});
    ASSERT_EQ(plans.size(), 3u);
    EXPECT_EQ(plans[0].part_name, "xl/worksheets/sheet1.xml");
    EXPECT_EQ(plans[0].display_name, "Data");
    EXPECT_TRUE(plans[0].has_source_part);
    // The deleted sheet's part number still counts; its sheet id does not, and "a" is no number.
    EXPECT_EQ(plans[1].part_name, "xl/worksheets/sheet10.xml");
    EXPECT_EQ(plans[1].sheet_id, "2");
    EXPECT_EQ(plans[1].display_name, "added");
    EXPECT_FALSE(plans[1].has_source_part);
    // The non-numeric loaded id is written back unchanged rather than renumbered.
    EXPECT_EQ(plans[2].sheet_id, "a");
    // The loaded rId5 and rId6 are not reused; every plan gets rId1..rId3 by position.
    EXPECT_EQ((std::vector<std::string>{plans[0].rel_id, plans[1].rel_id, plans[2].rel_id}),
              (std::vector<std::string>{"rId1", "rId2", "rId3"}));
    // The relationships part path is derived from the part name: the folder gains _rels and the
    // file name gains .rels.
    EXPECT_EQ(plans[2].rels_part_name, "xl/worksheets/_rels/sheet2.xml.rels");
}

// Zeroed counters mean numbering starts at 1. The default sheet "sheet1" gets id 1 and part
// sheet1, and "Two" gets id 2 and part sheet2.
TEST(WriterPlan, WithoutSourceEverythingIsFresh) {
    Vm vm;
    vm.ensure_sheet("Two");
    const auto plans = plan_sheet_parts(vm, PlanCounters{});
    ASSERT_EQ(plans.size(), 2u);
    EXPECT_EQ(plans[0].display_name, "sheet1");
    EXPECT_EQ(plans[0].part_name, "xl/worksheets/sheet1.xml");
    EXPECT_EQ(plans[1].display_name, "Two");
    EXPECT_EQ(plans[1].sheet_id, "2");
    EXPECT_EQ(plans[1].part_name, "xl/worksheets/sheet2.xml");
}

// Overrides match the part name with a leading slash. Defaults match the extension exactly, and an
// .xml part without an override gets nothing even though an xml default exists.
TEST(WriterParts, ContentTypeOfACarriedPart) {
    ContentTypeEntries source;
    source.defaults = {{"png", "image/png"}, {"xml", "application/xml"}, {"PNG", "image/x-upper"}};
    source.overrides = {{"/xl/theme/theme1.xml", "application/vnd.theme"}};
    EXPECT_EQ(content_type_of_part("xl/theme/theme1.xml", source), "application/vnd.theme");
    EXPECT_EQ(content_type_of_part("xl/media/image1.png", source), "image/png");
    EXPECT_EQ(content_type_of_part("xl/theme/theme2.xml", source), std::nullopt);
    // "Png" matches neither the "png" nor the "PNG" default: extension lookup is case-sensitive.
    EXPECT_EQ(content_type_of_part("xl/media/a.Png", source), std::nullopt);
    // The VBA project gets its content type even though the source lists neither an override nor a
    // bin default.
    EXPECT_EQ(content_type_of_part("xl/vbaProject.bin", source), "application/vnd.ms-office.vbaProject");
    EXPECT_EQ(content_type_of_part("noextension", source), std::nullopt);
}

// A package with two loaded sheets whose drawings share one image.
struct TwoSheetPackage {
    // Declared before package, so the shared_ptr is initialised first and keeps the SourcePackage
    // alive while SourceParts refers to it.
    std::shared_ptr<const SourcePackage> kept = testing_zip::source_package_of(entries());
    SourceParts package{*kept};
    Vm vm;

    // The root relationships hold the workbook, the core properties and an external link. The
    // workbook relationships hold two sheets, a theme with an absolute target, calcChain and
    // vbaProject. Both sheets' drawings reach shared.png, and drawing2 also reaches a chart.
    static testing_zip::Entries entries() {
        const std::string drawing = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing";
        const std::string image = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
        const std::string chart = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart";
        return {
            {"[Content_Types].xml", "<Types><Default Extension=\"png\" ContentType=\"image/png\"/>"
                                    "<Override PartName=\"/xl/calcChain.xml\" ContentType=\"calc\"/></Types>"},
            {"_rels/.rels", rels({{"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument",
                                   "xl/workbook.xml"},
                                  {"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
                                   "docProps/core.xml"},
                                  {"http://x/ext", "https://example.com/a&b"}})},
            {"docProps/core.xml", "core"},
            {"xl/workbook.xml", "<workbook/>"},
            {"xl/_rels/workbook.xml.rels",
             rels({{kWorksheetType, "worksheets/sheet1.xml"},
                   {kWorksheetType, "worksheets/sheet2.xml"},
                   {"http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme", "/xl/theme/theme1.xml"},
                   {"http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain", "calcChain.xml"},
                   {"http://schemas.microsoft.com/office/2006/relationships/vbaProject", "vbaProject.bin"}})},
            {"xl/theme/theme1.xml", "theme"},
            {"xl/calcChain.xml", "chain"},
            {"xl/vbaProject.bin", "vba"},
            {"xl/styles.xml", "styles"},
            {"xl/worksheets/sheet1.xml", "<worksheet/>"},
            {"xl/worksheets/sheet2.xml", "<worksheet/>"},
            {"xl/worksheets/sub/extra.xml", "extra"},
            {"xl/worksheets/_rels/sheet1.xml.rels", rels({{drawing, "../drawings/drawing1.xml"}})},
            {"xl/worksheets/_rels/sheet2.xml.rels", rels({{drawing, "../drawings/drawing2.xml"}})},
            {"xl/drawings/drawing1.xml", "d1"},
            {"xl/drawings/drawing2.xml", "d2"},
            {"xl/drawings/_rels/drawing1.xml.rels", rels({{image, "../media/shared.png"}})},
            {"xl/drawings/_rels/drawing2.xml.rels", rels({{image, "../media/shared.png"}, {chart, "../charts/chart2.xml"}})},
            {"xl/media/shared.png", "png"},
            {"xl/charts/chart2.xml", "c2"},
        };
    }

    // Replaces the default sheet with One and Two (keys "one" and "two") and records loaded infos
    // that point at the fixture's sheet parts.
    TwoSheetPackage() {
        vm.sheets.clear();
        vm.sheet_order.clear();
        vm.ensure_sheet("One");
        vm.ensure_sheet("Two");
        vm.active_sheet = "one";
        vm.sheet_infos["one"] = loaded("1", "rId1", "xl/worksheets/sheet1.xml", "One");
        vm.sheet_infos["two"] = loaded("2", "rId2", "xl/worksheets/sheet2.xml", "Two");
    }
    // Both loaded sheets already use part numbers and sheet ids up to 2, so these counters match
    // what the helpers would compute.
    std::vector<SheetPartPlan> plans() const { return plan_sheet_parts(vm, PlanCounters{2, 2}); }
};

// The last argument true keeps the VBA project. The expected names are in name order; regenerated
// parts (content types, workbook and its relationships, calcChain, styles, both sheets) are
// absent. shared.png appears once although two drawings reach it.
TEST(WriterParts, EverythingButRegeneratedPartsIsCarried) {
    const TwoSheetPackage source;
    const CarriedParts carried = carry_over_parts(source.package, source.vm, source.plans(), true);
    EXPECT_EQ(carried.names,
              (std::vector<std::string>{"docProps/core.xml", "xl/charts/chart2.xml", "xl/drawings/_rels/drawing1.xml.rels",
                                        "xl/drawings/_rels/drawing2.xml.rels", "xl/drawings/drawing1.xml",
                                        "xl/drawings/drawing2.xml", "xl/media/shared.png", "xl/theme/theme1.xml",
                                        "xl/vbaProject.bin", "xl/worksheets/_rels/sheet1.xml.rels",
                                        "xl/worksheets/_rels/sheet2.xml.rels", "xl/worksheets/sub/extra.xml"}));
    ASSERT_EQ(carried.overrides.size(), 2u);
    // The png override comes from the source's png default. The theme gets no override because the
    // source gives .xml parts no type.
    EXPECT_EQ(carried.overrides[0].part_name, "/xl/media/shared.png");
    EXPECT_EQ(carried.overrides[1].content_type, "application/vnd.ms-office.vbaProject");
    // The theme survives by its absolute target; the calculation chain and the sheets do not, nor VBA's
    // relationship, which the workbook relationships part writes itself.
    ASSERT_EQ(carried.workbook_relationships.size(), 1u);
    EXPECT_EQ(carried.workbook_relationships[0].target, "/xl/theme/theme1.xml");
    // The carried theme relationship keeps its source id rId3.
    EXPECT_EQ(carried.workbook_relationships[0].id, "rId3");
    // Only the core properties relationship survives at package level; the office document
    // relationship and the external link are not carried.
    ASSERT_EQ(carried.package_relationships.size(), 1u);
    EXPECT_EQ(carried.package_relationships[0].target, "docProps/core.xml");
}

// With false, the VBA project part is not carried and its override goes too, leaving only the png
// override.
TEST(WriterParts, XlsxTargetDropsTheVbaProject) {
    const TwoSheetPackage source;
    const CarriedParts carried = carry_over_parts(source.package, source.vm, source.plans(), false);
    EXPECT_EQ(std::count(carried.names.begin(), carried.names.end(), "xl/vbaProject.bin"), 0);
    EXPECT_EQ(carried.overrides.size(), 1u);
}

// Only "two" leaves vm.sheets; its info record stays. Its sheet part, relationships, drawing2,
// drawing2's relationships and chart2 are excluded, but shared.png is not, because sheet one still
// reaches it through drawing1.
TEST(WriterParts, DeletedSheetTakesOnlyWhatNoKeptSheetReaches) {
    TwoSheetPackage source;
    source.vm.sheets.erase("two");
    std::erase(source.vm.sheet_order, "two");
    const auto excluded = excluded_parts(source.package, source.vm, source.plans());
    EXPECT_EQ(excluded, (std::set<std::string, std::less<>>{"xl/charts/chart2.xml", "xl/drawings/_rels/drawing2.xml.rels",
                                                            "xl/drawings/drawing2.xml", "xl/worksheets/_rels/sheet2.xml.rels",
                                                            "xl/worksheets/sheet2.xml"}));
    // A sheet whose record was replaced (deleted, then a sheet of the same name added) drops its part too.
    TwoSheetPackage replaced;
    // Blank id, relationship id and part mean the "two" sheet no longer claims sheet2.xml, so
    // exclusion matches the deleted case.
    replaced.vm.sheet_infos["two"] = SheetInfo{{}, {}, {}, "Two", {}};
    EXPECT_EQ(excluded_parts(replaced.package, replaced.vm, replaced.plans()), excluded);
}

// With true, the workbook gets the macro-enabled content type. Part names and content types are
// XML-escaped (& as &amp;, " as &quot;), and extra overrides follow the styles override at the
// end.
TEST(WriterParts, PackageLevelParts) {
    SheetPartPlan plan;
    plan.part_name = "xl/worksheets/a&b.xml";
    const std::string types = write_content_types_xml({plan}, true, {{"/x&y.bin", "t\"1"}});
    EXPECT_NE(types.find("<Override PartName=\"/xl/workbook.xml\" "
                         "ContentType=\"application/vnd.ms-excel.sheet.macroEnabled.main+xml\"/>\n"
                         "<Override PartName=\"/xl/worksheets/a&amp;b.xml\" "),
              std::string::npos);
    EXPECT_NE(types.find("styles+xml\"/>\n<Override PartName=\"/x&amp;y.bin\" ContentType=\"t&quot;1\"/>\n</Types>\n"),
              std::string::npos);
    // The given ids rId9 and rId1 are ignored. Relationships are renumbered in list order starting
    // at rId2, and types are escaped.
    const std::string root = write_root_rels_xml({{"rId9", "type&", "b"}, {"rId1", "t", "c"}});
    EXPECT_NE(root.find("<Relationship Id=\"rId2\" Type=\"type&amp;\" Target=\"b\"/>\n"
                        "<Relationship Id=\"rId3\" Type=\"t\" Target=\"c\"/>\n</Relationships>\n"),
              std::string::npos);
    // Every relationships part a save writes keeps a link's TargetMode: without it the link reads as a part.
    const Relationship link{"rId4", "t", "https://x.test/?a=1&b=2", "External"};
    // Targets are escaped, and the fourth field is written as TargetMode.
    EXPECT_EQ(relationships_part_xml({&link, 1}),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
              "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
              "<Relationship Id=\"rId4\" Type=\"t\" Target=\"https://x.test/?a=1&amp;b=2\" TargetMode=\"External\"/>"
              "</Relationships>\n");
}

}  // namespace
}  // namespace vantrel
