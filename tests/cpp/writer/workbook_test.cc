// The workbook part: sheet states and the active tab, defined names after sheet moves and deletes, kept
// elements with renumbered relationship ids, and the relationships part.
#include <gtest/gtest.h>

#include "writer/workbook_xml.h"

namespace vantrel {
namespace {

// Source part shared by the workbook tests. It has three sheets with r:ids rId1 to rId3 and an
// activeTab of 1. It has two external references, only rId7 of which is kept below, and three
// names scoped by localSheetId to positions 1, 2 and 0 beside one unscoped name. It also has a
// pivot cache on rId8 and a fileVersion that the written part drops.
constexpr std::string_view kSourceWorkbook =
    "<?xml version=\"1.0\"?>\n"
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<fileVersion appName=\"xl\"/><workbookPr date1904=\"0\"/>"
    "<bookViews><workbookView xWindow=\"0\" activeTab=\"1\"/></bookViews>"
    "<sheets><sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"B\" sheetId=\"2\" r:id=\"rId2\"/>"
    "<sheet name=\"C\" sheetId=\"3\" r:id=\"rId3\"/></sheets>"
    "<externalReferences><externalReference r:id=\"rId7\"/><externalReference r:id=\"rId99\"/></externalReferences>"
    "<definedNames><definedName name=\"all\">A!$A$1</definedName>"
    "<definedName name=\"onB\" localSheetId=\"1\">B!$A$1</definedName>"
    "<definedName name=\"onC\" localSheetId=\"2\">C!$A$1</definedName>"
    "<definedName name=\"onA\" localSheetId=\"0\" hidden=\"1\">A!$B$2</definedName></definedNames>"
    "<calcPr calcId=\"191029\"/>"
    "<pivotCaches><pivotCache cacheId=\"5\" r:id=\"rId8\"/></pivotCaches>"
    "<extLst><ext uri=\"x\"/></extLst></workbook>";

// A workbook loaded with the sheets A, B and C of kSourceWorkbook.
Vm loaded_abc() {
    Vm vm;
    // A default Vm already holds a sheet of its own (the worksheet tests write to "sheet1" in
    // one), so sheets and order are emptied first to leave exactly A, B and C.
    vm.sheets.clear();
    vm.sheet_order.clear();
    int n = 0;
    for (const char* name : {"A", "B", "C"}) {
        vm.ensure_sheet(name);
        ++n;
        // Each sheet gets sheetId n and r:id rIdn, matching the source's sheets element one for
        // one. The loaded sheets are then reached below by the keys "a", "b" and "c".
        vm.sheet_infos[sheet_key(name)] = SheetInfo{std::to_string(n), "rId" + std::to_string(n),
                                                   "xl/worksheets/sheet" + std::to_string(n) + ".xml", name, {}};
    }
    // The first sheet is made active, unlike the source's activeTab of 1, so a written bookViews
    // is expected to carry activeTab 0.
    vm.active_sheet = "a";
    return vm;
}

std::vector<SheetPartPlan> plans_of(const Vm& vm) { return plan_sheet_parts(vm, PlanCounters{3, 3}); }

// Returns the text from "<sheets>" up to, but not including, "</sheets>", so expected texts end
// with the last sheet line and its newline.
std::string sheets_element(const std::string& workbook) {
    const std::size_t begin = workbook.find("<sheets>");
    return workbook.substr(begin, workbook.find("</sheets>") - begin);
}

TEST(WriterWorkbook, DefinedNamesUnchangedWhileNoSheetMoved) {
    const Vm vm = loaded_abc();
    const auto names = remap_defined_names(kSourceWorkbook, vm);
    ASSERT_TRUE(names);
    // Being a substring of the source shows the element is reproduced verbatim, attribute order
    // included, when no sheet changed position.
    EXPECT_TRUE(std::string_view(kSourceWorkbook).find(*names) != std::string_view::npos);
}

TEST(WriterWorkbook, DefinedNamesFollowTheirSheetsAndDieWithThem) {
    Vm vm = loaded_abc();
    // C moved first, B deleted: A is now at 1, C at 0.
    std::erase(vm.sheet_order, "c");
    vm.sheet_order.insert(vm.sheet_order.begin(), "c");
    vm.sheets.erase("b");
    std::erase(vm.sheet_order, "b");
    // Tracing the order c, a: onB is dropped with B, onC goes from 2 to 0 and onA from 0 to 1. A
    // rewritten name gets localSheetId moved after its other attributes, while the unscoped "all"
    // passes untouched.
    EXPECT_EQ(remap_defined_names(kSourceWorkbook, vm),
              "<definedNames><definedName name=\"all\">A!$A$1</definedName>"
              "<definedName name=\"onC\" localSheetId=\"0\">C!$A$1</definedName>"
              "<definedName name=\"onA\" hidden=\"1\" localSheetId=\"1\">A!$B$2</definedName></definedNames>");
    // Names scoped to a sheet inserted before the others move up by one.
    Vm inserted = loaded_abc();
    // Inserting at position 0 gives the order New, A, B, C, so B's index goes from 1 to 2.
    inserted.ensure_sheet("New", 0);
    const auto moved = remap_defined_names(kSourceWorkbook, inserted);
    ASSERT_TRUE(moved);
    EXPECT_NE(moved->find("name=\"onB\" localSheetId=\"2\""), std::string::npos);
    // A workbook part whose only names were scoped to a deleted sheet keeps no definedNames element.
    Vm lone = loaded_abc();
    lone.sheets.erase("b");
    std::erase(lone.sheet_order, "b");
    // The source sheets carry only r:id attributes, and no names are needed for localSheetId 1 to
    // be matched to the deleted B, whose loaded info has rId2.
    EXPECT_EQ(remap_defined_names("<workbook><sheets><sheet r:id=\"rId1\"/><sheet r:id=\"rId2\"/></sheets><definedNames>"
                                  "<definedName name=\"x\" localSheetId=\"1\">B!A1</definedName></definedNames></workbook>",
                                  lone),
              std::nullopt);
}

TEST(WriterWorkbook, KeptElementsInSchemaOrderWithRenumberedIds) {
    const Vm vm = loaded_abc();
    const auto plans = plans_of(vm);
    const std::vector<Relationship> kept = {{"rId8", "pivot", "pivotCache/def1.xml"}, {"rId7", "ext", "externalLinks/e1.xml"}};
    // Kept relationships are numbered in list order after the three sheet ids and the two fixed
    // ids that follow them when there is no VBA project. So rId8, listed first, becomes rId6 and
    // rId7 keeps rId7, whatever their old numbers were.
    const RelationshipIdMap ids = renumber_workbook_relationships(plans.size(), false, kept);
    EXPECT_EQ(ids.at("rId8"), "rId6");
    EXPECT_EQ(ids.at("rId7"), "rId7");
    // The expected part shows what keeping does: fileVersion is dropped, and rId99, absent from
    // the id map, loses its externalReference. The pivotCache r:id is rewritten through the map,
    // activeTab follows the active sheet, and each kept element stands on its own line after a
    // declaration of the writer's own.
    const std::string workbook = write_workbook_xml(plans, vm, keep_workbook_elements(kSourceWorkbook, vm, ids));
    EXPECT_EQ(workbook,
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
              "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
              "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">\n"
              "<workbookPr date1904=\"0\"/>\n"
              "<bookViews><workbookView xWindow=\"0\" activeTab=\"0\"/></bookViews>\n"
              "<sheets>\n<sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/>\n<sheet name=\"B\" sheetId=\"2\" r:id=\"rId2\"/>\n"
              "<sheet name=\"C\" sheetId=\"3\" r:id=\"rId3\"/>\n</sheets>\n"
              "<externalReferences><externalReference r:id=\"rId7\"/></externalReferences>\n"
              "<definedNames><definedName name=\"all\">A!$A$1</definedName>"
              "<definedName name=\"onB\" localSheetId=\"1\">B!$A$1</definedName>"
              "<definedName name=\"onC\" localSheetId=\"2\">C!$A$1</definedName>"
              "<definedName name=\"onA\" localSheetId=\"0\" hidden=\"1\">A!$B$2</definedName></definedNames>\n"
              "<calcPr calcId=\"191029\"/>\n"
              "<pivotCaches><pivotCache cacheId=\"5\" r:id=\"rId6\"/></pivotCaches>\n"
              "<extLst><ext uri=\"x\"/></extLst>\n</workbook>\n");
}

TEST(WriterWorkbook, SheetStatesAndTheActiveTab) {
    Vm vm = loaded_abc();
    // States are set by sheet key. B is given Visible explicitly, which writes no state attribute,
    // just as an unset state does.
    vm.sheet_states["a"] = SheetState::Hidden;
    vm.sheet_states["c"] = SheetState::VeryHidden;
    vm.sheet_states["b"] = SheetState::Visible;
    const auto plans = plans_of(vm);
    // The active sheet is hidden: the first visible one opens.
    EXPECT_EQ(active_tab(plans, vm), 1u);
    const std::string workbook = write_workbook_xml(plans, vm, {});
    EXPECT_EQ(sheets_element(workbook),
              "<sheets>\n<sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\" state=\"hidden\"/>\n"
              "<sheet name=\"B\" sheetId=\"2\" r:id=\"rId2\"/>\n"
              "<sheet name=\"C\" sheetId=\"3\" r:id=\"rId3\" state=\"veryHidden\"/>\n");
    // With no kept bookViews, a bare workbookView holding only activeTab is written right before
    // the sheets element.
    EXPECT_NE(workbook.find("<bookViews><workbookView activeTab=\"1\"/></bookViews>\n<sheets>"), std::string::npos);
    // Every sheet hidden: the active one is written visible and opens.
    vm.sheet_states["b"] = SheetState::Hidden;
    vm.active_sheet = "c";
    EXPECT_EQ(active_tab(plans, vm), 2u);
    EXPECT_NE(write_workbook_xml(plans, vm, {}).find("<sheet name=\"C\" sheetId=\"3\" r:id=\"rId3\"/>"), std::string::npos);
    // A first visible tab beyond the sheets left goes back to the first.
    KeptWorkbookElements kept;
    kept.book_views = "<bookViews><workbookView firstSheet=\"5\" activeTab=\"2\"/></bookViews>";
    // firstSheet 5 lies beyond the three sheets and is reset to 0. The new value stands after
    // activeTab, which already held 2 and keeps its place.
    EXPECT_NE(write_workbook_xml(plans, vm, kept).find("<bookViews><workbookView activeTab=\"2\" firstSheet=\"0\"/></bookViews>"),
              std::string::npos);
    kept.book_views = "<bookViews><workbookView firstSheet=\"1\"/></bookViews>";
    // firstSheet 1 is within range and stays, and the missing activeTab is appended after it.
    EXPECT_NE(write_workbook_xml(plans, vm, kept).find("<workbookView firstSheet=\"1\" activeTab=\"2\"/>"),
              std::string::npos);
    // The first sheet active and visible needs no book views.
    vm.sheet_states.clear();
    vm.active_sheet = "a";
    // A visible first sheet that is active, with nothing kept, writes no bookViews element at all.
    EXPECT_EQ(write_workbook_xml(plans, vm, {}).find("bookViews"), std::string::npos);
}

TEST(WriterWorkbook, RootAttributes) {
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string rels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    // The root name must match and its main namespace must be the SpreadsheetML one, either
    // default or prefixed. xmlns:r is added when absent. A prefixed main namespace also gets a
    // default xmlns appended. Another main namespace, an r prefix bound elsewhere, no namespace or
    // a wrong root name give nullopt.
    EXPECT_EQ(kept_root_attributes("<workbook xmlns=\"" + main + "\" xmlns:mc=\"m\">", "workbook"),
              "xmlns=\"" + main + "\" xmlns:mc=\"m\" xmlns:r=\"" + rels + "\"");
    EXPECT_EQ(kept_root_attributes("<x:worksheet xmlns:x=\"" + main + "\">", "worksheet"),
              "xmlns:x=\"" + main + "\" xmlns:r=\"" + rels + "\" xmlns=\"" + main + "\"");
    EXPECT_EQ(kept_root_attributes("<workbook xmlns=\"other\">", "workbook"), std::nullopt);
    EXPECT_EQ(kept_root_attributes("<workbook xmlns:r=\"other\">", "workbook"), std::nullopt);
    EXPECT_EQ(kept_root_attributes("<workbook>", "workbook"), std::nullopt);
    EXPECT_EQ(kept_root_attributes("<other xmlns=\"" + main + "\">", "workbook"), std::nullopt);
}

TEST(WriterWorkbook, RelationshipsPart) {
    Vm vm;
    // A default Vm plus "second" gives two sheets, planned with default counters, so sheets take
    // rId1 and rId2 and targets are relative to the workbook part.
    vm.ensure_sheet("second");
    const auto plans = plan_sheet_parts(vm, PlanCounters{});
    // The kept relationship's old id rId3 is ignored. After the sheets, sharedStrings on rId3 and
    // the VBA project on rId5, it is numbered rId6, and its type text is escaped.
    const std::string with_vba = write_workbook_rels_xml(plans, true, {{"rId3", "theme&", "theme/theme1.xml"}});
    EXPECT_NE(with_vba.find("<Relationship Id=\"rId2\" "
                            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                            "Target=\"worksheets/sheet2.xml\"/>\n"
                            "<Relationship Id=\"rId3\" "
                            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
                            "Target=\"sharedStrings.xml\"/>\n"),
              std::string::npos);
    EXPECT_NE(with_vba.find("<Relationship Id=\"rId5\" Type=\"http://schemas.microsoft.com/office/2006/relationships/"
                            "vbaProject\" Target=\"vbaProject.bin\"/>\n"
                            "<Relationship Id=\"rId6\" Type=\"theme&amp;\" Target=\"theme/theme1.xml\"/>\n"
                            "</Relationships>\n"),
              std::string::npos);
    // Without a VBA project, the first kept relationship takes rId5, the id the project would have
    // had.
    EXPECT_NE(write_workbook_rels_xml(plans, false, {{"x", "t", "a"}}).find("<Relationship Id=\"rId5\" Type=\"t\""),
              std::string::npos);
}

}  // namespace
}  // namespace vantrel
