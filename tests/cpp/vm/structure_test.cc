// Tests of the structural edits on the state object: the shift rule and its 32-bit limit, every record a
// band edit carries (tables, autofilters and validations included), sheet rename and range move.
#include <gtest/gtest.h>

#include "failure_of.h"

#include "records/band_edit.h"
#include "vm/band_edits.h"
#include "vm/band_shift.h"
#include "vm/feature_shifts.h"
#include "vm/move_range.h"
#include "vm/rename.h"
#include "vm/staged.h"
#include "vm/state.h"

namespace vantrel {
namespace {

// These build a BandEdit that inserts or deletes count rows or columns starting at at. kLast is
// the largest 32-bit row or column number and is used to probe overflow.
constexpr BandEdit insert(std::uint32_t at, std::uint32_t count) { return {BandEdit::Kind::Insert, at, count}; }
constexpr BandEdit remove(std::uint32_t at, std::uint32_t count) { return {BandEdit::Kind::Delete, at, count}; }
constexpr std::uint32_t kLast = 4'294'967'295u;

// Narrows shift_span's result to an IndexSpan so spans compare directly; nullopt means the edit
// removed the span whole.
std::optional<IndexSpan> span_after(IndexSpan span, BandEdit edit) {
    const auto moved = shift_span(span.lo, span.hi, edit);
    if (!moved) return std::nullopt;
    return IndexSpan{moved->lo, moved->hi};
}

// Traces on span 3..5: inserting 2 at 4 stretches its end to 7, and inserting at its first index 3
// moves it whole to 5..7. Deleting 4..9 leaves 3..3, and deleting 3..5 drops it. Deleting 3..4,
// before 10..20, pulls both ends up by 2, and a zero-count insert changes nothing. For single
// numbers, 4 inside the band goes and 2 before it stays.
TEST(ShiftRule, SpansGrowShrinkAndDrop) {
    EXPECT_EQ(span_after({3, 5}, insert(4, 2)), (IndexSpan{3, 7}));
    EXPECT_EQ(span_after({3, 5}, insert(3, 2)), (IndexSpan{5, 7}));
    EXPECT_EQ(span_after({3, 5}, remove(4, 6)), (IndexSpan{3, 3}));
    EXPECT_EQ(span_after({3, 5}, remove(3, 3)), std::nullopt);
    EXPECT_EQ(span_after({1, 2}, remove(1, 2)), std::nullopt);  // at - 1 is 0, not a wrapped number
    EXPECT_EQ(span_after({10, 20}, remove(3, 2)), (IndexSpan{8, 18}));
    EXPECT_EQ(span_after({3, 5}, insert(3, 0)), (IndexSpan{3, 5}));
    EXPECT_EQ(shift_number(9, remove(3, 2)), 7u);
    EXPECT_EQ(shift_number(4, remove(3, 2)), std::nullopt);
    EXPECT_EQ(shift_number(2, remove(3, 2)), 2u);
    // Deleting the band 0..0 lies below every row, so even kLast moves down by one.
    EXPECT_EQ(shift_number(kLast, remove(0, 1)), kLast - 1);
}

// kLast - 5 plus 5 lands exactly on kLast, while kLast - 4 would need kLast + 1 and goes. A span
// whose end would pass kLast is cut at kLast if its start still fits (kLast - 10..kLast - 1
// becomes kLast - 5..kLast). If its start does not fit, the span goes whole.
TEST(ShiftRule, AnInsertNeverWrapsPastTheLastNumber) {
    EXPECT_EQ(shift_number(kLast - 5, insert(1, 5)), kLast);
    EXPECT_EQ(shift_number(kLast - 4, insert(1, 5)), std::nullopt);
    EXPECT_EQ(span_after({kLast - 10, kLast - 1}, insert(1, 5)), (IndexSpan{kLast - 5, kLast}));
    EXPECT_EQ(span_after({kLast - 2, kLast}, insert(1, 5)), std::nullopt);
}

// A sheet "data" holding cells, a formula and an entry in every record keyed by row or column.
Vm vm_with_layout() {
    Vm vm;
    vm.ensure_sheet("Data");
    vm.ensure_sheet("Other");
    auto& cells = vm.sheets.at("data");
    // Column A holds 1 to 6 in rows 1 to 6, so after a shift each value still names its original
    // row.
    for (std::uint32_t r = 1; r <= 6; ++r) cells[{r, 1}] = Cell(Value(std::int64_t{r}));
    cells[{8, 2}] = Cell(Value(0), "=A6+SUM(A2:A5)");
    // One cell just above the last row, for the overflow case of an insert.
    cells[{kLast - 1, 3}] = Cell(Value(1));
    vm.sheets.at("other")[{1, 1}] = Cell(Value(0), "=Data!A6+A6");
    vm.sheets.at("other")[{1, 2}] = Cell(Value(0), "A6+Data!A6");  // read from a file: no "="
    // The merges are A1:A3, B5:C5 and the single cell I9. CellRect lists first row, first column,
    // last row, last column.
    vm.merges["data"] = {CellRect{1, 1, 3, 1}, CellRect{5, 2, 5, 3}, CellRect{9, 9, 9, 9}};
    vm.hidden_spans["data"].rows = {{3, 5}};
    vm.hidden_spans["data"].columns = {{2, 2}};
    vm.cell_style_ids["data"][{4, 1}] = 5;
    vm.number_formats["data"][{4, 1}] = "0.00";
    vm.number_format_edits["data"][{6, 1}] = "0%";
    vm.style_copies["data"][{6, 1}] = {4, 1};
    vm.style_copies["data"][{1, 1}] = {2, 1};
    vm.row_heights["data"][2] = 20.0;
    vm.row_heights["data"][5] = 30.0;
    vm.row_style_ids["data"][5] = 7;
    vm.column_widths["data"] = {{2, 4, 12.0}};
    vm.column_style_spans["data"] = {{3, 3, 9}};
    return vm;
}

// Deletes rows 3 and 4 while "other" is active. Values 5 and 6 move to rows 3 and 4, and the
// formula moves from B8 to B6 with its references following, so A2:A5 loses its two deleted rows.
// In the other sheet only references qualified with Data! move, with or without a leading "=".
// Records keyed in the band, such as the style and format at (4, 1), are dropped. Later rows move
// up by 2, and column records stay.
TEST(BandEdit, DeletingRowsMovesEveryRowRecord) {
    Vm vm = vm_with_layout();
    vm.activate_sheet("Other");
    vm.end_index_stale = false;
    delete_rows(vm, "data", 3, 2);
    const CellMap& cells = vm.sheets.at("data");
    EXPECT_EQ(cells.at({2, 1}).value, Value(std::int64_t{2}));
    EXPECT_EQ(cells.at({3, 1}).value, Value(std::int64_t{5}));
    EXPECT_EQ(cells.at({4, 1}).value, Value(std::int64_t{6}));
    EXPECT_FALSE(cells.contains({5, 1}));
    EXPECT_EQ(cells.at({6, 2}).formula(), "=A4+SUM(A2:A3)");
    EXPECT_EQ(cells.at({6, 2}).value, Value(0));  // cached values are not recomputed
    EXPECT_EQ(vm.sheets.at("other").at({1, 1}).formula(), "=Data!A4+A6");
    EXPECT_EQ(vm.sheets.at("other").at({1, 2}).formula(), "A6+Data!A4");
    // A1:A3 loses row 3; B5:C5 moves up; the single-cell merge goes whatever the band.
    EXPECT_EQ(vm.merges.at("data"), (std::vector<CellRect>{{1, 1, 2, 1}, {3, 2, 3, 3}}));
    // Hidden rows 3..5 lose 3 and 4, and 5 becomes 3.
    EXPECT_EQ(vm.hidden_spans.at("data").rows, (std::vector<IndexSpan>{{3, 3}}));
    EXPECT_EQ(vm.hidden_spans.at("data").columns, (std::vector<IndexSpan>{{2, 2}}));
    EXPECT_TRUE(vm.cell_style_ids.at("data").empty());
    EXPECT_TRUE(vm.number_formats.at("data").empty());
    EXPECT_EQ(vm.number_format_edits.at("data").at({4, 1}), "0%");
    // The entry whose source lay in the band is dropped although its target survives.
    EXPECT_EQ(vm.style_copies.at("data"), (HashMap<CellPos, CellPos>{{{1, 1}, {2, 1}}}));
    EXPECT_EQ(vm.row_heights.at("data"), (RowMap{{2, 20.0}, {3, 30.0}}));
    EXPECT_EQ(vm.row_style_ids.at("data"), (RowIndexMap{{3, 7}}));
    EXPECT_EQ(vm.column_widths.at("data"), (std::vector<WidthSpan>{{2, 4, 12.0}}));
    // The edit does not switch sheets, yet it still marks the occupancy index stale.
    EXPECT_EQ(vm.active_sheet, "other");
    EXPECT_TRUE(vm.end_index_stale);
}

// Inserts 2 columns at 3. The width span 2..4 contains 3 and grows to 2..6, while the style span
// and the cell that start at column 3 move whole by 2. B5:C5 grows to B5:E5 and the single-cell
// merge goes. The formula keeps its text because its references lie in column A.
TEST(BandEdit, InsertingColumnsMovesEveryColumnRecord) {
    Vm vm = vm_with_layout();
    insert_cols(vm, "data", 3, 2);
    EXPECT_EQ(vm.column_widths.at("data"), (std::vector<WidthSpan>{{2, 6, 12.0}}));
    EXPECT_EQ(vm.column_style_spans.at("data"), (std::vector<StyleSpan>{{5, 5, 9}}));
    EXPECT_EQ(vm.merges.at("data"), (std::vector<CellRect>{{1, 1, 3, 1}, {5, 2, 5, 5}}));
    EXPECT_EQ(vm.hidden_spans.at("data").columns, (std::vector<IndexSpan>{{2, 2}}));
    EXPECT_EQ(vm.row_heights.at("data").size(), 2u);
    EXPECT_TRUE(vm.sheets.at("data").contains({kLast - 1, 5}));
    EXPECT_EQ(vm.sheets.at("data").at({8, 2}).formula(), "=A6+SUM(A2:A5)");
}

// Inserting 2 rows at 1 would push the cell at kLast - 1 past kLast, so it is dropped rather than
// wrapped, leaving 7 of the 8 cells. Of the four merges, the bottom one and the single-cell one
// go. The style copy whose source sat at kLast - 1 also goes instead of landing at (3, 5).
TEST(BandEdit, AnInsertDropsWhatItWouldPushPastTheLastRow) {
    Vm vm = vm_with_layout();
    vm.merges["data"].push_back({kLast - 1, 1, kLast, 2});
    vm.style_copies["data"][{1, 5}] = {kLast - 1, 3};
    insert_rows(vm, "data", 1, 2);
    const CellMap& cells = vm.sheets.at("data");
    EXPECT_FALSE(cells.contains({kLast - 1, 3}));
    EXPECT_FALSE(cells.contains({0, 3}));
    EXPECT_FALSE(cells.contains({1, 3}));
    EXPECT_EQ(cells.size(), 7u);
    EXPECT_EQ(vm.merges.at("data").size(), 2u);  // the merge at the bottom leaves with its rows
    EXPECT_FALSE(vm.style_copies.at("data").contains({3, 5}));
}

// An edit that has nothing to move creates neither a sheet nor a record entry.
TEST(BandEdit, ASheetWithoutCellsOrRecordsIsLeftAlone) {
    Vm vm;
    insert_rows(vm, "nowhere", 1, 3);
    delete_cols(vm, "sheet1", 1, 3);
    EXPECT_EQ(vm.sheets.size(), 1u);
    EXPECT_TRUE(vm.merges.empty());
}

// Builds a table over ref with one column per sheet column, named by its letter, and an autofilter
// over the same ref. Each filter id gets a Blank criteria. Ids count from 0 inside the table, so
// id 2 on a table starting in column A is column C.
Table table(CellRect ref, std::vector<std::uint32_t> filter_ids) {
    Table t;
    t.name = t.display_name = "T";
    for (std::uint32_t col = ref.first_col; col <= ref.last_col; ++col) {
        t.columns.push_back(TableColumn{std::string(1, static_cast<char>('A' + col - 1)), {}, {}, {}, {}});
    }
    t.ref = ref;
    t.auto_filter_ref = ref;
    for (std::uint32_t id : filter_ids) {
        FilterColumn column;
        column.col_id = id;
        column.criteria.kind = FilterCriteria::Blank{};
        t.autofilter_columns.push_back(column);
    }
    return t;
}

// Deleting rows 5..20 takes away all of a table over rows 5..20. A table over rows 3..20 keeps
// 3..4 and records its new ref and then its new autofilter ref.
TEST(FeatureShift, TablesShrinkMoveOrGoWithTheirRows) {
    const Table whole = table({5, 1, 20, 2}, {});
    EXPECT_EQ(shift_one_table(whole, BandAxis::Rows, remove(5, 16)), std::nullopt);
    const auto shrunk = shift_one_table(table({3, 1, 20, 2}, {}), BandAxis::Rows, remove(5, 16));
    ASSERT_TRUE(shrunk);
    EXPECT_EQ(shrunk->ref, (CellRect{3, 1, 4, 2}));
    EXPECT_EQ(shrunk->pending_edits,
              (std::vector<TableEdit>{{TableEdit::SetRef{{3, 1, 4, 2}}}, {TableEdit::SetAutoFilterRef{{3, 1, 4, 2}}}}));
    // An edit below the table still records where it is.
    const auto below = shift_one_table(whole, BandAxis::Rows, insert(30, 1));
    EXPECT_EQ(below->ref, whole.ref);
    EXPECT_EQ(below->pending_edits.size(), 2u);
}

// Table A1:D10 has criteria on ids 2 and 3 (C and D). Deleting column B narrows it to three
// columns and renumbers the criteria to 1 and 2. The edits remove the column, set both refs, clear
// id 3, which no longer names a filtered column, and then set 1 and 2 again. Deleting C instead
// drops its criteria and its column.
TEST(FeatureShift, TableFilterColumnsFollowColumnEdits) {
    const Table t = table({1, 1, 10, 4}, {2, 3});
    const auto shifted = shift_one_table(t, BandAxis::Columns, remove(2, 1));
    ASSERT_TRUE(shifted);
    EXPECT_EQ(shifted->ref, (CellRect{1, 1, 10, 3}));
    ASSERT_EQ(shifted->autofilter_columns.size(), 2u);
    EXPECT_EQ(shifted->autofilter_columns[0].col_id, 1u);
    EXPECT_TRUE(shifted->autofilter_columns[0].col_id_changed);
    const std::vector<TableEdit> expected{
        {TableEdit::RemoveColumn{"B"}},
        {TableEdit::SetRef{{1, 1, 10, 3}}},
        {TableEdit::SetAutoFilterRef{{1, 1, 10, 3}}},
        {TableEdit::ClearFilterColumn{3}},
        {TableEdit::SetFilterColumn{1, FilterCriteria{FilterCriteria::Blank{}}}},
        {TableEdit::SetFilterColumn{2, FilterCriteria{FilterCriteria::Blank{}}}},
    };
    EXPECT_EQ(shifted->pending_edits, expected);
    // Deleting the filtered column drops its criteria and the column.
    const auto dropped = shift_one_table(t, BandAxis::Columns, remove(3, 1));
    EXPECT_EQ(dropped->autofilter_columns.size(), 1u);
    EXPECT_EQ(dropped->columns.size(), 3u);
}

// Inserting 2 columns at C, inside B2:D10 after its first column, widens the table to B2:F10. The
// new columns take positions 1 and 2 under the names Column2 and Column3, each with a header cell
// in header row 2. The criteria on D moves from id 2 to 4 through a clear and a set.
TEST(FeatureShift, ColumnsInsertedInsideATableJoinItUnderFreeNames) {
    Table t = table({2, 2, 10, 4}, {2});  // B2:D10, columns B, C, D, a filter on D
    t.columns[0].name = "column1";
    t.header_row_count = 1;
    std::vector<InsertedHeader> headers;
    const auto widened = shift_one_table(t, BandAxis::Columns, insert(3, 2), &headers);
    ASSERT_TRUE(widened);
    EXPECT_EQ(widened->ref, (CellRect{2, 2, 10, 6}));
    std::vector<std::string> names;
    for (const TableColumn& column : widened->columns) names.push_back(column.name);
    EXPECT_EQ(names, (std::vector<std::string>{"column1", "Column2", "Column3", "C", "D"}));
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[0].pos, (CellPos{2, 3}));
    EXPECT_EQ(headers[1].name, "Column3");
    const std::vector<TableEdit> expected{
        {TableEdit::AddColumn{"Column2", 1}},
        {TableEdit::AddColumn{"Column3", 2}},
        {TableEdit::SetRef{{2, 2, 10, 6}}},
        {TableEdit::SetAutoFilterRef{{2, 2, 10, 6}}},
        {TableEdit::ClearFilterColumn{2}},
        {TableEdit::SetFilterColumn{4, FilterCriteria{FilterCriteria::Blank{}}}},
    };
    EXPECT_EQ(widened->pending_edits, expected);
    // At the first column the table moves; right of the last it stays; neither adds a column.
    for (const std::uint32_t at : {2u, 5u}) {
        headers.clear();
        const auto moved = shift_one_table(t, BandAxis::Columns, insert(at, 2), &headers);
        EXPECT_EQ(moved->columns, t.columns);
        EXPECT_TRUE(headers.empty());
    }
    // A table without a header row gets its columns but no header cells.
    t.header_row_count = 0;
    headers.clear();
    EXPECT_EQ(shift_one_table(t, BandAxis::Columns, insert(4, 1), &headers)->columns.size(), 4u);
    EXPECT_TRUE(headers.empty());
}

// An autofilter over A1:D10 with one Values criteria on id 2, column C, and the file text it was
// read from.
AutoFilter filter_on_c() {
    FilterColumn column;
    column.col_id = 2;
    column.criteria.kind = FilterCriteria::Values{{"x"}};
    column.source_xml = "<filterColumn colId=\"2\"/>";
    return AutoFilter{{1, 1, 10, 4}, {column}};
}

TEST(FeatureShift, AutofilterColumnsRenumberOrDrop) {
    auto shifted = shift_autofilter(filter_on_c(), BandAxis::Columns, remove(2, 1));
    ASSERT_TRUE(shifted.filter);
    EXPECT_EQ(shifted.filter->ref, (CellRect{1, 1, 10, 3}));
    EXPECT_EQ(shifted.filter->columns[0].col_id, 1u);
    EXPECT_TRUE(shifted.filter->columns[0].col_id_changed);
    EXPECT_EQ(shifted.filter->columns[0].source_xml, filter_on_c().columns[0].source_xml);
    EXPECT_TRUE(shifted.edited);
    shifted = shift_autofilter(filter_on_c(), BandAxis::Columns, remove(3, 1));
    EXPECT_TRUE(shifted.filter->columns.empty());
    EXPECT_TRUE(shifted.edited);
    shifted = shift_autofilter(filter_on_c(), BandAxis::Columns, insert(1, 1));
    EXPECT_EQ(shifted.filter->ref, (CellRect{1, 2, 10, 5}));
    EXPECT_EQ(shifted.filter->columns[0].col_id, 2u);
    EXPECT_FALSE(shifted.filter->columns[0].col_id_changed);
    EXPECT_TRUE(shifted.edited);
    shifted = shift_autofilter(filter_on_c(), BandAxis::Rows, insert(20, 1));
    EXPECT_FALSE(shifted.edited);
    shifted = shift_autofilter(filter_on_c(), BandAxis::Rows, remove(1, 10));
    EXPECT_FALSE(shifted.filter);
    EXPECT_TRUE(shifted.edited);
}

// Deletes column A. The rule over A and C keeps only C, now B, and is marked changed. The rule
// over A alone goes, and so does the one-column table. The sheet is added to both edited sets.
TEST(FeatureShift, BandEditsMarkTheSheetsTheyChange) {
    Vm vm;
    DataValidation two_areas;
    two_areas.sqref = {{1, 1, 5, 1}, {1, 3, 5, 3}};
    DataValidation one_area;
    one_area.sqref = {{1, 1, 5, 1}};
    one_area.formula1 = "first";
    DataValidation untouched;
    untouched.sqref = {{1, 1, 5, 1}};
    vm.data_validations["sheet1"] = {two_areas, one_area};
    vm.autofilters["sheet1"] = filter_on_c();
    vm.tables["sheet1"] = {table({1, 1, 3, 1}, {})};
    delete_cols(vm, "sheet1", 1, 1);
    const auto& rules = vm.data_validations.at("sheet1");
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].sqref, (std::vector<CellRect>{{1, 2, 5, 2}}));
    EXPECT_TRUE(rules[0].sqref_changed);
    EXPECT_TRUE(vm.edited_validation_sheets.contains("sheet1"));
    EXPECT_TRUE(vm.edited_autofilter_sheets.contains("sheet1"));
    EXPECT_TRUE(vm.tables.at("sheet1").empty());  // the list stays, empty

    // An insert at row 50, below every record, changes nothing and marks no sheet.
    Vm quiet;
    quiet.data_validations["sheet1"] = {untouched};
    quiet.autofilters["sheet1"] = filter_on_c();
    insert_rows(quiet, "sheet1", 50, 1);
    EXPECT_FALSE(quiet.data_validations.at("sheet1")[0].sqref_changed);
    EXPECT_TRUE(quiet.edited_validation_sheets.empty());
    EXPECT_TRUE(quiet.edited_autofilter_sheets.empty());
}

