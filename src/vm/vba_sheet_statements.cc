// Workbook and sheet statements: Clear, row and column insertion and deletion, Sort, run-time names,
// Worksheets.Add, sheet Delete, Activate and Select, Protect and Unprotect, and the Application properties.
// Every check (protection, address, grid) runs before the first change; no statement leaves a cell off the grid.
#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fmt/ranges.h>

#include "records/spans.h"
#include "types/failure.h"
#include "types/number_text.h"
#include "types/unicode.h"
#include "vm/array_edits.h"
#include "vm/band_edits.h"
#include "vm/rename.h"
#include "vm/run_time_names.h"
#include "vm/cell_window.h"
#include "vm/sheets.h"
#include "vm/move_range.h"
#include "vm/sort.h"
#include "vm/stale_values.h"
#include "vm/vba_arguments.h"
#include "vm/vba_interp.h"
#include "vm/vba_values.h"

namespace vantrel {
namespace {

void check_active_not_protected(const Vm& vm) { vm.check_sheet_not_protected(vm.active_sheet, vm.active_sheet); }

// The corners of each area in order; `method` names the statement in messages.
void check_corners(const RangeRef& range, std::string_view method) {
    for (const CellRect& area : range.areas) {
        if (area.first_row > area.last_row || area.first_col > area.last_col) {
            fail("{}: the corners of '{}' are in reverse order", method, range_address(range, false, false));
        }
    }
}

}  // namespace

CellRect single_vba_area(const RangeRef& range, std::string_view method) {
    // As in Excel, which refuses such a statement on a multiple selection.
    if (range.areas.size() != 1) fail("{}: the command cannot be used on a range of {} areas", method, range.areas.size());
    check_corners(range, method);
    return range.areas.front();
}

namespace {

// A sheet that a statement acts on as a whole, which must exist: a missing name or a position past the
// last sheet is VBA's error 9.
SheetRef resolve_existing_sheet(VbaRun& run, const VbaExpr& sheet) {
    const Vm& vm = run.vm;
    const auto* index = sheet.as<VbaExpr::Int>();
    const bool past_the_sheets =
        index != nullptr && (index->value < 1 || static_cast<std::uint64_t>(index->value) > vm.sheets.size());
    if (past_the_sheets) fail("Subscript out of range");
    SheetRef resolved = resolve_vba_sheet_ref(run, sheet);
    if (!vm.sheets.contains(resolved.key)) fail("Subscript out of range");
    return resolved;
}

void band_edit(Vm& vm, const std::string& key, bool columns, bool insert, std::uint32_t at, std::uint32_t count) {
    if (columns) {
        (insert ? insert_cols : delete_cols)(vm, key, at, count);
    } else {
        (insert ? insert_rows : delete_rows)(vm, key, at, count);
    }
    vm.end_index_stale = true;
}

// The rows (columns) the areas cover, as runs in ascending order: areas that overlap or touch make one
// run, as Excel's Union joins them into one area.
std::vector<IndexSpan> band_runs(const std::vector<CellRect>& areas, bool columns) {
    std::vector<IndexSpan> spans;
    for (const CellRect& area : areas) {
        spans.push_back(columns ? IndexSpan{area.first_col, area.last_col} : IndexSpan{area.first_row, area.last_row});
    }
    return merged_spans(spans);
}

// Inserts or deletes every run, the last first so that the earlier ones stay where they were. Every run
// is checked first: runs apart from each other cannot change what the checks of the others see. Before an
// insert, nothing may be pushed off the grid: the cells from one run to the next move by all the runs up
// to there.
void band_runs_edit(Vm& vm, const std::string& key, bool columns, bool insert, const std::vector<IndexSpan>& runs) {
    const BandAxis axis = columns ? BandAxis::Columns : BandAxis::Rows;
    std::uint64_t shift = 0;
    for (const IndexSpan& run : runs) {
        const std::uint32_t count = run.hi - run.lo + 1;
        check_band_edit(vm, key, axis, {insert ? BandEdit::Kind::Insert : BandEdit::Kind::Delete, run.lo, count});
        shift += count;
        if (insert && (shift > (columns ? kMaxCols : kMaxRows) ||
                       insert_pushes_off_grid(vm, key, axis, run.lo, static_cast<std::uint32_t>(shift)))) {
            fail("Insert: cells would be shifted off the sheet");
        }
    }
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        band_edit(vm, key, columns, insert, run->lo, run->hi - run->lo + 1);
    }
}

// A row, column or field number as these statements take it: clamped to 0 ... 2^32 - 1 and truncated.
std::uint32_t clamped_index(double n) {
    return static_cast<std::uint32_t>(std::isnan(n) ? 0.0 : std::min(std::max(n, 0.0), 4294967295.0));
}

void rows_columns_edit(VbaRun& run, const VbaExpr& index, bool columns, bool insert) {
    Vm& vm = run.vm;
    check_active_not_protected(vm);
    const Value given = eval_vba_expr(run, index);
    if (given.is(ValueTag::Str) && !parse_vba_number_text(given.text())) {
        const std::string_view keyword = columns ? "Columns" : "Rows";
        fail("{}(\"{}\") is not supported: give a number, as in {}(2)", keyword, given.text(), keyword);
    }
    const double n = vba_value_to_f64(given);
    const std::uint32_t at = clamped_index(n);
    const std::uint32_t last = columns ? kMaxCols : kMaxRows;
    if (at < 1 || at > last) fail("{} {} is outside the sheet (1 to {})", columns ? "Column" : "Row", float_text(n), last);
    band_runs_edit(vm, vm.active_sheet, columns, insert, {IndexSpan{at, at}});
}

bool whole_rows(const CellRect& area) { return area.first_col == 1 && area.last_col == kMaxCols; }
bool whole_columns(const CellRect& area) { return area.first_row == 1 && area.last_row == kMaxRows; }

// Delete and Insert of whole rows or columns (`Rows(3)`, `.EntireRow`, `Range("B:C")`, a Union of them) on
// the range's sheet. False for a range whose areas are not all whole rows or all whole columns.
bool range_band_edit(Vm& vm, const RangeRef& range, bool insert) {
    const auto all = [&](bool (*test)(const CellRect&)) { return std::all_of(range.areas.begin(), range.areas.end(), test); };
    if (range.areas.empty()) return false;
    if (all(whole_rows)) {
        band_runs_edit(vm, range.sheet, false, insert, band_runs(range.areas, false));
    } else if (all(whole_columns)) {
        band_runs_edit(vm, range.sheet, true, insert, band_runs(range.areas, true));
    } else {
        return false;
    }
    return true;
}

// Delete's parameters, and the Shift it takes: xlShiftUp or xlShiftToLeft (up, true), or none.
constexpr std::string_view kDeleteNames[] = {"Shift"};
constexpr MethodParameters kDeleteParameters{"Delete", kDeleteNames};
constexpr MethodParameters kSheetDeleteParameters{"Delete", {}};

std::optional<bool> delete_shift(VbaRun& run, const MethodArgs& args) {
    const BoundArgs bound(kDeleteParameters, args);
    if (!bound.given(0)) return std::nullopt;
    const std::int64_t shift = bound.number(run, 0, kXlShiftUp);
    if (shift != kXlShiftUp && shift != kXlShiftToLeft) bound.refuse_value(run, 0);
    return shift == kXlShiftUp;
}

RangeRef statement_range(VbaRun& run, const ObjectExpr& object, std::string_view what) {
    return expect_range_object(eval_range_object(run, object), what);
}

}  // namespace

