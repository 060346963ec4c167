/*
 * Tests the sheet-list operations move_sheet, delete_sheet, remove_sheet and copy_sheet. Names are
 * matched regardless of case and stored under lowercased keys, while the SheetInfo keeps the name
 * as written. vm_with_full_sheet fills one entry in every per-sheet map of "data", so the removal
 * and copy tests can check each map. The failure cases check that the order, the maps and the
 * flags are unchanged.
 */
#include <gtest/gtest.h>

#include "failure_of.h"

#include "types/failure.h"
#include "vm/sheets.h"
#include "vm/state.h"

namespace vantrel {
namespace {

// A sheet "Data" holding a formula cell and one entry in every per-sheet record.
Vm vm_with_full_sheet() {
    Vm vm;
    vm.ensure_sheet("Data");
    vm.sheets.at("data")[{2, 3}] = Cell(Value(4), "=2*2");
    vm.merges["data"] = {CellRect{1, 1, 2, 2}};
    vm.hidden_spans["data"].rows = {{3, 8}};
    vm.cell_style_ids["data"][{2, 3}] = 5;
    vm.number_formats["data"][{2, 3}] = "0.00";
    vm.number_format_edits["data"][{2, 3}] = "0.00";
    vm.style_copies["data"][{4, 4}] = {2, 3};
    vm.sheet_states["data"] = SheetState::Hidden;
    vm.row_heights["data"][2] = 30.0;
    vm.column_widths["data"] = {{1, 5, 12.0}};
    vm.row_style_ids["data"][2] = 7;
    vm.column_style_spans["data"] = {{1, 2, 3}};
    Table table;
    table.name = "T1";
    table.display_name = "T1";
    table.columns = {TableColumn{"Item", {}, {}, {}, {}}, TableColumn{"Qty", {}, {}, {}, {}}};
    table.ref = {1, 1, 5, 2};
    table.auto_filter_ref = table.ref;
    table.part_path = "xl/tables/table1.xml";
    // The copy test expects the copy to drop pending_edits and part_path and to keep the rest of
    // this table.
    table.pending_edits = {TableEdit{TableEdit::SetRef{table.ref}}};
    vm.tables["data"] = {table};
    DataValidation rule;
    rule.validation_type = "list";
    rule.formula1 = "\"Yes,No\"";
    rule.sqref = {{1, 1, 10, 1}};
    vm.data_validations["data"] = {rule};
    FilterColumn column;
    column.col_id = 1;
    column.criteria.kind = FilterCriteria::Custom{"greaterThan", "10", std::nullopt, std::nullopt, true};
    vm.autofilters["data"] = AutoFilter{{1, 1, 10, 4}, {column}};
    vm.edited_validation_sheets.insert("data");
    vm.edited_autofilter_sheets.insert("data");
    return vm;
}

// Starting order is sheet1, b, c. An index of 1,000,000 is clamped to the end. Moving b to index
// 1, where it already is, still sets sheet_order_changed.
TEST(SheetList, MoveClampsTheTargetAndAlwaysFlagsTheOrder) {
    Vm vm;
    vm.ensure_sheet("b");
    vm.ensure_sheet("c");
    move_sheet(vm, "C", 0);
    EXPECT_EQ(vm.sheet_order, (std::vector<std::string>{"c", "sheet1", "b"}));
    move_sheet(vm, "c", 1'000'000);
    EXPECT_EQ(vm.sheet_order, (std::vector<std::string>{"sheet1", "b", "c"}));
    EXPECT_EQ(vm.active_sheet, "sheet1");
    vm.sheet_order_changed = false;
    move_sheet(vm, "b", 1);
    EXPECT_TRUE(vm.sheet_order_changed);
    vm.sheet_order_changed = false;
    // The failure quotes the name as given and leaves the flag clear.
    EXPECT_EQ(failure_of([&] { move_sheet(vm, "Nope", 0); }), "Sheet 'Nope' not found");
    EXPECT_FALSE(vm.sheet_order_changed);
}

TEST(SheetList, RemoveDropsEveryRecordButTheSheetInfo) {
    Vm vm = vm_with_full_sheet();
    // "DATA" finds the key "data".
    delete_sheet(vm, "DATA");
    EXPECT_EQ(vm.sheet_order, std::vector<std::string>{"sheet1"});
    EXPECT_FALSE(vm.sheets.contains("data"));
    for (bool present : {vm.merges.contains("data"), vm.hidden_spans.contains("data"),
                         vm.cell_style_ids.contains("data"), vm.number_formats.contains("data"),
                         vm.number_format_edits.contains("data"), vm.style_copies.contains("data"),
                         vm.sheet_states.contains("data"), vm.row_heights.contains("data"),
                         vm.column_widths.contains("data"), vm.row_style_ids.contains("data"),
                         vm.column_style_spans.contains("data"), vm.tables.contains("data"),
                         vm.data_validations.contains("data"), vm.autofilters.contains("data"),
                         vm.edited_validation_sheets.contains("data"),
                         vm.edited_autofilter_sheets.contains("data")}) {
        EXPECT_FALSE(present);
    }
    // Only the SheetInfo outlives the deleted sheet.
    EXPECT_TRUE(vm.sheet_infos.contains("data"));
    // Added again under the same name, the sheet starts empty.
    vm.ensure_sheet("data");
    EXPECT_TRUE(vm.sheets.at("data").empty());
    EXPECT_EQ(vm.sheet_state("data"), SheetState::Visible);
}

// Deleting the active b at index 1 makes c, now at index 1, active and marks the end index stale.
// Deleting c, the last sheet, falls back to the new last sheet, sheet1.
TEST(SheetList, RemovingTheActiveSheetActivatesTheOneTakingItsPlace) {
    Vm vm;
    for (const char* name : {"b", "c"}) vm.ensure_sheet(name);
    vm.activate_sheet("b");
    vm.end_index_stale = false;
    delete_sheet(vm, "b");
    EXPECT_EQ(vm.active_sheet, "c");
    EXPECT_TRUE(vm.end_index_stale);
    delete_sheet(vm, "c");  // the last one: the new last sheet takes over
    EXPECT_EQ(vm.active_sheet, "sheet1");
    EXPECT_EQ(failure_of([&] { delete_sheet(vm, "Sheet1"); }), "Cannot delete the only sheet of the workbook");
    EXPECT_EQ(vm.sheet_order, std::vector<std::string>{"sheet1"});
}

TEST(SheetList, ProtectionAndMissingSheetsRefuseBeforeAnyChange) {
    Vm vm;
    vm.ensure_sheet("Data");
    vm.protected_sheets.insert("sheet1");
    // The protection message wins even for the active and only-other sheet.
    EXPECT_EQ(failure_of([&] { delete_sheet(vm, "SHEET1"); }), "Cannot edit: sheet 'SHEET1' is protected");
    // remove_sheet reports the display name it is given ("Sheet1"), not the key.
    EXPECT_EQ(failure_of([&] { remove_sheet(vm, "sheet1", "Sheet1"); }), "Cannot edit: sheet 'Sheet1' is protected");
    EXPECT_EQ(failure_of([&] { delete_sheet(vm, "Nope"); }), "Sheet 'Nope' not found");
    EXPECT_EQ(vm.sheet_order, (std::vector<std::string>{"sheet1", "data"}));
    // An unknown key passed to remove_sheet is a no-op, not a failure.
    remove_sheet(vm, "missing", "missing");  // a key without a sheet removes nothing
    EXPECT_EQ(vm.sheets.size(), 2u);
}

// The key argument is the Vm's own active_sheet, which the removal reassigns. The active sheet
// still ends as "data" with a correct order.
TEST(SheetList, RemoveAcceptsAKeyViewingTheActiveKey) {
    Vm vm;
    vm.ensure_sheet("Data");
    remove_sheet(vm, vm.active_sheet, "Sheet1");
    EXPECT_EQ(vm.active_sheet, "data");
    EXPECT_EQ(vm.sheet_order, std::vector<std::string>{"data"});
}

// The new name keeps its trailing space in the key "copy ". The copy goes to the end, the active
// sheet stays sheet1, and protection of the source is not copied.
TEST(SheetList, CopyDuplicatesEveryRecordAndLeavesTheSourceAlone) {
    Vm vm = vm_with_full_sheet();
    // A second build of the same sheet to compare against, since vm itself is changed.
    const Vm before = vm_with_full_sheet();
    vm.protected_sheets.insert("data");
    copy_sheet(vm, "DATA", "Copy ");
    EXPECT_EQ(vm.sheet_order, (std::vector<std::string>{"sheet1", "data", "copy "}));
    EXPECT_EQ(vm.active_sheet, "sheet1");
    EXPECT_EQ(vm.sheets.at("copy "), before.sheets.at("data"));
    EXPECT_EQ(vm.sheets.at("copy ").at({2, 3}).formula(), "=2*2");
    EXPECT_EQ(vm.merges.at("copy "), before.merges.at("data"));
    EXPECT_EQ(vm.hidden_spans.at("copy ").rows, before.hidden_spans.at("data").rows);
    EXPECT_EQ(vm.cell_style_ids.at("copy "), before.cell_style_ids.at("data"));
    EXPECT_EQ(vm.number_formats.at("copy "), before.number_formats.at("data"));
    EXPECT_EQ(vm.number_format_edits.at("copy "), before.number_format_edits.at("data"));
    EXPECT_EQ(vm.style_copies.at("copy "), before.style_copies.at("data"));
    EXPECT_EQ(vm.sheet_states.at("copy "), SheetState::Hidden);
    EXPECT_EQ(vm.row_heights.at("copy "), before.row_heights.at("data"));
    EXPECT_EQ(vm.column_widths.at("copy "), before.column_widths.at("data"));
    EXPECT_EQ(vm.row_style_ids.at("copy "), before.row_style_ids.at("data"));
    EXPECT_EQ(vm.column_style_spans.at("copy "), before.column_style_spans.at("data"));
    // Table names are unique in the workbook, and the source part stays the original's.
    Table copied_table = before.tables.at("data").front();
    copied_table.name = copied_table.display_name = "T1_2";
    copied_table.part_path.clear();
    copied_table.pending_edits.clear();
    EXPECT_EQ(vm.tables.at("copy "), std::vector<Table>{copied_table});
    EXPECT_EQ(vm.tables.at("data"), before.tables.at("data"));
    EXPECT_EQ(vm.data_validations.at("copy "), before.data_validations.at("data"));
    EXPECT_EQ(vm.autofilters.at("copy "), before.autofilters.at("data"));
    EXPECT_TRUE(vm.edited_validation_sheets.contains("copy "));
    EXPECT_TRUE(vm.edited_autofilter_sheets.contains("copy "));
    EXPECT_EQ(vm.sheet_infos.at("copy ").display_name, "Copy ");
    EXPECT_FALSE(vm.sheet_infos.at("copy ").sheet_id.has_value());
    EXPECT_FALSE(vm.protected_sheets.contains("copy "));
    EXPECT_EQ(vm.sheets.at("data"), before.sheets.at("data"));
    EXPECT_EQ(vm.merges.at("data"), before.merges.at("data"));
}

// The source has no hidden spans, so the stale "ghost" entry must be removed rather than kept. The
// stale SheetInfo is replaced, losing its id.
TEST(SheetList, CopyOverAKeyLeftBehindKeepsNoStaleRecord) {
    Vm vm = vm_with_full_sheet();
    vm.hidden_spans.erase("data");
    vm.hidden_spans["ghost"].rows = {{1, 1}};  // an entry without a sheet
    vm.sheet_infos["ghost"].sheet_id = "9";     // a SheetInfo outlives its sheet
    copy_sheet(vm, "data", "Ghost");
    EXPECT_FALSE(vm.hidden_spans.contains("ghost"));
    EXPECT_EQ(vm.merges.at("ghost"), vm.merges.at("data"));
    EXPECT_EQ(vm.sheet_infos.at("ghost").display_name, "Ghost");
    EXPECT_FALSE(vm.sheet_infos.at("ghost").sheet_id.has_value());
}

// The order of checks is: source found, then a non-blank name (tab and U+3000 count as blank),
// then no existing sheet under any casing.
TEST(SheetList, CopyChecksInOrder) {
    Vm vm;
    vm.ensure_sheet("Data");
    EXPECT_EQ(failure_of([&] { copy_sheet(vm, "Nope", " "); }), "Sheet 'Nope' not found");
    EXPECT_EQ(failure_of([&] { copy_sheet(vm, "Data", " \t\u3000"); }), "Sheet name must not be empty");
    EXPECT_EQ(failure_of([&] { copy_sheet(vm, "Data", "DATA"); }), "Sheet 'DATA' already exists");
    // After the three failures the Vm still has two sheets and one SheetInfo.
    EXPECT_EQ(vm.sheets.size(), 2u);
    EXPECT_EQ(vm.sheet_infos.size(), 1u);
}

}  // namespace
}  // namespace vantrel
