// The pending edits a table operation records for the writer, in order, and the failures that only a
// table read from a file can meet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "types/failure.h"
#include "vm/tables.h"

namespace vantrel {
namespace {

// A loaded-looking table T over A1:D5 with columns Item, Qty, Price, Total and a criteria on Total.
Vm vm_with_table() {
    // Fills A1:D6 with row × 10 + column, then overwrites row 1 with the header names; row 6 lies
    // outside the table's A1:D5. Each column's id is "1", and the criteria sits on id 3, the
    // fourth column, Total.
    Vm vm;
    CellMap& cells = vm.sheets.at("sheet1");
    const char* names[] = {"Item", "Qty", "Price", "Total"};
    for (std::uint32_t col = 1; col <= 4; ++col) {
        for (std::uint32_t row = 1; row <= 6; ++row) cells[{row, col}] = Cell(Value(std::int64_t(row * 10 + col)));
        cells[{1, col}] = Cell(Value(names[col - 1]));
    }
    Table table;
    table.name = table.display_name = "T";
    for (const char* name : names) table.columns.push_back(TableColumn{name, "1", {}, {}, {}});
    table.part_path = "xl/tables/table1.xml";
    table.ref = {1, 1, 5, 4};
    table.auto_filter_ref = table.ref;
    table.autofilter_columns = {FilterColumn{"<filterColumn colId=\"3\"/>", {FilterCriteria::Blank{}}, 3, false, true, false}};
    vm.tables["sheet1"] = {table};
    return vm;
}

// Returns the pending edits of the first table on sheet1.
const std::vector<TableEdit>& edits(const Vm& vm) { return vm.tables.at("sheet1").front().pending_edits; }

// Edits are recorded in a fixed order. First come the display name, the ref with its autofilter
// ref, the style and the totals flag. Next comes each removed column, followed by the narrowed
// refs and any renumbering of criteria. Last comes each added column, followed by its widened
// refs. Removing Qty leaves three columns, so Total moves from id 3 to 2. A and B, added with no
// position, go at the end and widen the ref to 4 and then 5 columns.
TEST(TableEdits, EditTableRecordsEachChangeInOrder) {
    Vm vm = vm_with_table();
    TableChanges changes;
    changes.display_name = "Sales";
    changes.ref = CellRect{1, 1, 9, 4};
    changes.style_name = "TableStyleLight2";
    changes.totals_row_shown = true;
    changes.remove_columns = {"Qty"};
    changes.add_columns = {"A", "B"};
    edit_table(vm, "sheet1", "T", changes);
    const std::vector<TableEdit> expected = {
        {TableEdit::SetDisplayName{"Sales"}},
        {TableEdit::SetRef{{1, 1, 9, 4}}},
        {TableEdit::SetAutoFilterRef{{1, 1, 9, 4}}},
        {TableEdit::SetStyleName{"TableStyleLight2"}},
        {TableEdit::SetTotalsRowShown{true}},
        {TableEdit::RemoveColumn{"Qty"}},
        {TableEdit::SetRef{{1, 1, 9, 3}}},
        {TableEdit::SetAutoFilterRef{{1, 1, 9, 3}}},
        // The criteria on Total moves from colId 3 to 2.
        {TableEdit::ClearFilterColumn{3}},
        {TableEdit::SetFilterColumn{2, {FilterCriteria::Blank{}}}},
        {TableEdit::AddColumn{"A", std::nullopt}},
        {TableEdit::SetRef{{1, 1, 9, 4}}},
        {TableEdit::SetAutoFilterRef{{1, 1, 9, 4}}},
        {TableEdit::AddColumn{"B", std::nullopt}},
        {TableEdit::SetRef{{1, 1, 9, 5}}},
        {TableEdit::SetAutoFilterRef{{1, 1, 9, 5}}},
    };
    EXPECT_EQ(edits(vm), expected);
    const Table& table = vm.tables.at("sheet1").front();
    EXPECT_EQ(table.part_path, "xl/tables/table1.xml");
    EXPECT_EQ(table.columns[1].id, "1");  // kept columns keep their file texts
    EXPECT_EQ(table.columns[3], (TableColumn{"A", {}, {}, {}, {}}));
    ASSERT_EQ(table.autofilter_columns.size(), 1u);
    EXPECT_EQ(table.autofilter_columns[0].col_id, 2u);
    EXPECT_TRUE(table.autofilter_columns[0].col_id_changed);
}

// With one totals row, a ref over rows 1..8 gives an autofilter over rows 1..7.
TEST(TableEdits, TheAutoFilterLeavesOutTheTotalsRow) {
    Vm vm = vm_with_table();
    vm.tables.at("sheet1").front().totals_row_count = 1;
    TableChanges changes;
    changes.ref = CellRect{1, 1, 8, 4};
    edit_table(vm, "sheet1", "T", changes);
    EXPECT_EQ(vm.tables.at("sheet1").front().auto_filter_ref, (CellRect{1, 1, 7, 4}));
}

// Without an autofilter ref, an edit records only the column and ref steps and does not create an
// autofilter.
TEST(TableEdits, ATableWithoutAutoFilterGetsNoneFromAnEdit) {
    Vm vm = vm_with_table();
    vm.tables.at("sheet1").front().auto_filter_ref.reset();
    TableChanges changes;
    changes.add_columns = {"New"};
    edit_table(vm, "sheet1", "T", changes);
    EXPECT_EQ(edits(vm), (std::vector<TableEdit>{{TableEdit::AddColumn{"New", std::nullopt}},
                                                  {TableEdit::SetRef{{1, 1, 5, 5}}}}));
    EXPECT_FALSE(vm.tables.at("sheet1").front().auto_filter_ref.has_value());
    // Its filter operations fail with the table's own message and record nothing.
    for (const auto& call : {+[](Vm& v) { set_table_filter_column(v, "sheet1", "T", 0, {FilterCriteria::Blank{}}); },
                             +[](Vm& v) { clear_table_filter_column(v, "sheet1", "T", 0); }}) {
        try {
            call(vm);
            ADD_FAILURE() << "no failure";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.message, "Table 'T' has no autoFilter");
        }
    }
    EXPECT_EQ(edits(vm).size(), 2u);
}

// Setting id 1 adds a criteria, and setting id 3 replaces the loaded one in place. Clearing id 7,
// which has no criteria, is still recorded.
TEST(TableEdits, FilterColumnsRecordSetAndClear) {
    Vm vm = vm_with_table();
    const FilterCriteria values{FilterCriteria::Values{{"12"}}};
    set_table_filter_column(vm, "sheet1", "T", 1, values);
    set_table_filter_column(vm, "sheet1", "T", 3, values);  // replaces the loaded column's criteria
    clear_table_filter_column(vm, "sheet1", "T", 7);
    EXPECT_EQ(edits(vm), (std::vector<TableEdit>{{TableEdit::SetFilterColumn{1, values}},
                                                 {TableEdit::SetFilterColumn{3, values}},
                                                 {TableEdit::ClearFilterColumn{7}}}));
    const Table& table = vm.tables.at("sheet1").front();
    ASSERT_EQ(table.autofilter_columns.size(), 2u);
    EXPECT_EQ(table.autofilter_columns[0].col_id, 3u);  // keeps its place; its source text goes
    EXPECT_FALSE(table.autofilter_columns[0].source_xml.has_value());
}

// The new table covers F1:F3 with its header "Head" in F1 and is appended after T. It has no file
// part and no recorded edits.
TEST(TableEdits, CreatedTablesHaveNoPartAndNoEdits) {
    Vm vm = vm_with_table();
    vm.sheets.at("sheet1")[{1, 6}] = Cell(Value("Head"));
    create_table(vm, "sheet1", {1, 6, 3, 6}, std::nullopt, "New", std::nullopt);
    const Table& table = vm.tables.at("sheet1").back();
    EXPECT_EQ(table.part_path, "");
    EXPECT_TRUE(table.pending_edits.empty());
    EXPECT_EQ(table.name, "New");
}

}  // namespace
}  // namespace vantrel
