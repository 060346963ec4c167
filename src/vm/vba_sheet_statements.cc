// Workbook and sheet statements: Clear, row and column insertion and deletion, Sort, AutoFilter, run-time names,
// Worksheets.Add, sheet Delete, Activate and Select, Protect and Unprotect, and the Application properties.
// Every check (protection, address, grid) runs before the first change; no statement leaves a cell off the grid.
#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fmt/ranges.h>

#include "types/failure.h"
#include "types/number_text.h"
#include "types/unicode.h"
#include "vm/array_edits.h"
#include "vm/autofilters.h"
#include "vm/band_edits.h"
#include "vm/rename.h"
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

// The one area of a statement's range, corners in order; `what` names the statement in messages.
CellRect ordered_area(const RangeRef& range, std::string_view what) {
    if (range.areas.size() != 1) fail("{}: a range of {} areas is not supported", what, range.areas.size());
    const CellRect& area = range.areas.front();
    if (area.first_row > area.last_row || area.first_col > area.last_col) {
        fail("{}: the corners of '{}' are in reverse order", what, range_address(range, false, false));
    }
    return area;
}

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
    if (insert && insert_pushes_off_grid(vm, key, columns ? BandAxis::Columns : BandAxis::Rows, at, count)) {
        fail("Insert: cells would be shifted off the sheet");
    }
    if (columns) {
        (insert ? insert_cols : delete_cols)(vm, key, at, count);
    } else {
        (insert ? insert_rows : delete_rows)(vm, key, at, count);
    }
    vm.end_index_stale = true;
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
    band_edit(vm, vm.active_sheet, columns, insert, at, 1);
}

bool whole_rows(const CellRect& area) { return area.first_col == 1 && area.last_col == kMaxCols; }
bool whole_columns(const CellRect& area) { return area.first_row == 1 && area.last_row == kMaxRows; }

// Delete and Insert of whole rows or columns (`Rows(3)`, `.EntireRow`, `Range("B:C")`) on the range's sheet.
// False for a range that is neither.
bool range_band_edit(Vm& vm, const RangeRef& range, const CellRect& area, bool insert) {
    if (whole_rows(area)) {
        band_edit(vm, range.sheet, false, insert, area.first_row, area.last_row - area.first_row + 1);
    } else if (whole_columns(area)) {
        band_edit(vm, range.sheet, true, insert, area.first_col, area.last_col - area.first_col + 1);
    } else {
        return false;
    }
    return true;
}