// A name the workbook defines on another sheet is cleared there.
void exec_range_clear(VbaRun& run, const VbaStmt::RangeClear& stmt) {
    const std::optional<RangeRef> range = find_range_text(run.vm, stmt.address);
    if (!range) fail("RangeClear: invalid address '{}'", stmt.address);
    clear_range(run.vm, *range);
}

// Whole rows and columns go; other cells only with a Shift, the rest of their columns or rows moving in.
// A sheet's Delete deletes the sheet.
void exec_range_delete(VbaRun& run, const VbaStmt::RangeDelete& stmt) {
    Vm& vm = run.vm;
    const ObjectRef target = eval_range_object(run, stmt.range);
    if (const auto* sheet = std::get_if<ObjectRef::Worksheet>(&target.node)) {
        const BoundArgs none(kSheetDeleteParameters, stmt.args);
        return delete_vba_sheet(run, sheet->key, sheet_display_name(vm, sheet->key));
    }
    const RangeRef range = expect_range_object(target, "Delete");
    const std::optional<bool> up = delete_shift(run, stmt.args);
    vm.check_sheet_not_protected(range.sheet, range.sheet);
    check_corners(range, "Delete");
    if (range_band_edit(vm, range, false)) return;
    const std::string address = range_address(range, false, false);
    if (!up) fail("Delete: '{}' is not whole rows (use .EntireRow or .EntireColumn, or Delete Shift:=xlUp)", address);
    const std::string_view shift = *up ? "xlUp" : "xlToLeft";
    if (range.areas.size() != 1) fail("Delete: Shift:={} of a range of {} areas is not supported", shift, range.areas.size());
    try {
        delete_cells_shifting(vm, range.sheet, range.areas.front(), *up);
    } catch (const Failure& failure) {
        fail("Delete: Shift:={} of {}: {}", shift, address, failure.message);
    }
}

