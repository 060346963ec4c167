// Tests of installing loaded sheets: where each record goes, which records are left out, the order and
// the active sheet, and two sheets that share a key.
#include "vm/install.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// Builds one sheet named "Data" with one entry in every field of LoadedSheet, including a formula
// cell whose cached value is Empty.
LoadedSheet full_sheet() {
    LoadedSheet sheet;
    sheet.name = "Data";
    sheet.merges = {{1, 1, 2, 2}};
    sheet.hidden_cols = {{3, 4}};
    sheet.col_widths = {{1, 2, 12.5}};
    sheet.col_styles = {{5, 5, 3}};
    sheet.sheet_id = "7";
    sheet.relationship_id = "rId7";
    sheet.part_path = "xl/worksheets/sheet7.xml";
    sheet.state = "veryHidden";
    sheet.cells.emplace(CellPos{1, 1}, Cell(Value(1)));
    sheet.cells.emplace(CellPos{1, 2}, Cell(Value(2), "A1*2"));
    sheet.cells.emplace(CellPos{1, 3}, Cell(Value(), "A1+B1"));
    sheet.cell_styles.emplace(CellPos{1, 1}, 4u);
    sheet.cell_num_fmt_codes.emplace(CellPos{1, 1}, "0.00");
    sheet.row_heights.emplace(2u, 30.0);
    sheet.row_styles.emplace(2u, 6u);
    return sheet;
}

// Installing returns the sheet keys, which are the lowercased names.
TEST(InstallLoadedWorkbook, EveryRecordGoesToItsField) {
    Vm vm;
    std::vector<LoadedSheet> sheets;
    sheets.push_back(full_sheet());
    EXPECT_EQ(install_loaded_workbook(vm, std::move(sheets)), std::vector<std::string>{"data"});
    EXPECT_EQ(vm.sheet_order, std::vector<std::string>{"data"});
    // The default sheet1 of a fresh Vm does not survive an install.
    EXPECT_FALSE(vm.sheets.contains("sheet1"));
    EXPECT_EQ(vm.active_sheet, "data");
    const CellMap& cells = vm.sheets.at("data");
    // Three cells are kept, including the formula cell with an Empty value.
    EXPECT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells.at(CellPos{1, 2}), Cell(Value(2), "A1*2"));
    EXPECT_EQ(cells.at(CellPos{1, 3}), Cell(Value(), "A1+B1"));
    EXPECT_EQ(vm.merges.at("data"), (std::vector<CellRect>{{1, 1, 2, 2}}));
    // Hidden columns without hidden rows still give an entry, its row list empty.
    EXPECT_TRUE(vm.hidden_spans.at("data").rows.empty());
    EXPECT_EQ(vm.hidden_spans.at("data").columns, (std::vector<IndexSpan>{{3, 4}}));
    EXPECT_EQ(vm.cell_style_ids.at("data").at(CellPos{1, 1}), 4u);
    EXPECT_EQ(vm.number_formats.at("data").at(CellPos{1, 1}), "0.00");
    EXPECT_EQ(vm.sheet_state("data"), SheetState::VeryHidden);
    EXPECT_EQ(vm.row_heights.at("data").at(2), 30.0);
    EXPECT_EQ(vm.column_widths.at("data"), (std::vector<WidthSpan>{{1, 2, 12.5}}));
    EXPECT_EQ(vm.row_style_ids.at("data").at(2), 6u);
    EXPECT_EQ(vm.column_style_spans.at("data"), (std::vector<StyleSpan>{{5, 5, 3}}));
    // The SheetInfo keeps the name as written ("Data") alongside the ids and part path taken from
    // the load.
    EXPECT_EQ(vm.sheet_infos.at("data"), (SheetInfo{"7", "rId7", "xl/worksheets/sheet7.xml", "Data", {}}));
    // What a load never sets stays untouched.
    EXPECT_TRUE(vm.number_format_edits.empty());
    EXPECT_EQ(vm.source_package, nullptr);
}

