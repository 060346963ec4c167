// Range reads and methods: values and members read from range objects and With members (calculating
// first where automatic calculation asks for it), Address, the methods of range objects (Select,
// Activate, Clear, Copy), and MsgBox.
#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <fmt/ranges.h>

#include "formula/formula_limits.h"
#include "formula/rewrite.h"
#include "records/cell.h"
#include "types/a1.h"
#include "types/failure.h"
#include "types/text_length.h"
#include "types/vba_array.h"
#include "vm/array_edits.h"
#include "vm/cell_window.h"
#include "vm/merges.h"
#include "vm/vba_arguments.h"
#include "vm/vba_interp.h"
#include "vm/vba_values.h"

namespace vantrel {
namespace {

bool is_single_cell(const CellRect& area) { return area.first_row == area.last_row && area.first_col == area.last_col; }

// Value2 gives a date as its serial number.
Value dates_as_numbers(Value value) {
    if (value.is(ValueTag::Date)) return Value(value.date_serial());
    if (!value.is(ValueTag::VbaArray)) return value;
    for (Value& element : std::get<Box<VbaArray>>(value)->elements) {
        if (element.is(ValueTag::Date)) element = Value(element.date_serial());
    }
    return value;
}

std::string cell_address(std::uint32_t row, std::uint32_t col, bool row_absolute, bool column_absolute) {
    return (column_absolute ? "$" : "") + a1_column_letters(col) + (row_absolute ? "$" : "") + std::to_string(row);
}

std::string area_address(const CellRect& area, bool row_absolute, bool column_absolute) {
    std::string text = cell_address(area.first_row, area.first_col, row_absolute, column_absolute);
    if (is_single_cell(area)) return text;
    return text + ":" + cell_address(area.last_row, area.last_col, row_absolute, column_absolute);
}

// Automatic calculation is no statement of the macro: a formula that fails to evaluate keeps its value, as
// the pass leaves it, rather than stop whatever statement read some other cell. Calculate reports it.
void calculate_quietly(Vm& vm, const std::string& key) {
    try {
        vm.recalculate_sheet_cells(key, nullptr, true);
    } catch (const Failure&) {
    }
}

}  // namespace

std::string range_address(const RangeRef& range, bool row_absolute, bool column_absolute) {
    std::string text;
    for (const CellRect& area : range.areas) {
        text += (text.empty() ? "" : ",") + area_address(area, row_absolute, column_absolute);
    }
    return text;
}

Value rect_values(const Vm& vm, std::string_view key, const CellRect& area) {
    if (area.first_row > area.last_row || area.first_col > area.last_col) return Value(Array{});
    check_window_size(area);
    VbaArray array;
    array.bounds = {ArrayBound{1, static_cast<std::int64_t>(area.last_row) - area.first_row + 1},
                    ArrayBound{1, static_cast<std::int64_t>(area.last_col) - area.first_col + 1}};
    std::vector<Value>& values = array.elements;
    values.reserve(static_cast<std::size_t>(window_cells(area)));
    const VbaCellReader reader(vm, key);
    for_each_position(area, [&](std::uint32_t row, std::uint32_t col) {
        Value value = reader.at(row, col);
        check_vba_value_nesting(value, 1);  // a cell may hold a record
        values.push_back(std::move(value));
    });
    return Value(std::move(array));
}

void calculate_before_read_slow(Vm& vm, const std::string& key, const CellRect& area) {
    if (!vm.calc_stale.contains(key)) return;
    const auto sheet = vm.sheets.find(key);
    if (sheet == vm.sheets.end()) return;
    // An array's elements stand in cells without formulas of their own, and its next answer may reach
    // cells its last did not: on a sheet holding array formulas any read may meet one.
    const auto arrays = vm.array_formulas.find(key);
    bool meets_formula = arrays != vm.array_formulas.end() && !arrays->second.empty();
    for_each_cell_in(sheet->second, area, [&](CellPos, const Cell& cell) {
        meets_formula = meets_formula || cell.has_formula();
    });
    if (meets_formula) calculate_quietly(vm, key);
}

void calculate_sheet_before_read_slow(Vm& vm, const std::string& key, bool arrays_only) {
    if (!vm.calc_stale.contains(key)) return;
    const auto sheet = vm.sheets.find(key);
    if (sheet == vm.sheets.end()) return;
    const auto arrays = vm.array_formulas.find(key);
    const bool holds_arrays = arrays != vm.array_formulas.end() && !arrays->second.empty();
    // A formula typed into a cell is marked for arrays wherever it takes a range, a total too: an answer
    // that fills cells, or a formula that may give one, tells of one whose next answer may fill others.
    if (arrays_only && sheet_array_extents(vm, key) == nullptr && (!holds_arrays || !vm.formulas_may_fill(key))) {
        return;
    }
    if (!holds_arrays && !vm.plan_holds_formulas(key)) {
        const std::uint64_t edits = formula_edit_count();
        if (vm.formula_free_cells == &sheet->second && vm.formula_free_edits == edits) return;
        const CellMap& cells = sheet->second;
        if (std::none_of(cells.begin(), cells.end(), [](const auto& entry) { return entry.second.has_formula(); })) {
            vm.formula_free_cells = &cells;
            vm.formula_free_edits = edits;
            return;
        }
    }
    calculate_quietly(vm, key);
}

void calculate_changed_sheets(Vm& vm) {
    const std::vector<std::string> keys(vm.calc_stale.begin(), vm.calc_stale.end());
    for (const std::string& key : keys) calculate_quietly(vm, key);
}

Value range_value_read(Vm& vm, const RangeRef& range) {
    if (range.areas.size() != 1) {
        fail("Range.Value: multi-area range has no single .Value — read through .Areas(n) instead");
    }
    const CellRect& area = range.areas.front();
    calculate_before_read(vm, range.sheet, area);
    if (!is_single_cell(area)) return rect_values(vm, range.sheet, area);
    return vba_read_cell(vm, range.sheet, area.first_row, area.first_col);
}

Value range_member_read(Vm& vm, const RangeRef& range, std::span<const std::string> members) {
    // A range's Cells are the range itself: `.Cells.Count` counts its cells.
    while (!members.empty() && members[0] == "cells") members = members.subspan(1);
    if (members.empty() || (members.size() == 1 && members[0] == "value")) return range_value_read(vm, range);
    if (members.size() == 1 && members[0] == "value2") return dates_as_numbers(range_value_read(vm, range));
    if (members.size() == 2 && members[0] == "areas" && members[1] == "count") {
        return Value(static_cast<std::int64_t>(range.areas.size()));
    }
    // Rows.Count and Columns.Count count the first area, as in VBA.
    if (members.size() == 2 && members[1] == "count" && (members[0] == "rows" || members[0] == "columns") &&
        !range.areas.empty()) {
        const CellRect& first = range.areas.front();
        return Value(members[0] == "rows" ? std::int64_t{first.last_row} - first.first_row + 1
                                          : std::int64_t{first.last_col} - first.first_col + 1);
    }
    if (members.size() == 1 && !range.areas.empty()) {
        const CellRect& first = range.areas.front();
        const std::string& member = members[0];
        if (member == "row") return Value(static_cast<std::int64_t>(first.first_row));
        if (member == "column") return Value(static_cast<std::int64_t>(first.first_col));
        if (member == "count") {
            std::int64_t count = 0;
            for (const CellRect& area : range.areas) count += static_cast<std::int64_t>(window_cells(area));
            return Value(count);
        }
        if (member == "address") return Value(range_address(range));
    }
    // Members every range has that no read here models: a limit of the interpreter, not error 438.
    static constexpr std::pair<std::string_view, std::string_view> unread[] = {
        {"formula", "Formula"}, {"hasformula", "HasFormula"}, {"numberformat", "NumberFormat"},
        {"currentregion", "CurrentRegion"}};
    for (const auto& [member, shown] : unread) {
        if (!members.empty() && members[0] == member) fail("reading Range.{} is not supported", shown);
    }
    fail(std::string(kVbaNoSuchMember));
}

Value eval_object_read(VbaRun& run, const VbaExpr::ObjectRead& read) {
    const ObjectRef object = eval_range_object(run, *read.object);
    if (const auto* range = std::get_if<RangeRef>(&object.node)) return range_member_read(run.vm, *range, read.members);
    if (const auto* sheet = std::get_if<ObjectRef::Worksheet>(&object.node)) {
        return sheet_member_read(run.vm, sheet->key, read.members);
    }
    fail(std::string(kVbaNoSuchMember));
}

namespace {

// The methods an object takes without arguments, by name and as VBA spells them.
using MethodNames = std::span<const std::pair<std::string_view, std::string_view>>;

// The member, when it is one of the methods: checked to have no arguments (any given fails naming them),
// and its name as VBA spells it; none for any other member.
std::optional<std::string_view> method_without_arguments(MethodNames methods, std::string_view member,
                                                         const MethodArgs& args) {
    const auto known = std::find_if(methods.begin(), methods.end(), [&](const auto& m) { return m.first == member; });
    if (known == methods.end()) return std::nullopt;
    if (!args.empty()) BoundArgs(MethodParameters{known->second, {}}, args);
    return known->second;
}

// `.a.b = value` inside a With over a variable that is no object: a field of the record it holds, made a
// record first when it is none.
void with_record_member(Vm& vm, const std::string& variable, const VbaStmt::ObjectAction& stmt,
                        std::optional<Value> value) {
    if (!value) fail("With-block '.{}' is not supported", fmt::join(stmt.members, "."));
    check_vba_value_nesting(*value, stmt.members.size());
    const VbaVariables::Slot slot = vm.variables.slot(variable);
    if (vm.variables.get(slot) == nullptr) vm.variables.set(slot, Value(Record{}));
    store_vba_field(vm, slot, stmt.members, std::move(*value));
}

// The members a sheet takes in a statement: Activate, Select, Calculate, Protect, Unprotect and
// `.Name = name` (Delete and Paste are statements of their own).
void sheet_action(VbaRun& run, const std::string& key, const VbaStmt::ObjectAction& stmt,
                  const std::optional<Value>& value) {
    Vm& vm = run.vm;
    const std::string& member = stmt.members.front();
    const bool method = !value && stmt.members.size() == 1;
    if (value && stmt.members.size() == 1 && member == "name") return rename_vba_sheet(run, key, *value);
    if (method && (member == "protect" || member == "unprotect")) {
        vm.check_sheet_exists(key, key);
        return protect_vba_sheet(run, key, stmt.args, member == "protect");
    }
    static constexpr std::pair<std::string_view, std::string_view> kMethods[] = {
        {"activate", "Activate"}, {"select", "Select"}, {"calculate", "Calculate"}};
    if (method && method_without_arguments(kMethods, member, stmt.args)) {
        if (!vm.sheets.contains(key)) fail("Subscript out of range");
        if (member == "calculate") return vm.recalculate_sheet_cells(key);
        return run.make_active_sheet(key);
    }
    if (sheet_filter_action(run, key, stmt.members, value, stmt.args)) return;
    fail("Sheets(...).{} is not implemented", fmt::join(stmt.members, "."));
}

// The members a range takes in a statement.
void range_action(VbaRun& run, const RangeRef& range, const VbaStmt::ObjectAction& stmt,
                  const std::optional<Value>& value) {
    Vm& vm = run.vm;
    const std::string& member = stmt.members.front();
    const bool one_member = stmt.members.size() == 1;
    if (value && one_member && is_range_write_member(member)) return range_member_write(run, range, member, *value);
    if (value || !one_member) fail("Range property/method '{}' is not implemented", fmt::join(stmt.members, "."));
    if (member == "copy" && stmt.destination) {
        copy_range_to_clipboard(vm, range.sheet, range.areas, range_address(range));
        paste_clipboard(run, expect_range_object(eval_range_object(run, *stmt.destination), "Copy"));
        return;
    }
    static constexpr std::pair<std::string_view, std::string_view> kMethods[] = {
        {"select", "Select"}, {"activate", "Activate"}, {"clear", "Clear"}, {"clearcontents", "ClearContents"},
        {"copy", "Copy"}, {"calculate", "Calculate"}};
    if (!method_without_arguments(kMethods, member, stmt.args)) {
        fail("Range property/method '{}' is not implemented", member);
    }
    if (member == "select" || member == "activate") return select_vba_range(vm, range, member == "activate");
    if (member == "clear" || member == "clearcontents") return clear_range(vm, range);
    if (member == "calculate") return vm.recalculate_sheet_cells(range.sheet);
    copy_range_to_clipboard(vm, range.sheet, range.areas, range_address(range));
}

}  // namespace

// A statement on an object: its kind (a range, a sheet, Application, the record of a With) decides what
// each member does, the same for the With object as for any other.
void exec_object_action(VbaRun& run, const VbaStmt::ObjectAction& stmt) {
    Vm& vm = run.vm;
    std::optional<Value> value;
    if (stmt.value) value = eval_vba_expr(run, *stmt.value);
    if (std::holds_alternative<ObjectExpr::WithObject>(stmt.object.node)) {
        const WithTarget& with = with_target(vm);
        if (const auto* name = std::get_if<WithTarget::Name>(&with.node)) {
            return with_record_member(vm, name->variable, stmt, std::move(value));
        }
        if (std::holds_alternative<WithTarget::Unmodeled>(with.node)) {
            fail("With-block '.{}' is not implemented", fmt::join(stmt.members, "."));
        }
    }
    const ObjectRef object = eval_range_object(run, stmt.object);
    if (const auto* sheet = std::get_if<ObjectRef::Worksheet>(&object.node)) {
        return sheet_action(run, sheet->key, stmt, value);
    }
    if (const auto* application = std::get_if<ObjectRef::Application>(&object.node)) {
        return application_action(run, *application, stmt.members, value, stmt.args);
    }
    range_action(run, expect_range_object(object, "Range"), stmt, value);
}

void clear_range(Vm& vm, const RangeRef& range) {
    vm.check_sheet_not_protected(range.sheet, range.sheet);
    if (vm.sheet_cells(range.sheet) == nullptr) return;
    for (const CellRect& area : range.areas) check_array_write(vm, range.sheet, area);
    for (const CellRect& area : range.areas) {
        release_array_cells(vm, range.sheet, area, true);
        CellMap* cells = vm.sheet_cells_mut(range.sheet, area);
        std::vector<CellPos> doomed;
        for_each_cell_in(*cells, area, [&](CellPos pos, const Cell&) { doomed.push_back(pos); });
        for (const CellPos pos : doomed) cells->erase(pos);
    }
    vm.end_index_stale = true;
}

void exec_msgbox(VbaRun& run, const VbaStmt::MsgBox& stmt) {
    const Value prompt = eval_vba_expr(run, *stmt.prompt);
    if (run.vm.msgbox_raises) fail("MsgBox: {}", vba_display_text(prompt));
}

}  // namespace vantrel