// The Shift of Delete: xlShiftUp (up, true) or xlShiftToLeft.
bool shifts_up(const Value& shift) {
    const std::int64_t code = vba_round_to_integer(shift);
    if (code != -4162 && code != -4159) fail("RangeDelete: Shift:={} is neither xlShiftUp nor xlShiftToLeft", vba_value_to_string(shift));
    return code == -4162;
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

namespace {

constexpr std::string_view kDeleteNames[] = {"Shift"};
constexpr MethodParameters kDeleteParameters{"Delete", kDeleteNames};
constexpr MethodParameters kSheetDeleteParameters{"Delete", {}};

}  // namespace

// Whole rows and columns go; other cells only with a Shift, the rest of their columns or rows moving in.
// A sheet's Delete deletes the sheet.
void exec_range_delete(VbaRun& run, const VbaStmt::RangeDelete& stmt) {
    Vm& vm = run.vm;
    const ObjectRef target = eval_range_object(run, stmt.range);
    if (const auto* sheet = std::get_if<ObjectRef::Worksheet>(&target.node)) {
        const BoundArgs none(kSheetDeleteParameters, stmt.args);
        return delete_vba_sheet(run, sheet->key, sheet_display_name(vm, sheet->key));
    }
    const RangeRef range = expect_range_object(target, "RangeDelete");
    const BoundArgs bound(kDeleteParameters, stmt.args);
    const std::optional<Value> shift = bound.value(run, 0);
    const std::optional<bool> up = shift ? std::optional<bool>(shifts_up(*shift)) : std::nullopt;
    vm.check_sheet_not_protected(range.sheet, range.sheet);
    const CellRect area = ordered_area(range, "RangeDelete");
    if (range_band_edit(vm, range, area, false)) return;
    const std::string address = range_address(range, false, false);
    if (!up) fail("RangeDelete: '{}' is not whole rows (use .EntireRow or .EntireColumn, or Delete Shift:=xlUp)", address);
    try {
        delete_cells_shifting(vm, range.sheet, area, *up);
    } catch (const Failure& failure) {
        fail("Range.Delete Shift:={} of {}: {}", *up ? "xlUp" : "xlToLeft", address, failure.message);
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
    const std::int64_t shift = bound.number(run, 0, -4121);
    if (shift != -4121 && shift != -4161) bound.refuse_value(run, 0);
    if (bound.number(run, 1, 0) != 0) bound.refuse_value(run, 1);
}

}  // namespace

void exec_range_insert(VbaRun& run, const VbaStmt::RangeInsert& stmt) {
    check_insert_arguments(run, stmt.args);
    Vm& vm = run.vm;
    const RangeRef range = statement_range(run, stmt.range, "RangeInsert");
    vm.check_sheet_not_protected(range.sheet, range.sheet);
    const CellRect area = ordered_area(range, "RangeInsert");
    if (!range_band_edit(vm, range, area, true)) {
        fail("RangeInsert: '{}' is not whole rows (use .EntireRow or .EntireColumn)", range_address(range, false, false));
    }
}

void exec_rows_columns_delete(VbaRun& run, const VbaStmt::RowsColumnsDelete& stmt) {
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
    const CellRect area = ordered_area(range, "RangeSort");
    bound.refuse_if_given(kSortType);  // PivotTable sorts only
    const auto refuse_unless = [&](std::size_t parameter, std::int64_t absent,
                                   std::initializer_list<std::int64_t> taken) {
        const std::int64_t given = bound.number(run, parameter, absent);
        if (std::find(taken.begin(), taken.end(), given) == taken.end()) bound.refuse_value(run, parameter);
        return given;
    };
    refuse_unless(kSortOrderCustom, 1, {1});              // 1: no custom list
    if (bound.flag(run, kSortMatchCase, false)) bound.refuse_value(run, kSortMatchCase);
    refuse_unless(kSortOrientation, 1, {1});              // xlSortColumns, xlTopToBottom
    refuse_unless(kSortMethod, 1, {1});                   // xlPinYin
    for (std::size_t option = kSortDataOption1; option < std::size(kSortNames); ++option) {
        refuse_unless(option, 0, {0});                    // xlSortNormal
    }
    const std::int64_t header = refuse_unless(kSortHeader, 2, {0, 1, 2});  // xlGuess, xlYes, xlNo
    std::vector<SortKeyColumn> keys;
    const std::pair<std::size_t, std::size_t> key_orders[] = {{kSortKey1, kSortOrder1}, {kSortKey2, kSortOrder2},
                                                             {kSortKey3, kSortOrder3}};
    for (const auto& [key, order] : key_orders) {
        const bool descending = refuse_unless(order, 1, {1, 2}) == 2;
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
    sort_range(vm, range.sheet, area, keys, header == 1 || (header == 0 && guessed_header(vm, range.sheet, area)));
    vm.end_index_stale = true;
}

void exec_range_sort(VbaRun& run, const VbaStmt::RangeSort& stmt) {
    sort_vba_range(run, statement_range(run, stmt.range, "RangeSort"), stmt.args);
}

namespace {

constexpr std::string_view kAutoFilterNames[] = {"Field",    "Criteria1", "Operator",
                                                 "Criteria2", "SubField", "VisibleDropDown"};
constexpr MethodParameters kAutoFilterParameters{"AutoFilter", kAutoFilterNames};
enum AutoFilterParameter : std::size_t {
    kFilterField, kFilterCriteria1, kFilterOperator, kFilterCriteria2, kFilterSubField
};

}  // namespace

// Hides the data rows (those below the first) whose text in the Field column is not exactly Criteria1.
// VisibleDropDown shows or hides arrows no filter here has; removing a filter (no arguments, or Field alone)
// and the other criteria are refused.
void autofilter_vba_range(VbaRun& run, const RangeRef& range, const MethodArgs& args) {
    Vm& vm = run.vm;
    vm.check_sheet_not_protected(range.sheet, range.sheet);
    const BoundArgs bound(kAutoFilterParameters, args);
    const CellRect area = ordered_area(range, "RangeAutoFilter");
    const std::string shown = range_address(range, false, false);
    for (const std::size_t refused : {kFilterOperator, kFilterCriteria2, kFilterSubField}) {
        bound.refuse_if_given(refused);
    }
    if (!bound.given(kFilterField) && !bound.given(kFilterCriteria1)) {
        fail("AutoFilter without Field and Criteria1 (which removes a filter and shows its rows) is not supported");
    }
    if (!bound.given(kFilterCriteria1)) {
        fail("AutoFilter: Field without Criteria1 (which shows the field's rows) is not supported");
    }
    if (!bound.given(kFilterField)) fail("AutoFilter: Criteria1 needs a Field");
    calculate_before_read(vm, range.sheet, area);
    const double f = vba_value_to_f64(*bound.value(run, kFilterField));
    const std::uint32_t field = clamped_index(f);
    const std::string criteria = vba_value_to_string(*bound.value(run, kFilterCriteria1));
    const std::uint64_t width = std::uint64_t{area.last_col} - area.first_col + 1;
    if (field > width) {
        fail("RangeAutoFilter: field {} is outside '{}', which has {} column{}", float_text(f), shown, width,
             width == 1 ? "" : "s");
    }
    const std::uint32_t col_id = field == 0 ? 0 : field - 1;
    const FilterColumn column{std::nullopt, FilterCriteria{FilterCriteria::Values{{criteria}}}, col_id, false, false, false};
    hide_rows_failing_filter(vm, range.sheet, area, std::span(&column, 1));
}

void exec_range_autofilter(VbaRun& run, const VbaStmt::RangeAutoFilter& stmt) {
    autofilter_vba_range(run, statement_range(run, stmt.range, "RangeAutoFilter"), stmt.args);
}

void define_vba_name(Vm& vm, const Value& name, const RangeRef& range) {
    vm.vba_names.insert_or_assign(to_lower(vba_value_to_string(name)), range);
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
        vm.object_variables.insert_or_assign(stmt.variable, ObjectRef{ObjectRef::Worksheet{key}});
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
    const auto follow = [&](std::string& sheet) {
        if (sheet == old_key) sheet = new_key;
    };
    for (auto& [variable, object] : vm.object_variables) {
        if (auto* sheet = std::get_if<ObjectRef::Worksheet>(&object.node)) follow(sheet->key);
        if (auto* range = std::get_if<RangeRef>(&object.node)) follow(range->sheet);
    }
    for (auto& [defined, range] : vm.vba_names) follow(range.sheet);
    for (WithTarget& target : vm.with_stack) {
        if (auto* sheet = std::get_if<WithTarget::Sheet>(&target.node)) follow(sheet->key);
        if (auto* range = std::get_if<RangeRef>(&target.node)) follow(range->sheet);
    }
    if (const auto found = vm.selections.find(old_key); found != vm.selections.end()) {
        VbaSelection selection = std::move(found->second);
        vm.selections.erase(found);
        vm.selections.insert_or_assign(new_key, std::move(selection));
    }
    if (vm.clipboard) follow(vm.clipboard->source_sheet);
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
            if (const auto* range = std::get_if<RangeRef>(&found->second.node)) return vm.recalculate_sheet_cells(range->sheet);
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