// Only the exact state "hidden" leaves an entry. "visible", a differently cased "Hidden" and a
// missing state all read back as Visible.
TEST(InstallLoadedWorkbook, EmptyRecordsAndOtherStatesLeaveNoEntry) {
    Vm vm;
    std::vector<LoadedSheet> sheets(4);
    const char* states[] = {"visible", "Hidden", "", "hidden"};
    const char* names[] = {"First", "Second", "Third", "Fourth"};
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        sheets[i].name = names[i];
        sheets[i].state = states[i];
    }
    // reset makes the state absent rather than empty text.
    sheets[2].state.reset();
    EXPECT_EQ(install_loaded_workbook(vm, std::move(sheets)),
              (std::vector<std::string>{"first", "second", "third", "fourth"}));
    EXPECT_EQ(vm.sheet_order, (std::vector<std::string>{"first", "second", "third", "fourth"}));
    // The first sheet in load order becomes active.
    EXPECT_EQ(vm.active_sheet, "first");
    EXPECT_EQ(vm.sheet_states.size(), 1u);
    EXPECT_EQ(vm.sheet_state("fourth"), SheetState::Hidden);
    EXPECT_EQ(vm.sheet_state("second"), SheetState::Visible);
    // Sheets that loaded no merges, spans, styles or sizes leave no map entry at all.
    EXPECT_TRUE(vm.merges.empty());
    EXPECT_TRUE(vm.hidden_spans.empty());
    EXPECT_TRUE(vm.cell_style_ids.empty());
    EXPECT_TRUE(vm.row_heights.empty());
    EXPECT_TRUE(vm.column_widths.empty());
    // Each sheet still gets a SheetInfo, even when no sheet id was loaded.
    EXPECT_EQ(vm.sheet_infos.at("third").display_name, "Third");
    EXPECT_FALSE(vm.sheet_infos.at("third").sheet_id.has_value());
}

// "Data" and "DATA" share the key "data", so the key keeps its first place in the order. Cells
// combine, with the later (1,1) replacing the earlier one and (2,2) surviving. The later non-empty
// merge list replaces the first one. The SheetInfo takes the later name and id.
TEST(InstallLoadedWorkbook, SheetsOfOneKeyShareIt) {
    Vm vm;
    std::vector<LoadedSheet> sheets(3);
    sheets[0].name = "Data";
    sheets[0].cells.emplace(CellPos{1, 1}, Cell(Value(1)));
    sheets[0].cells.emplace(CellPos{2, 2}, Cell(Value(2)));
    sheets[0].merges = {{1, 1, 1, 2}};
    sheets[0].row_heights.emplace(1u, 10.0);
    sheets[1].name = "Other";
    sheets[2].name = "DATA";
    sheets[2].cells.emplace(CellPos{1, 1}, Cell(Value("x")));
    sheets[2].merges = {{3, 3, 4, 4}};
    sheets[2].sheet_id = "3";
    install_loaded_workbook(vm, std::move(sheets));
    EXPECT_EQ(vm.sheet_order, (std::vector<std::string>{"data", "other"}));
    EXPECT_EQ(vm.sheets.at("data").at(CellPos{1, 1}).value, Value("x"));
    EXPECT_EQ(vm.sheets.at("data").at(CellPos{2, 2}).value, Value(2));
    EXPECT_EQ(vm.merges.at("data"), (std::vector<CellRect>{{3, 3, 4, 4}}));
    EXPECT_EQ(vm.row_heights.at("data").at(1), 10.0);  // the later sheet had none, so the first's stays
    EXPECT_EQ(vm.sheet_infos.at("data").display_name, "DATA");
    EXPECT_EQ(vm.sheet_infos.at("data").sheet_id, "3");
}

// A Vm with no source package has no defined names.
TEST(DefinedNames, NoSourcePackageGivesNone) { EXPECT_TRUE(defined_names(Vm()).empty()); }

}  // namespace
}  // namespace vantrel