// Renaming moves every per-sheet record and edited mark from "data" to the lower-cased "q1 sales",
// keeping its place in sheet_order and its active status. Formulas on other sheets quote the new
// name, which contains a space, and unqualified references on the renamed sheet keep their text.
// sheet_renames maps the old key to the new display name.
TEST(Rename, EveryRecordOrderAndActiveKeyFollow) {
    Vm vm = vm_with_layout();
    vm.tables["data"] = {table({1, 1, 3, 2}, {})};
    vm.autofilters["data"] = filter_on_c();
    vm.edited_autofilter_sheets.insert("data");
    vm.sheet_infos["data"].sheet_id = "4";
    vm.activate_sheet("data");
    // A second, untouched layout supplies the expected records, because vm itself has already
    // changed.
    const Vm before = vm_with_layout();
    rename_sheet(vm, "DATA", "Q1 Sales");
    EXPECT_EQ(vm.sheet_order, (std::vector<std::string>{"sheet1", "q1 sales", "other"}));
    EXPECT_EQ(vm.active_sheet, "q1 sales");
    EXPECT_EQ(vm.sheets.at("q1 sales"), before.sheets.at("data"));
    EXPECT_FALSE(vm.sheets.contains("data"));
    EXPECT_EQ(vm.merges.at("q1 sales"), before.merges.at("data"));
    EXPECT_EQ(vm.row_heights.at("q1 sales"), before.row_heights.at("data"));
    EXPECT_EQ(vm.tables.at("q1 sales").size(), 1u);
    EXPECT_TRUE(vm.autofilters.contains("q1 sales"));
    EXPECT_TRUE(vm.edited_autofilter_sheets.contains("q1 sales"));
    EXPECT_FALSE(vm.edited_autofilter_sheets.contains("data"));
    EXPECT_FALSE(vm.merges.contains("data"));
    EXPECT_EQ(vm.sheet_infos.at("q1 sales").display_name, "Q1 Sales");
    EXPECT_EQ(vm.sheet_infos.at("q1 sales").sheet_id, "4");
    EXPECT_FALSE(vm.sheet_infos.contains("data"));
    EXPECT_EQ(vm.sheets.at("other").at({1, 1}).formula(), "='Q1 Sales'!A6+A6");
    EXPECT_EQ(vm.sheets.at("q1 sales").at({8, 2}).formula(), "=A6+SUM(A2:A5)");
    EXPECT_EQ(vm.sheet_renames, (std::map<std::string, std::string>{{"data", "Q1 Sales"}}));
}