namespace {

constexpr std::string_view kInsertNames[] = {"Shift", "CopyOrigin"};
constexpr MethodParameters kInsertParameters{"Insert", kInsertNames};

// Insert of whole rows or columns: Shift has nothing to choose there (xlShiftDown or xlShiftToRight, as
// Excel takes either), and CopyOrigin its default, xlFormatFromLeftOrAbove; the inserted cells are empty
// either way.
void check_insert_arguments(VbaRun& run, const MethodArgs& args) {
    const BoundArgs bound(kInsertParameters, args);
    const std::int64_t shift = bound.number(run, 0, kXlShiftDown);
    if (shift != kXlShiftDown && shift != kXlShiftToRight) bound.refuse_value(run, 0);
    if (bound.number(run, 1, kXlFormatFromLeftOrAbove) != kXlFormatFromLeftOrAbove) bound.refuse_value(run, 1);
}

}  // namespace

void exec_range_insert(VbaRun& run, const VbaStmt::RangeInsert& stmt) {
    check_insert_arguments(run, stmt.args);
    Vm& vm = run.vm;
    const RangeRef range = statement_range(run, stmt.range, "Insert");
    vm.check_sheet_not_protected(range.sheet, range.sheet);
    check_corners(range, "Insert");
    if (!range_band_edit(vm, range, true)) {
        fail("Insert: '{}' is not whole rows (use .EntireRow or .EntireColumn)", range_address(range, false, false));
    }
}

void exec_rows_columns_delete(VbaRun& run, const VbaStmt::RowsColumnsDelete& stmt) {
    delete_shift(run, stmt.args);  // whole rows or columns move up or left whichever Shift is given
    rows_columns_edit(run, *stmt.index, stmt.columns, false);
}

void exec_rows_columns_insert(VbaRun& run, const VbaStmt::RowsColumnsInsert& stmt) {
    check_insert_arguments(run, stmt.args);
    rows_columns_edit(run, *stmt.index, stmt.columns, true);
}

