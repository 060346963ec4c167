/*
 * Tests how Vm handles formulas. set_cell_formula either stores both text and computed value or
 * changes nothing at all. recalculate re-evaluates the formula cells of the active sheet only.
 * Most tests clear end_index_stale first, so they can see whether an operation sets it.
 * put_formula writes cells straight into the map without parsing, to build states that
 * set_cell_formula would refuse.
 */
#include <gtest/gtest.h>

#include "failure_of.h"

#include <string>

#include "types/failure.h"
#include "vm/state.h"

namespace vantrel {
namespace {

// A formula cell as a loaded file or a later edit can leave it: any text, any cached value.
void put_formula(CellMap& cells, std::uint32_t row, std::uint32_t col, std::string text, Value cached) {
    // insert_or_assign replaces whatever cell is already at the position.
    cells.insert_or_assign(CellPos{row, col}, Cell(std::move(cached), std::move(text)));
}

// The text is kept with its spaces, while the value is computed from it: 4/8 = 0.5.
TEST(VmFormulas, SetCellFormulaStoresTextAsGivenAndMarksTheIndex) {
    Vm vm;
    vm.active_cells_mut()[CellPos{1, 1}] = Cell(Value(std::int64_t{4}));
    vm.end_index_stale = false;
    vm.set_cell_formula(1, 2, " =A1/8 ");
    EXPECT_EQ(vm.active_cells().at(CellPos{1, 2}), Cell(Value(0.5), " =A1/8 "));
    EXPECT_TRUE(vm.end_index_stale);
}

TEST(VmFormulas, FailingSetCellFormulaChangesNothing) {
    Vm vm;
    put_formula(vm.active_cells_mut(), 1, 1, "=2", Value(std::int64_t{2}));
    vm.end_index_stale = false;
    const CellMap before = vm.active_cells();
    // This covers a parse failure, a sheet-qualified reference, and a qualified INDIRECT target.
    // The last one is at (3,3), where no cell exists yet, so a failure must not create one there
    // either.
    EXPECT_EQ(failure_of([&] { vm.set_cell_formula(1, 1, "=1+"); }), "Unexpected end of formula");
    EXPECT_EQ(failure_of([&] { vm.set_cell_formula(1, 1, "=sheet1!A2"); }),
              "cross-sheet formula evaluation is not supported yet");
    EXPECT_EQ(failure_of([&] { vm.set_cell_formula(3, 3, "=-INDIRECT(\"x!A1\")"); }),
              "cross-sheet formula evaluation is not supported yet");
    // An unchanged map shows that no failing call left a partial write behind.
    EXPECT_EQ(vm.active_cells(), before);
    EXPECT_FALSE(vm.end_index_stale);
}

TEST(VmFormulas, RecalculateWithoutFormulasTouchesNothing) {
    Vm vm;
    // Text that merely starts with "=" is a plain value, not a formula, so the sheet has no
    // formula cells.
    vm.active_cells_mut()[CellPos{1, 1}] = Cell(Value(std::string("=A2")));
    vm.end_index_stale = false;
    vm.recalculate();
    EXPECT_FALSE(vm.end_index_stale);
}

TEST(VmFormulas, RecalculateSkipsUnparsableAndQualifiedFormulas) {
    Vm vm;
    CellMap& cells = vm.active_cells_mut();
    cells[CellPos{1, 1}] = Cell(Value(std::int64_t{3}));
    // Unparsable or qualified formulas keep their cached values (-1, "kept", -2). "A1*2" has no
    // leading "=" yet is still evaluated: 3*2 = 6.
    put_formula(cells, 1, 2, "#N/A+1", Value(std::int64_t{-1}));
    put_formula(cells, 1, 3, "Sheet2!A1", Value(std::string("kept")));
    put_formula(cells, 1, 4, "=Sheet1!A1+A1", Value(std::int64_t{-2}));
    put_formula(cells, 1, 5, "A1*2", Value());
    vm.end_index_stale = false;
    vm.recalculate();
    EXPECT_EQ(vm.get_cell(1, 2), Value(std::int64_t{-1}));
    EXPECT_EQ(vm.get_cell(1, 3), Value(std::string("kept")));
    EXPECT_EQ(vm.get_cell(1, 4), Value(std::int64_t{-2}));
    EXPECT_EQ(vm.get_cell(1, 5), Value(std::int64_t{6}));
    EXPECT_EQ(vm.active_cells().at(CellPos{1, 5}).formula(), "A1*2");
    EXPECT_FALSE(vm.end_index_stale);  // a formula's cell is filled whatever its value
}

TEST(VmFormulas, RecalculateLeavesOtherSheetsAlone) {
    Vm vm;
    // "Other" is stored under the key "other". Later lookups use "other" and "OTHER", so sheet
    // names are matched regardless of case.
    vm.ensure_sheet("Other");
    put_formula(*vm.sheet_cells_mut("other"), 1, 1, "=1+1", Value(std::int64_t{0}));
    put_formula(vm.active_cells_mut(), 1, 1, "=1+2", Value(std::int64_t{0}));
    // Only the active sheet1 is recalculated, giving 1+2 = 3. The other sheet keeps its cached 0
    // until it is activated.
    vm.recalculate();
    EXPECT_EQ(vm.get_cell(1, 1), Value(std::int64_t{3}));
    EXPECT_EQ(vm.sheet_cells("other")->at(CellPos{1, 1}).value, Value(std::int64_t{0}));
    vm.activate_sheet("OTHER");
    vm.recalculate();
    EXPECT_EQ(vm.get_cell(1, 1), Value(std::int64_t{2}));
}

// The failure is reported with the sheet key and A1 address as a prefix. Neither the cached value
// nor the stale flag changes.
TEST(VmFormulas, FailingRecalculateWithoutArraysKeepsTheIndex) {
    Vm vm;
    put_formula(vm.active_cells_mut(), 1, 1, "=INDIRECT(\"x!A1\")+1", Value(std::int64_t{0}));
    vm.end_index_stale = false;
    EXPECT_EQ(failure_of([&] { vm.recalculate(); }), "sheet1!A1: cross-sheet formula evaluation is not supported yet");
    EXPECT_FALSE(vm.end_index_stale);
    EXPECT_EQ(vm.get_cell(1, 1), Value(std::int64_t{0}));
}

}  // namespace
}  // namespace vantrel