// Each call would also fail the next check, so its message shows which check runs first:
// existence, then a blank name (whitespace only counts as blank), then protection, then a
// case-insensitive clash with another sheet. None of them records a rename.
TEST(Rename, ChecksComeInOrderAndChangeNothing) {
    Vm vm;
    vm.ensure_sheet("Data");
    vm.ensure_sheet("OTHER");
    vm.protected_sheets.insert("data");
    EXPECT_EQ(failure_of([&] { rename_sheet(vm, "Nope", "   "); }), "Sheet 'Nope' not found");
    EXPECT_EQ(failure_of([&] { rename_sheet(vm, "DATA", " \t "); }), "Sheet name must not be empty");
    EXPECT_EQ(failure_of([&] { rename_sheet(vm, "DATA", "Other"); }), "Cannot rename: sheet 'DATA' is protected");
    vm.protected_sheets.clear();
    EXPECT_EQ(failure_of([&] { rename_sheet(vm, "Data", "Other"); }), "Sheet 'Other' already exists");
    EXPECT_TRUE(vm.sheet_renames.empty());
    rename_sheet(vm, "Data", "data ");  // the trailing blank is kept
    EXPECT_EQ(vm.sheet_order, (std::vector<std::string>{"sheet1", "data ", "other"}));
    rename_sheet(vm, "data ", "DATA ");  // another casing of its own name
    EXPECT_EQ(vm.sheet_infos.at("data ").display_name, "DATA ");
}