namespace {

// Range.Sort's parameters, in VBA's order.
constexpr std::string_view kSortNames[] = {
    "Key1",      "Order1",      "Key2",       "Type",        "Order2",      "Key3",        "Order3",     "Header",
    "OrderCustom", "MatchCase", "Orientation", "SortMethod", "DataOption1", "DataOption2", "DataOption3"};
constexpr MethodParameters kSortParameters{"Sort", kSortNames};
enum SortParameter : std::size_t {
    kSortKey1, kSortOrder1, kSortKey2, kSortType, kSortOrder2, kSortKey3, kSortOrder3, kSortHeader, kSortOrderCustom,
    kSortMatchCase, kSortOrientation, kSortMethod, kSortDataOption1,
};

// xlGuess: the first row is a header when the cells it fills hold texts, over a second row holding
// something else than a text under one of them, as a header of names stands over numbers or dates.
bool guessed_header(const Vm& vm, const std::string& key, const CellRect& area) {
    const CellMap* cells = vm.sheet_cells(key);
    if (cells == nullptr || area.first_row == area.last_row) return false;
    bool texts = false;
    bool other_below = false;
    for (std::uint64_t col = area.first_col; col <= area.last_col; ++col) {
        const auto top = cells->find(CellPos{area.first_row, static_cast<std::uint32_t>(col)});
        if (top == cells->end() || top->second.value.is_empty()) continue;
        if (!top->second.value.is(ValueTag::Str)) return false;
        texts = true;
        const auto below = cells->find(CellPos{area.first_row + 1, static_cast<std::uint32_t>(col)});
        other_below = other_below || (below != cells->end() && !below->second.value.is_empty() &&
                                      !below->second.value.is(ValueTag::Str));
    }
    return texts && other_below;
}

}  // namespace

// Up to three keys, each a cell or a column of cells inside the range (its first column counts), each
// xlAscending or xlDescending; Header xlYes, xlNo or xlGuess. The other parameters are carried out at
// the values that mean what a sort here does (case ignored, rows top to bottom, texts as texts) and
// refused otherwise.
void sort_vba_range(VbaRun& run, const RangeRef& range, const MethodArgs& args) {
    Vm& vm = run.vm;
    vm.check_sheet_not_protected(range.sheet, range.sheet);
    const BoundArgs bound(kSortParameters, args);
    const CellRect area = single_vba_area(range, "Sort");
    bound.refuse_if_given(kSortType);  // PivotTable sorts only
    const auto refuse_unless = [&](std::size_t parameter, std::int64_t absent,
                                   std::initializer_list<std::int64_t> taken) {
        const std::int64_t given = bound.number(run, parameter, absent);
        if (std::find(taken.begin(), taken.end(), given) == taken.end()) bound.refuse_value(run, parameter);
        return given;
    };
    refuse_unless(kSortOrderCustom, 1, {1});  // 1: no custom list
    if (bound.flag(run, kSortMatchCase, false)) bound.refuse_value(run, kSortMatchCase);
    refuse_unless(kSortOrientation, kXlTopToBottom, {kXlTopToBottom});
    refuse_unless(kSortMethod, kXlPinYin, {kXlPinYin});
    for (std::size_t option = kSortDataOption1; option < std::size(kSortNames); ++option) {
        refuse_unless(option, kXlSortNormal, {kXlSortNormal});
    }
    const std::int64_t header = refuse_unless(kSortHeader, kXlNo, {kXlGuess, kXlYes, kXlNo});
    std::vector<SortKeyColumn> keys;
    const std::pair<std::size_t, std::size_t> key_orders[] = {{kSortKey1, kSortOrder1}, {kSortKey2, kSortOrder2},
                                                             {kSortKey3, kSortOrder3}};
    for (const auto& [key, order] : key_orders) {
        const bool descending = refuse_unless(order, kXlAscending, {kXlAscending, kXlDescending}) == kXlDescending;
        if (!bound.given(key)) {
            // Without Key1 the range's first column orders it.
            if (key == kSortKey1) keys.push_back({area.first_col, descending});
            continue;
        }
        const RangeRef cells = bound.range(run, key);
        const std::uint32_t column = cells.areas.empty() ? 0 : cells.areas.front().first_col;
        if (cells.sheet != range.sheet || column < area.first_col || column > area.last_col) {
            fail("Sort: {} is outside the range to sort", kSortNames[key]);
        }
        keys.push_back({column, descending});
    }
    calculate_before_read(vm, range.sheet, area);
    sort_range(vm, range.sheet, area, keys, header == kXlYes || (header == kXlGuess && guessed_header(vm, range.sheet, area)));
    vm.end_index_stale = true;
}

