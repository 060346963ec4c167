// Table parts as text: reading them into records, building new ones and patching loaded ones edit by edit.
#include "reader/table_part.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel {
namespace {

// The main spreadsheet namespace that build_table_part_xml writes as the default xmlns.
constexpr std::string_view kNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// declared puts the XML declaration and a newline before a body, as built parts and the loaded
// samples have.
std::string declared(std::string_view body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n" + std::string(body);
}

// kFullPart uses the x prefix throughout, a signed count +1, the word false, entities in a name
// and a formula, and a column with neither id nor formula text.
const std::string kFullPart = declared(
    "<x:table xmlns:x=\"u\" id=\"4\" name=\"Sales\" displayName=\"Sales_2\" ref=\"B2:D9\" headerRowCount=\"0\" "
    "totalsRowCount=\"+1\" totalsRowShown=\"false\"><x:autoFilter ref=\"B2:D8\"><x:filterColumn colId=\"1\">"
    "<x:filters><x:filter val=\"East\"/></x:filters></x:filterColumn><x:filterColumn colId=\"2\">"
    "<x:colorFilter dxfId=\"0\"/></x:filterColumn></x:autoFilter><x:tableColumns count=\"3\">"
    "<x:tableColumn id=\"1\" name=\"Region\" totalsRowLabel=\"Total\"/>"
    "<x:tableColumn id=\"2\" name=\"Q&amp;1\" totalsRowFunction=\"sum\"><x:calculatedColumnFormula>"
    "SUM(Sales[Qty])&amp;\"x\"</x:calculatedColumnFormula></x:tableColumn>"
    "<x:tableColumn name=\"Empty\"><x:calculatedColumnFormula/></x:tableColumn></x:tableColumns>"
    "<x:tableStyleInfo name=\"TableStyleMedium9\" showRowStripes=\"1\"/></x:table>");

TEST(TablePartRead, EveryFieldOfAFullPart) {
    const auto table = parse_table_part_xml(kFullPart);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->name, "Sales");
    EXPECT_EQ(table->display_name, "Sales_2");
    // A CellRect lists first row, first column, last row, last column: B2:D9 is rows 2 to 9 over
    // columns B=2 to D=4, hence {2, 2, 9, 4}.
    EXPECT_EQ(table->ref, (CellRect{2, 2, 9, 4}));
    EXPECT_EQ(table->auto_filter_ref, (CellRect{2, 2, 8, 4}));
    EXPECT_EQ(table->header_row_count, 0u);
    // +1 reads as 1 and false as false.
    EXPECT_EQ(table->totals_row_count, 1u);
    EXPECT_FALSE(table->totals_row_shown);
    EXPECT_EQ(table->style_name, "TableStyleMedium9");
    // A record read from text alone has no part path and no pending edits.
    EXPECT_TRUE(table->part_path.empty());
    EXPECT_TRUE(table->pending_edits.empty());
    ASSERT_EQ(table->columns.size(), 3u);
    // TableColumn holds name, id, totals-row function, totals-row label and formula, in that
    // order; an empty calculatedColumnFormula gives nullopt, as in the third column.
    EXPECT_EQ(table->columns[0], (TableColumn{"Region", "1", std::nullopt, "Total", std::nullopt}));
    EXPECT_EQ(table->columns[1], (TableColumn{"Q&1", "2", "sum", std::nullopt, "SUM(Sales[Qty])&\"x\""}));
    EXPECT_EQ(table->columns[2], (TableColumn{"Empty", std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
    // The colour filter is no criterion the model holds; the values filter is.
    ASSERT_EQ(table->autofilter_columns.size(), 1u);
    EXPECT_EQ(table->autofilter_columns[0].col_id, 1u);
    EXPECT_EQ(table->autofilter_columns[0].criteria, (FilterCriteria{FilterCriteria::Values{{"East"}}}));
}

TEST(TablePartRead, DefaultsAndRefusals) {
    const auto plain = parse_table_part_xml(
        "<table name=\"T\" ref=\"A1:B3\" headerRowCount=\"x\" totalsRowCount=\"-1\"><tableColumns>"
        "<tableColumn id=\"1\" name=\"a\"/></tableColumns></table>");
    ASSERT_TRUE(plain);
    // displayName falls back to name, an unreadable headerRowCount to 1 and a negative
    // totalsRowCount to 0; totalsRowShown defaults to true.
    EXPECT_EQ(plain->display_name, "T");
    EXPECT_EQ(plain->header_row_count, 1u);
    EXPECT_EQ(plain->totals_row_count, 0u);
    EXPECT_TRUE(plain->totals_row_shown);
    EXPECT_FALSE(plain->style_name);
    EXPECT_FALSE(plain->auto_filter_ref);
    // A table without ref, and one whose ref is a single cell rather than a range, give no record;
    // a missing name does not, as no_filter below shows.
    EXPECT_FALSE(parse_table_part_xml("<table name=\"T\"><tableColumns/></table>"));
    EXPECT_FALSE(parse_table_part_xml("<table name=\"T\" ref=\"A1\"/>"));
    // An autoFilter whose ref is no rectangle gives no filter reference, and its columns are not read.
    const auto no_filter = parse_table_part_xml(
        "<table ref=\"A1:B3\"><autoFilter ref=\"A1\"><filterColumn colId=\"0\"><filters><filter val=\"1\"/></filters>"
        "</filterColumn></autoFilter></table>");
    ASSERT_TRUE(no_filter);
    EXPECT_FALSE(no_filter->auto_filter_ref);
    EXPECT_TRUE(no_filter->autofilter_columns.empty());
}

TEST(TablePartRead, SheetTablePartIds) {
    // tablePart elements without an r:id are skipped, and the others keep document order in either
    // tag form.
    EXPECT_EQ(sheet_table_part_ids("<worksheet><sheetData><row r=\"1\"/></sheetData><tableParts count=\"3\">"
                                   "<tablePart r:id=\"rId2\"/><tablePart/><tablePart r:id=\"rId5\"></tablePart>"
                                   "</tableParts></worksheet>"),
              (std::vector<std::string>{"rId2", "rId5"}));
    // No tableParts element gives an empty list.
    EXPECT_TRUE(sheet_table_part_ids("<worksheet><sheetData/></worksheet>").empty());
}

// named gives a column with only its name set, the other fields left at their defaults.
TableColumn named(std::string name) {
    TableColumn column;
    column.name = std::move(name);
    return column;
}

TEST(TablePartBuild, NewPartText) {
    Table table;
    table.name = "Sales";
    table.display_name = "Sales";
    table.ref = CellRect{1, 1, 5, 3};
    table.auto_filter_ref = table.ref;
    table.header_row_count = 1;
    table.columns = {named("Region"), named("Q1"), named("A&B")};
    // The id argument becomes the table id, CellRect{1, 1, 5, 3} becomes A1:C5, columns are
    // numbered 1 to 3, & in a name is escaped, totalsRowShown is 0, and with no style and no
    // filter columns there is no tableStyleInfo and the autoFilter is self-closing.
    EXPECT_EQ(build_table_part_xml(table, 3),
              declared(fmt::format(
                  "<table xmlns=\"{}\" id=\"3\" name=\"Sales\" displayName=\"Sales\" ref=\"A1:C5\" headerRowCount=\"1\" "
                  "totalsRowShown=\"0\"><autoFilter ref=\"A1:C5\"/><tableColumns count=\"3\"><tableColumn id=\"1\" "
                  "name=\"Region\"/><tableColumn id=\"2\" name=\"Q1\"/><tableColumn id=\"3\" name=\"A&amp;B\"/>"
                  "</tableColumns></table>\n",
                  kNs)));

    table.style_name = "TableStyleLight1";
    FilterColumn column;
    column.col_id = 1;
    column.show_button = true;
    column.criteria = FilterCriteria{FilterCriteria::Values{{"x"}}};
    table.autofilter_columns = {column};
    // With a style set, tableStyleInfo is written with only row stripes on, and the filter column
    // goes inside autoFilter before tableColumns.
    const std::string built = build_table_part_xml(table, 1);
    EXPECT_NE(built.find("<autoFilter ref=\"A1:C5\"><filterColumn colId=\"1\"><filters><filter val=\"x\"/></filters>"
                         "</filterColumn></autoFilter><tableColumns"),
              std::string::npos);
    EXPECT_TRUE(built.ends_with("</tableColumns><tableStyleInfo name=\"TableStyleLight1\" showFirstColumn=\"0\" "
                                "showLastColumn=\"0\" showRowStripes=\"1\" showColumnStripes=\"0\"/></table>\n"));
    // What the part says reads back as what was built.
    const auto read = parse_table_part_xml(built);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->columns.size(), 3u);
    EXPECT_EQ(read->columns[2].name, "A&B");
    EXPECT_EQ(read->autofilter_columns.size(), 1u);
    EXPECT_EQ(read->style_name, "TableStyleLight1");
}

// A table copied from a loaded one is written with what it holds: totals row, formulas, filter, and no
// autoFilter when it had none.
TEST(TablePartBuild, WhatTheRecordHoldsReadsBack) {
    const auto loaded = parse_table_part_xml(kFullPart);
    ASSERT_TRUE(loaded);
    // Building from the loaded record and reading back gives the same record apart from the column
    // ids, which are numbered anew, and the filter columns, which are compared by criteria and
    // then copied over.
    auto read = parse_table_part_xml(build_table_part_xml(*loaded, 9));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->columns[2].id, "3");  // columns are numbered anew
    read->columns[2].id.reset();
    ASSERT_EQ(read->autofilter_columns.size(), 1u);
    EXPECT_EQ(read->autofilter_columns[0].criteria, loaded->autofilter_columns[0].criteria);
    read->autofilter_columns = loaded->autofilter_columns;
    // With those differences removed, the counts, totals labels and functions, formulas and style
    // all survive the round trip.
    EXPECT_EQ(*read, *loaded);

    Table bare = *loaded;
    bare.auto_filter_ref.reset();
    bare.autofilter_columns.clear();
    const std::string built = build_table_part_xml(bare, 1);
    // Without an autoFilter reference and columns, no autoFilter element is written at all.
    EXPECT_EQ(built.find("autoFilter"), std::string::npos);
    // The loaded counts, 0 header rows and 1 totals row, are written, and the loaded
    // totalsRowShown false becomes 0.
    EXPECT_NE(built.find("headerRowCount=\"0\" totalsRowCount=\"1\" totalsRowShown=\"0\">"), std::string::npos);
}

// A loaded part: declaration, a sort state between autoFilter and tableColumns, a formula inside a column.
const std::string kLoaded = declared(
    "<table xmlns=\"u\" id=\"1\" name=\"T\" displayName=\"T\" ref=\"A1:C4\">"
    "<autoFilter ref=\"A1:C4\" extra=\"k\"><filterColumn colId=\"0\" hiddenButton=\"1\"><filters><filter val=\"a\"/>"
    "</filters></filterColumn><filterColumn colId=\"1\"><filters blank=\"1\"/></filterColumn></autoFilter>"
    "<sortState ref=\"A2:C4\"/><tableColumns count=\"3\"><tableColumn id=\"1\" name=\"A\"/><tableColumn id=\"2\" "
    "name=\"B\"><calculatedColumnFormula>[A]*2</calculatedColumnFormula></tableColumn><tableColumn id=\"7\" "
    "name=\"C\"/></tableColumns><tableStyleInfo name=\"S1\" showRowStripes=\"1\"/></table>\n");

// Each case patches kLoaded with its edits and checks one text the result holds and, unless gone
// is empty, one it lacks.
struct PatchCase {
    const char* what;
    std::vector<TableEdit> edits;
    std::string_view find;  // a text the patched part holds
    std::string_view gone;  // a text it no longer holds (empty: none)
};

// values gives criteria listing exactly one value.
FilterCriteria values(std::string value) { return FilterCriteria{FilterCriteria::Values{{std::move(value)}}}; }

TEST(TablePartPatch, EachEditChangesItsElementOnly) {
    // The cases show the patch rules: an attribute that is set moves to the end of its tag, a new
    // column takes the id one above the largest (7 gives 8) and has its name escaped, an inserted
    // column takes that same id wherever it goes, a replaced filter column goes after the rest,
    // and clearing every filter column leaves a self-closing autoFilter with its other attributes.
    const std::vector<PatchCase> cases = {
        {"display name, root rewritten from its tag, the declaration kept",
         {TableEdit{TableEdit::SetDisplayName{"New"}}},
         "?>\n<table xmlns=\"u\" id=\"1\" name=\"T\" ref=\"A1:C4\" displayName=\"New\">",
         "displayName=\"T\""},
        {"ref", {TableEdit{TableEdit::SetRef{CellRect{1, 1, 1, 1}}}}, "name=\"T\" displayName=\"T\" ref=\"A1:A1\">", ""},
        {"totals row shown", {TableEdit{TableEdit::SetTotalsRowShown{true}}}, "ref=\"A1:C4\" totalsRowShown=\"1\">", ""},
        {"autofilter ref keeps the columns",
         {TableEdit{TableEdit::SetAutoFilterRef{CellRect{1, 1, 9, 3}}}},
         "<autoFilter extra=\"k\" ref=\"A1:C9\"><filterColumn colId=\"0\" hiddenButton=\"1\">",
         "ref=\"A1:C4\" extra"},
        {"style renamed, flags kept",
         {TableEdit{TableEdit::SetStyleName{"S&2"}}},
         "</tableColumns><tableStyleInfo showRowStripes=\"1\" name=\"S&amp;2\"/></table>",
         "S1"},
        {"style removed", {TableEdit{TableEdit::SetStyleName{std::nullopt}}}, "</tableColumns></table>", "tableStyleInfo"},
        {"column added above the largest id",
         {TableEdit{TableEdit::AddColumn{"D<", std::nullopt}}},
         "<sortState ref=\"A2:C4\"/><tableColumns count=\"4\"><tableColumn id=\"1\" name=\"A\"/><tableColumn id=\"2\" "
         "name=\"B\"><calculatedColumnFormula>[A]*2</calculatedColumnFormula></tableColumn><tableColumn id=\"7\" "
         "name=\"C\"/><tableColumn id=\"8\" name=\"D&lt;\"/></tableColumns>",
         ""},
        {"column inserted at a position",
         {TableEdit{TableEdit::AddColumn{"N", 1}}},
         "<tableColumns count=\"4\"><tableColumn id=\"1\" name=\"A\"/><tableColumn id=\"8\" name=\"N\"/>"
         "<tableColumn id=\"2\" name=\"B\">",
         ""},
        {"column removed, the formula of another kept",
         {TableEdit{TableEdit::RemoveColumn{"A"}}},
         "<tableColumns count=\"2\"><tableColumn id=\"2\" name=\"B\"><calculatedColumnFormula>",
         "name=\"A\""},
        {"removing an unknown column rewrites the count only",
         {TableEdit{TableEdit::RemoveColumn{"Z"}}},
         "<tableColumns count=\"3\"><tableColumn id=\"1\" name=\"A\"/>",
         ""},
        {"add then remove",
         {TableEdit{TableEdit::AddColumn{"X", std::nullopt}}, TableEdit{TableEdit::RemoveColumn{"X"}}},
         "<tableColumns count=\"3\"><tableColumn id=\"1\" name=\"A\"/>",
         "\"X\""},
        {"filter column replaced goes last without its buttons",
         {TableEdit{TableEdit::SetFilterColumn{0, values("z")}}},
         "<autoFilter extra=\"k\" ref=\"A1:C4\"><filterColumn colId=\"1\"><filters blank=\"1\"/></filterColumn>"
         "<filterColumn colId=\"0\"><filters><filter val=\"z\"/></filters></filterColumn></autoFilter><sortState",
         "hiddenButton"},
        {"filter column cleared",
         {TableEdit{TableEdit::ClearFilterColumn{1}}, TableEdit{TableEdit::ClearFilterColumn{0}}},
         "<autoFilter extra=\"k\" ref=\"A1:C4\"/><sortState",
         "filterColumn"},
    };
    for (const PatchCase& c : cases) {
        // Each case starts again from kLoaded, so no edit carries over into the next case.
        const std::string patched = patch_table_part_xml(kLoaded, c.edits);
        EXPECT_NE(patched.find(c.find), std::string::npos) << c.what << "\n" << patched;
        if (!c.gone.empty()) {
            // gone is checked only when set, since an empty string is found in any text.
            EXPECT_EQ(patched.find(c.gone), std::string::npos) << c.what << "\n" << patched;
        }
    }
    // Edits that replace an inner element keep the rest of the text, declaration included.
    const std::string style = patch_table_part_xml(kLoaded, std::vector<TableEdit>{TableEdit{TableEdit::SetStyleName{"S2"}}});
    // Everything before tableStyleInfo, the declaration included, is byte for byte the same.
    EXPECT_EQ(style.substr(0, style.find("<tableStyleInfo")), kLoaded.substr(0, kLoaded.find("<tableStyleInfo")));
    // No edits give the text back unchanged.
    EXPECT_EQ(patch_table_part_xml(kLoaded, {}), kLoaded);
}

TEST(TablePartPatch, MissingTargets) {
    const std::string bare = "<table ref=\"A1:B2\"></table>";
    // Nothing to change: no autoFilter to re-point or filter, no style to drop.
    for (const TableEdit& edit : {TableEdit{TableEdit::SetAutoFilterRef{CellRect{1, 1, 2, 2}}},
                                  TableEdit{TableEdit::SetFilterColumn{0, values("a")}},
                                  TableEdit{TableEdit::ClearFilterColumn{0}}, TableEdit{TableEdit::SetStyleName{}}}) {
        EXPECT_EQ(patch_table_part_xml(bare, std::vector<TableEdit>{edit}), bare);
    }
    // Setting a style where none exists appends a tableStyleInfo holding only the name.
    EXPECT_EQ(patch_table_part_xml(bare, std::vector<TableEdit>{TableEdit{TableEdit::SetStyleName{"S"}}}),
              "<table ref=\"A1:B2\"><tableStyleInfo name=\"S\"/></table>");
    // Adding a column creates tableColumns with id 1, and removing one from a table with none
    // still writes an empty tableColumns with count 0.
    EXPECT_EQ(patch_table_part_xml(bare, std::vector<TableEdit>{TableEdit{TableEdit::AddColumn{"a", std::nullopt}}}),
              "<table ref=\"A1:B2\"><tableColumns count=\"1\"><tableColumn id=\"1\" name=\"a\"/></tableColumns></table>");
    EXPECT_EQ(patch_table_part_xml(bare, std::vector<TableEdit>{TableEdit{TableEdit::RemoveColumn{"a"}}}),
              "<table ref=\"A1:B2\"><tableColumns count=\"0\"></tableColumns></table>");
    // A column added where no id reads gets 1; one added after the largest possible id takes a free one.
    EXPECT_NE(patch_table_part_xml("<table><tableColumns><tableColumn id=\"x\" name=\"a\"/></tableColumns></table>",
                                   std::vector<TableEdit>{TableEdit{TableEdit::AddColumn{"b", std::nullopt}}})
                  .find("<tableColumn id=\"1\" name=\"b\"/>"),
              std::string::npos);
    // 4294967295 is the largest 32-bit unsigned value, so no id one above it fits; the new column
    // gets 2 here, an id not yet in use.
    EXPECT_NE(patch_table_part_xml("<table><tableColumns><tableColumn id=\"1\"/><tableColumn id=\"4294967295\"/>"
                                   "</tableColumns></table>",
                                   std::vector<TableEdit>{TableEdit{TableEdit::AddColumn{"b", std::nullopt}}})
                  .find("<tableColumn id=\"2\" name=\"b\"/>"),
              std::string::npos);
    // An autoFilter without ref gets an empty one when its columns are rewritten.
    EXPECT_EQ(patch_table_part_xml("<table><autoFilter/></table>",
                                   std::vector<TableEdit>{TableEdit{TableEdit::ClearFilterColumn{0}}}),
              "<table><autoFilter ref=\"\"/></table>");
}

TEST(TablePartPatch, DropFilters) {
    const std::vector<std::string_view> filters = {"<filterColumn colId=\"0\"/>", "<filterColumn colId=\"x\"/>",
                                                   "<filterColumn/>", "<filterColumn colId=\"+1\"/>"};
    // The +1 colId reads as 1 and is dropped, while the unreadable and missing colIds are kept.
    EXPECT_EQ(drop_filter_column_with_col_id(filters, 1),
              (std::vector<std::string_view>{filters[0], filters[1], filters[2]}));
    const std::vector<std::string_view> columns = {"<tableColumn name=\"a&amp;b\"/>", "<tableColumn/>",
                                                   "<tableColumn name=\"A&amp;B\"/>"};
    // Names are compared after entity decoding and case-sensitively, so only a&amp;b is dropped
    // and A&amp;B stays.
    EXPECT_EQ(drop_table_column_named(columns, "a&b"), (std::vector<std::string_view>{columns[1], columns[2]}));
}

}  // namespace
}  // namespace vantrel