// The chain a, B, C is kept as one entry, from the first key to the latest name.
TEST(Rename, TheRenameMapKeepsOneEntryPerSourceSheet) {
    Vm vm;
    vm.ensure_sheet("A");
    rename_sheet(vm, "A", "B");
    rename_sheet(vm, "B", "C");
    EXPECT_EQ(vm.sheet_renames, (std::map<std::string, std::string>{{"a", "C"}}));
    // A new sheet under the first sheet's old name, renamed in turn, must not take over its entry.
    vm.ensure_sheet("A");
    rename_sheet(vm, "A", "D");
    EXPECT_EQ(vm.sheet_renames, (std::map<std::string, std::string>{{"a", "C"}}));
    // Renaming back to "A" updates the entry to "A" instead of removing it.
    rename_sheet(vm, "C", "A");
    EXPECT_EQ(vm.sheet_renames, (std::map<std::string, std::string>{{"a", "A"}}));
}

// replace writes the new text and remembers the old one. One undo puts back every replaced text,
// whatever its new length, and a second undo finds nothing to restore.
TEST(FormulaUndo, PutsEveryReplacedTextBack) {
    std::string first = "=A1";
    std::string second = "=SUM(B1:B2)+0.5";
    FormulaUndo undo;
    undo.reserve(2);
    undo.replace(first, "=A3");
    undo.replace(second, "=SUM(B3:B4)+0.5+a much longer text than before");
    EXPECT_EQ(first, "=A3");
    undo.undo();
    EXPECT_EQ(first, "=A1");
    EXPECT_EQ(second, "=SUM(B1:B2)+0.5");
    undo.undo();  // nothing left to put back
    EXPECT_EQ(second, "=SUM(B1:B2)+0.5");
}