void exec_range_sort(VbaRun& run, const VbaStmt::RangeSort& stmt) {
    sort_vba_range(run, statement_range(run, stmt.range, "Sort"), stmt.args);
}

void define_vba_name(Vm& vm, const Value& name, const RangeRef& range) {
    define_run_time_name(vm, vba_value_to_string(name), range);
}

// The added sheet goes before the sheet Before:= names, after the one After:= names, else before the
// active sheet, as in Excel, and becomes the active sheet, so unqualified statements after it work on
// it. A Set takes it into its variable before a refused name can stop the statement, which leaves the
// sheet under the name it was added with, as Excel does.
void exec_worksheets_add(VbaRun& run, const VbaStmt::WorksheetsAdd& stmt) {
    Vm& vm = run.vm;
    if (stmt.before && stmt.after) fail("Worksheets.Add takes Before:= or After:=, not both");
    const ExprPtr& neighbour = stmt.before ? stmt.before : stmt.after;
    const std::string place = neighbour ? resolve_vba_sheet_ref(run, *neighbour).key : vm.active_sheet;
    const auto at = std::find(vm.sheet_order.begin(), vm.sheet_order.end(), place);
    const std::size_t index = static_cast<std::size_t>(at - vm.sheet_order.begin()) + (stmt.after ? 1 : 0);
    std::uint64_t n = vm.sheets.size() + 1;
    while (vm.sheets.contains(fmt::format("sheet{}", n))) ++n;
    const std::string name = fmt::format("Sheet{}", n);
    vm.ensure_sheet(name, index);
    const std::string key = sheet_key(name);
    run.make_active_sheet(key);
    if (!stmt.variable.empty()) {
        vm.variables.take(run.slot(stmt.variable));  // as Set does: the name holds the sheet alone
        vm.object_variables.insert_or_assign(stmt.variable, HeldObject(vm.tracked_ranges, ObjectRef{ObjectRef::Worksheet{key}}));
    }
    if (stmt.name) rename_vba_sheet(run, key, eval_vba_expr(run, *stmt.name));
}

void rename_vba_sheet(VbaRun& run, const std::string& key, const Value& name) {
    Vm& vm = run.vm;
    if (name.is(ValueTag::Null)) fail("Invalid use of Null");
    const std::string new_name = vba_value_to_string(name);
    const std::string old_key = key;  // the key may live in what the rename re-keys
    rename_sheet(vm, old_key, new_name);
    const std::string new_key = sheet_key(new_name);
    if (new_key == old_key) return;
    // The objects, names and selections the run holds followed the rename with every other; the copy of the
    // copied cells keeps where it came from by name.
    if (vm.clipboard && vm.clipboard->source_sheet == old_key) vm.clipboard->source_sheet = new_key;
    run.rename_active_sheet_key(old_key, new_key);
}

void delete_vba_sheet(VbaRun& run, const std::string& key, const std::string& display) {
    const std::string deleted = key;  // the key may live in what the removal changes
    remove_sheet(run.vm, deleted, display);
    run.forget_active_sheet(deleted);
}

void exec_sheet_delete(VbaRun& run, const VbaStmt::SheetDelete& stmt) {
    const SheetRef sheet = resolve_existing_sheet(run, *stmt.sheet);
    delete_vba_sheet(run, sheet.key, sheet.display);
}

// The sheet stays active when a running With block ends, as in VBA, where With never activates.
void exec_sheet_activate(VbaRun& run, const VbaStmt::SheetActivate& stmt) {
    run.make_active_sheet(resolve_existing_sheet(run, *stmt.sheet).key);
}

