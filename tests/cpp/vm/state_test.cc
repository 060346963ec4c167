/*
 * Exercises the Vm state object alone: its one default sheet, keys folded to lower case while the
 * first spelling is kept for display, lookups that fail with the name as written, writes that set
 * end_index_stale, and row- or column-major value windows capped at 50,000,000 cells. Every test
 * builds its own Vm and compares failures by their exact message through failure_of.
 */
#include <gtest/gtest.h>

#include "failure_of.h"

#include "types/failure.h"
#include "vm/sheet_checks.h"
#include "vm/state.h"

namespace vantrel {
namespace {

TEST(VmState, NewHasOneEmptyActiveSheetWithoutInfo) {
    const Vm vm;
    EXPECT_EQ(vm.sheet_order, std::vector<std::string>{"sheet1"});
    EXPECT_EQ(vm.active_sheet, "sheet1");
    EXPECT_TRUE(vm.active_cells().empty());
    EXPECT_TRUE(vm.sheet_infos.empty());
    EXPECT_TRUE(vm.end_index_stale);
    EXPECT_FALSE(vm.msgbox_raises);
}

// Keys are lower-cased, so "DATA" finds "data" and changes neither its display name nor its place,
// even though position 0 is asked for. A new name at 0 goes first, one at 99 is appended, and the
// folding also covers "Ä".
TEST(VmState, EnsureSheetKeepsTheFirstSpellingAndPlace) {
    Vm vm;
    vm.ensure_sheet("Data");
    vm.ensure_sheet("DATA", 0);
    EXPECT_EQ(vm.sheet_order, (std::vector<std::string>{"sheet1", "data"}));
    EXPECT_EQ(vm.sheet_infos.at("data").display_name, "Data");
    EXPECT_FALSE(vm.sheet_infos.at("data").sheet_id.has_value());
    vm.ensure_sheet("Front", 0);
    vm.ensure_sheet("Back", 99);
    EXPECT_EQ(vm.sheet_order, (std::vector<std::string>{"front", "sheet1", "data", "back"}));
    EXPECT_EQ(vm.active_sheet, "sheet1");
    vm.ensure_sheet("Ärger");
    EXPECT_TRUE(vm.sheets.contains("ärger"));
}

// Lookups fold case but keep blanks, so " Data" is not found, and nullopt means the active sheet.
// Clearing the flag first shows that a failed activation changes nothing.
TEST(VmState, ResolveAndActivateNeitherTrimNorChangeOnFailure) {
    Vm vm;
    vm.ensure_sheet("Data");
    EXPECT_EQ(vm.resolve_sheet_key(std::nullopt), "sheet1");
    EXPECT_EQ(vm.resolve_sheet_key("DATA"), "data");
    EXPECT_EQ(failure_of([&] { vm.resolve_sheet_key(" Data"); }), "Sheet ' Data' not found");
    vm.end_index_stale = false;
    EXPECT_EQ(failure_of([&] { vm.activate_sheet("Nope"); }), "Sheet 'Nope' not found");
    EXPECT_EQ(vm.active_sheet, "sheet1");
    EXPECT_FALSE(vm.end_index_stale);
    vm.activate_sheet("dAtA");
    EXPECT_EQ(vm.active_sheet, "data");
    EXPECT_TRUE(vm.end_index_stale);
}

// Every mutable access sets end_index_stale, even one that names a sheet that does not exist.
TEST(VmState, WritesMarkTheOccupancyIndexStale) {
    Vm vm;
    vm.end_index_stale = false;
    vm.sheet_cells_mut("missing");
    EXPECT_TRUE(vm.end_index_stale);
    vm.end_index_stale = false;
    vm.write_value_block("missing", 1, 1, {{Value(1)}});
    EXPECT_TRUE(vm.end_index_stale);
    EXPECT_TRUE(vm.active_cells().empty());
    vm.end_index_stale = false;
    vm.active_cells_mut();
    EXPECT_TRUE(vm.end_index_stale);
}

// Rows may differ in length, so 2 plus 3 values give 5 cells from (1, 1). Value() is stored as an
// empty cell, and 2.5 replaces the formula cell at (2, 2) whole.
TEST(VmState, WriteValueBlockStoresEmptiesAndDropsFormulas) {
    Vm vm;
    vm.active_cells_mut()[{2, 2}] = Cell(Value(5), "=1+4");
    vm.write_value_block("SHEET1", 1, 1, {{Value(1), Value()}, {Value("x"), Value(2.5), Value(true)}});
    const CellMap& cells = vm.active_cells();
    EXPECT_EQ(cells.size(), 5u);
    EXPECT_TRUE((cells.at({1, 2}).value.is_empty()));
    EXPECT_EQ((cells.at({2, 2}).value), Value(2.5));
    EXPECT_FALSE((cells.at({2, 2}).has_formula()));
    EXPECT_EQ((cells.at({2, 3}).value), Value(true));
    EXPECT_EQ(vm.get_cell(2, 1), Value("x"));
    EXPECT_TRUE(vm.get_cell(9, 9).is_empty());
}

// The result is one past the last row holding a non-empty value in any column. The empty formula
// cell adds nothing, row 4 gives 5, and the last 32-bit row gives 4294967296 instead of wrapping
// to 0.
TEST(VmState, NextAppendRowIgnoresEmptyCellsAndReachesPastTheLastRow) {
    Vm vm;
    EXPECT_EQ(vm.next_append_row("sheet1"), 1u);
    EXPECT_EQ(vm.next_append_row("missing"), 1u);
    vm.active_cells_mut()[{7, 3}] = Cell(Value(), "=A1");
    EXPECT_EQ(vm.next_append_row("sheet1"), 1u);
    vm.active_cells_mut()[{4, 26}] = Cell(Value(1));
    EXPECT_EQ(vm.next_append_row("Sheet1"), 5u);
    vm.active_cells_mut()[{4294967295u, 1}] = Cell(Value(1));
    EXPECT_EQ(vm.next_append_row("sheet1"), 4294967296u);
}

// Arguments are sheet, first row, last row, first column, last column. On an empty sheet, an open
// outer bound (rows for row-major, columns for column-major) gives nothing, while an open inner
// bound still gives one entry.
TEST(VmState, RowAndColumnMajorValuesFillOpenBoundsTheirOwnWay) {
    Vm vm;
    const auto empty = std::nullopt;
    EXPECT_TRUE(vm.row_major_values("sheet1", 1, empty, 1, empty).empty());
    EXPECT_EQ(vm.row_major_values("sheet1", 1, 2, 1, empty), (ValueRows{{Value()}, {Value()}}));
    EXPECT_TRUE(vm.row_major_values("sheet1", 1, empty, 1, 3).empty());
    EXPECT_EQ(vm.column_major_values("sheet1", 1, empty, 1, 2), (ValueRows{{Value()}, {Value()}}));
    EXPECT_TRUE(vm.column_major_values("sheet1", 1, 3, 1, empty).empty());

    vm.active_cells_mut()[{1, 1}] = Cell(Value(1));
    vm.active_cells_mut()[{3, 3}] = Cell(Value(9));
    vm.active_cells_mut()[{5, 5}] = Cell(Value());  // stored Empty: does not widen the window
    // Open bounds end at the last non-empty row and column, both 3. From (2, 2) that gives a 2 × 2
    // block with 9 in its corner; from (1, 1) it gives three columns of three values.
    const ValueRows rows = vm.row_major_values("sheet1", 2, empty, 2, empty);
    EXPECT_EQ(rows, (ValueRows{{Value(), Value()}, {Value(), Value(9)}}));
    const ValueRows columns = vm.column_major_values("sheet1", 1, empty, 1, empty);
    ASSERT_EQ(columns.size(), 3u);
    EXPECT_EQ(columns[0], (std::vector<Value>{Value(1), Value(), Value()}));
    EXPECT_EQ(columns[2], (std::vector<Value>{Value(), Value(), Value(9)}));
    EXPECT_TRUE(vm.row_major_values("sheet1", 5, empty, 1, empty).empty());
    EXPECT_TRUE(vm.row_major_values("sheet1", 3, 2, 1, empty).empty());
    EXPECT_TRUE(vm.column_major_values("sheet1", 1, empty, 3, 2).empty());
}

// Sizes are checked before anything is built: 4294967295 × 1 cells here, and 10000 × 5001 =
// 50,010,000 below, even on a missing sheet. A small window on a missing sheet reads as empties.
TEST(VmState, WindowsAboveTheLimitFailBeforeAllocating) {
    Vm vm;
    vm.active_cells_mut()[{4294967295u, 1}] = Cell(Value(1));
    EXPECT_EQ(failure_of([&] { vm.row_major_values("sheet1", 1, std::nullopt, 1, std::nullopt); }),
              "range too large (4294967295 cells); maximum is 50,000,000");
    EXPECT_EQ(failure_of([&] { vm.get_range("missing", CellRect{1, 1, 10000, 5001}); }),
              "range too large (50010000 cells); maximum is 50,000,000");
    EXPECT_EQ(vm.get_range("missing", CellRect{2, 2, 3, 2}), (ValueRows{{Value()}, {Value()}}));
}

// Sorting uses the lower-cased keys. sheet_state folds case and gives Visible to any sheet that
// has no entry in sheet_states.
TEST(VmState, SortedKeysAndSheetStates) {
    Vm vm;
    for (const char* name : {"Beta", "alpha", "Gamma", "Zeta"}) vm.ensure_sheet(name);
    EXPECT_EQ(vm.sorted_sheet_keys(), (std::vector<std::string>{"alpha", "beta", "gamma", "sheet1", "zeta"}));
    vm.sheet_states["beta"] = SheetState::VeryHidden;
    EXPECT_EQ(vm.sheet_state("BETA"), SheetState::VeryHidden);
    EXPECT_EQ(vm.sheet_state("alpha"), SheetState::Visible);
    EXPECT_EQ(failure_of([&] { vm.sheet_state("Nope"); }), "Sheet 'Nope' not found");
    EXPECT_EQ(sheet_state_text(SheetState::VeryHidden), "veryHidden");
}

// Messages show the name as written. The two guards take the written name and the key in opposite
// orders.
TEST(SheetChecks, GuardsShowTheNameAsWritten) {
    Vm vm;
    vm.ensure_sheet("Data");
    EXPECT_NO_THROW(vm.check_sheet_exists("Data", "data"));
    EXPECT_EQ(failure_of([&] { vm.check_sheet_exists("Dta", "dta"); }), "Sheet 'Dta' not found");
    EXPECT_NO_THROW(vm.check_sheet_not_protected("data", "Data"));
    vm.protected_sheets.insert("data");
    EXPECT_EQ(failure_of([&] { vm.check_sheet_not_protected("data", "DATA"); }),
              "Cannot edit: sheet 'DATA' is protected");
}

// Over all four flags the false ones are 1 and 3, and (2, 2) yields nothing. transpose_pick_column
// collects column 1 of every row.
TEST(SheetChecks, ListUtilities) {
    const std::vector<bool> flags = {true, false, true, false};
    EXPECT_EQ(unflagged_indices(flags, 0, 4), (std::vector<std::size_t>{1, 3}));
    EXPECT_TRUE(unflagged_indices(flags, 2, 2).empty());
    const ValueRows rows = {{Value(1), Value("a")}, {Value(2), Value("b")}};
    EXPECT_EQ(transpose_pick_column(rows, 1), (std::vector<Value>{Value("a"), Value("b")}));
}

}  // namespace
}  // namespace vantrel