// Moves A1:B2 so that it starts at C4 (row 4, column 3). A1, A2 and B2 go to C4, C5 and D5, and
// references to moved cells follow them from outside (B9) and from inside (D5), while Z9 stays.
// The merge A1:B1 becomes C4:D4 and is appended after the unmoved merge. Style copies follow at
// both ends, and row heights stay put.
TEST(MoveRange, CellsMergesAndFormatsMoveTogether) {
    Vm vm;
    auto& cells = vm.sheets.at("sheet1");
    cells[{1, 1}] = Cell(Value(1));
    cells[{2, 1}] = Cell(Value(2));
    cells[{9, 2}] = Cell(Value(0), "=A1+A2+Z9");
    cells[{2, 2}] = Cell(Value(0), "=Z9+A1");
    cells[{4, 4}] = Cell(Value(7));  // a destination cell whose source counterpart is empty ends empty
    vm.merges["sheet1"] = {CellRect{1, 1, 1, 2}, CellRect{8, 8, 9, 9}};
    vm.cell_style_ids["sheet1"][{1, 1}] = 3;
    vm.cell_style_ids["sheet1"][{4, 3}] = 8;  // replaced by the moving entry
    vm.cell_style_ids["sheet1"][{5, 4}] = 9;  // under the destination, with nothing coming: goes
    vm.style_copies["sheet1"][{2, 1}] = {1, 1};
    vm.row_heights["sheet1"][1] = 15.0;
    move_range(vm, "sheet1", CellRect{1, 1, 2, 2}, 4, 3);
    EXPECT_FALSE(cells.contains({1, 1}));
    EXPECT_EQ(cells.at({4, 3}).value, Value(1));
    EXPECT_EQ(cells.at({5, 3}).value, Value(2));
    EXPECT_FALSE(cells.contains({4, 4}));
    EXPECT_EQ(cells.at({9, 2}).formula(), "=C4+C5+Z9");
    EXPECT_EQ(cells.at({5, 4}).formula(), "=Z9+C4");
    EXPECT_EQ(vm.merges.at("sheet1"), (std::vector<CellRect>{{8, 8, 9, 9}, {4, 3, 4, 4}}));
    EXPECT_EQ(vm.cell_style_ids.at("sheet1"), (CellIndexMap{{{4, 3}, 3}}));
    EXPECT_EQ(vm.style_copies.at("sheet1").at({5, 3}), (CellPos{4, 3}));
    EXPECT_EQ(vm.row_heights.at("sheet1").at(1), 15.0);
}