namespace {

constexpr std::string_view kProtectNames[] = {
    "Password",           "DrawingObjects",        "Contents",            "Scenarios",          "UserInterfaceOnly",
    "AllowFormattingCells", "AllowFormattingColumns", "AllowFormattingRows", "AllowInsertingColumns",
    "AllowInsertingRows", "AllowInsertingHyperlinks", "AllowDeletingColumns", "AllowDeletingRows", "AllowSorting",
    "AllowFiltering",     "AllowUsingPivotTables"};
constexpr MethodParameters kProtectParameters{"Protect", kProtectNames};
enum ProtectParameter : std::size_t {
    kProtectPassword, kProtectDrawingObjects, kProtectContents, kProtectScenarios, kProtectUserInterfaceOnly,
    kAllowFormattingCells, kAllowFormattingColumns, kAllowFormattingRows, kAllowInsertingColumns, kAllowInsertingRows,
    kAllowInsertingHyperlinks, kAllowDeletingColumns, kAllowDeletingRows, kAllowSorting, kAllowFiltering,
};
constexpr std::string_view kUnprotectNames[] = {"Password"};
constexpr MethodParameters kUnprotectParameters{"Unprotect", kUnprotectNames};

// The permissions that let a protected sheet's cells change in ways the statements here make (rows and
// columns inserted or deleted, sorts, filters): a macro here is refused them all on a protected sheet.
constexpr ProtectParameter kEditPermissions[] = {kAllowInsertingColumns, kAllowInsertingRows, kAllowDeletingColumns,
                                                 kAllowDeletingRows,     kAllowSorting,        kAllowFiltering};

}  // namespace

// Protect keeps the password for Unprotect. A sheet protected for the user alone (UserInterfaceOnly), or
// without its contents (Contents:=False), stays open to macros; the drawing-object, scenario, formatting,
// hyperlink and pivot-table permissions concern nothing a macro here changes.
void protect_vba_sheet(VbaRun& run, const std::string& key, const MethodArgs& args, bool protect) {
    Vm& vm = run.vm;
    if (!protect) {
        const BoundArgs bound(kUnprotectParameters, args);
        const std::optional<Value> given = bound.value(run, 0);
        const std::string password = given ? vba_value_to_string(*given) : std::string();
        const auto found = vm.protection_passwords.find(key);
        if (found != vm.protection_passwords.end() && found->second != password) {
            fail("The password you supplied is not correct. Verify that the CAPS LOCK key is off and be sure to use "
                 "the correct capitalization.");
        }
        if (found != vm.protection_passwords.end()) vm.protection_passwords.erase(found);
        vm.protected_sheets.erase(key);
        return;
    }
    const BoundArgs bound(kProtectParameters, args);
    const std::optional<Value> given = bound.value(run, kProtectPassword);
    std::string password = given ? vba_value_to_string(*given) : std::string();
    const bool cells_closed =
        bound.flag(run, kProtectContents, true) && !bound.flag(run, kProtectUserInterfaceOnly, false);
    for (const ProtectParameter permission : kEditPermissions) {
        if (bound.flag(run, permission, false) && cells_closed) bound.refuse_value(run, permission);
    }
    vm.protection_passwords.insert_or_assign(key, std::move(password));
    if (cells_closed) {
        vm.protected_sheets.insert(key);
    } else {
        vm.protected_sheets.erase(key);
    }
}

void exec_sheet_protect(VbaRun& run, const VbaStmt::SheetProtect& stmt) {
    Vm& vm = run.vm;
    const SheetRef sheet = resolve_vba_sheet_ref(run, *stmt.sheet);
    vm.check_sheet_exists(sheet.display, sheet.key);
    protect_vba_sheet(run, sheet.key, stmt.args, stmt.protect);
}

namespace {

void set_calculation_mode(Vm& vm, const Value& mode) {
    const std::int64_t code = vba_round_to_integer(mode);
    if (code != kXlCalculationAutomatic && code != kXlCalculationManual && code != kXlCalculationSemiautomatic) {
        fail("Unable to set the Calculation property of the Application class");
    }
    const bool was_manual = vm.calculation_mode != 0;
    // Semiautomatic calculates as manual does: data tables are not recalculated on their own either way.
    vm.calculation_mode = code == kXlCalculationAutomatic ? 0 : code == kXlCalculationManual ? 1 : 2;
    if (was_manual && vm.calculation_mode == 0) calculate_changed_sheets(vm);
}

}  // namespace