// A reference with exactly one corner in the moved area is refused: here A2:A3 has A2 inside
// A1:A2. A merge that straddles the area's edge is also refused (B2:E2 against A1:C3). So is a
// moved merge that would overlap a standing one (B2:C2 landing as B10:C10 over C10:E10).
TEST(MoveRange, RefusalsComeFirstAndChangeNothing) {
    Vm vm;
    auto& cells = vm.sheets.at("sheet1");
    cells[{1, 1}] = Cell(Value(1));
    cells[{5, 5}] = Cell(Value(0), "=SUM(A2:A3)");
    const CellMap before = cells;
    EXPECT_EQ(failure_of([&] { move_range(vm, "sheet1", {1, 1, 2, 1}, 2, 1); }),
              "cannot move A1:A2: a range reference has exactly one corner inside the moved area");
    cells.erase({5, 5});
    vm.merges["sheet1"] = {CellRect{2, 2, 2, 5}, CellRect{10, 1, 10, 2}};
    EXPECT_EQ(failure_of([&] { move_range(vm, "sheet1", {1, 1, 3, 3}, 2, 1); }),
              "cannot move: merge B2:E2 partially overlaps the moved area");
    // A merge the destination covers whole goes, as a paste replaces it; one it covers in part stays in the way.
    vm.merges["sheet1"] = {CellRect{2, 2, 2, 3}, CellRect{10, 3, 10, 5}};
    EXPECT_EQ(failure_of([&] { move_range(vm, "sheet1", {1, 1, 3, 3}, 9, 1); }),
              "cannot move: relocating merge B10:C10 would overlap an existing merge");
    EXPECT_EQ(failure_of([&] { move_range(vm, "nope", {1, 1, 3, 3}, 9, 1); }), "unknown sheet: nope");
    // Both ends are bounded: row or column 0 is refused, and so is a destination past row 1048576
    // or column 16384.
    EXPECT_EQ(failure_of([&] { move_range(vm, "sheet1", {1, 1, 3, 3}, 0, 1); }),
              "move destination is out of bounds (row/col must stay >= 1)");
    EXPECT_EQ(failure_of([&] { move_range(vm, "sheet1", {1, 1, 3, 3}, kLast - 1, 1); }),
              "move destination exceeds sheet bounds (max row 1048576, max col 16384)");
    move_range(vm, "nope", {1, 1, 3, 3}, 1, 1);  // no offset: nothing is looked at
    EXPECT_EQ(cells.at({1, 1}).value, Value(1));
    EXPECT_EQ(vm.merges.at("sheet1").size(), 2u);
    // Putting the erased formula back shows that no refusal changed any cell.
    cells[{5, 5}] = Cell(Value(0), "=SUM(A2:A3)");
    EXPECT_EQ(cells, before);
}

}  // namespace
}  // namespace vantrel