void exec_set_calculation(VbaRun& run, const VbaStmt::SetCalculation& stmt) {
    set_calculation_mode(run.vm, eval_vba_expr(run, *stmt.mode));
}

Value application_calculation(const Vm& vm) {
    if (vm.calculation_mode == 0) return Value(kXlCalculationAutomatic);
    return Value(vm.calculation_mode == 2 ? kXlCalculationSemiautomatic : kXlCalculationManual);
}

// Calculate recalculates in either calculation mode: every sheet, or the one named (a range's own).
void exec_calculate(VbaRun& run, const VbaStmt::Calculate& stmt) {
    Vm& vm = run.vm;
    if (!stmt.sheet) {
        for (const std::string& key : vm.sheet_order) vm.recalculate_sheet_cells(key);
        return;
    }
    if (const auto* variable = stmt.sheet->as<VbaExpr::ObjectVar>()) {
        const auto found = vm.object_variables.find(variable->name);
        if (found != vm.object_variables.end()) {
            if (const RangeRef* range = found->second.range()) return vm.recalculate_sheet_cells(std::string(range->sheet));
        }
    }
    vm.recalculate_sheet_cells(resolve_vba_sheet_ref(run, *stmt.sheet).key);
}

// The Application settings a macro may write that change nothing a workbook computes or stores here
// (screen, alerts, events, status bar, cursor); CutCopyMode alone has an effect, on the clipboard.
constexpr std::string_view kAcceptedApplicationProperties[] = {
    "screenupdating", "displayalerts",     "enableevents",      "cutcopymode",      "statusbar",
    "displaystatusbar", "interactive",     "cursor",            "enablecancelkey",  "asktoupdatelinks",
    "displayformulabar", "displayfullscreen", "enableanimations", "printcommunication", "displayscrollbars",
};

namespace {

void set_application_property(Vm& vm, std::string_view property, const Value& value) {
    if (property == "calculation") return set_calculation_mode(vm, value);
    if (std::find(std::begin(kAcceptedApplicationProperties), std::end(kAcceptedApplicationProperties), property) ==
        std::end(kAcceptedApplicationProperties)) {
        fail(std::string(kVbaNoSuchMember));
    }
    if (property != "cutcopymode" || value.is(ValueTag::Error)) return;
    bool keep = true;
    try {
        keep = vba_is_truthy(value);
    } catch (const Failure&) {
        return;  // a value without a truth value leaves the clipboard alone
    }
    if (!keep) vm.clipboard.reset();
}

}  // namespace

void exec_application_set(VbaRun& run, const VbaStmt::ApplicationSet& stmt) {
    // The value is evaluated first, as for any property assignment, and its failure is the statement's.
    const Value value = eval_vba_expr(run, *stmt.value);
    set_application_property(run.vm, stmt.property, value);
}

void application_action(VbaRun& run, const ObjectRef::Application& application, std::span<const std::string> members,
                        const std::optional<Value>& value, const MethodArgs& args) {
    const std::string joined = fmt::format("{}", fmt::join(members, "."));
    if (application.worksheet_function || members.size() != 1) {
        fail("{}.{} is not supported", application.worksheet_function ? "WorksheetFunction" : "Application", joined);
    }
    if (value) return set_application_property(run.vm, members.front(), *value);
    if (members.front() == "volatile") {
        // A Function's cells are calculated again whenever a pass runs over what they read; asking for
        // every pass changes no answer a run gives.
        static constexpr std::string_view kNames[] = {"Volatile"};
        BoundArgs(MethodParameters{"Volatile", kNames}, args).flag(run, 0, true);
        return;
    }
    if (members.front() != "calculate") fail("Application.{} is not supported", joined);
    if (!args.empty()) BoundArgs(MethodParameters{"Calculate", {}}, args);
    exec_calculate(run, VbaStmt::Calculate{nullptr});
}

void exec_vba_notice(Vm& vm, const VbaStmt::Notice& notice) {
    if (!notice.harmless) fail(notice.text);
    note_vba_notice(vm, notice.text);
}

}  // namespace vantrel
