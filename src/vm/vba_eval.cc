// The VBA expression evaluator: one VbaExpr to a Value against the run state and the workbook.
// Operands are evaluated left to right and never short-circuited; operator chains are walked with a
// loop, so only real nesting (parentheses, calls) costs stack, and every level checks the guard.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include <absl/container/inlined_vector.h>
#include <fmt/ranges.h>

#include "types/failure.h"
#include "parser/vba_constants.h"
#include "types/vba_array.h"
#include "vm/cell_window.h"
#include "vm/vba_interp.h"
#include "vm/vba_ops.h"
#include "vm/vba_values.h"

namespace vantrel {
namespace {

// VBA's and Excel's constants are named vb... and xl...: such a name without a value is taken for one
// of theirs this interpreter does not know, never for an empty variable.
bool is_constant_prefix(std::string_view name) { return name.starts_with("vb") || name.starts_with("xl"); }

// VBA's functions that are called without arguments and are not built in here: read as an empty
// variable, Int(Rnd * 6) would give 0 every time.
constexpr std::string_view kMissingBareBuiltins[] = {"timer", "rnd", "erl", "freefile", "curdir", "command", "error"};

bool is_missing_bare_builtin(std::string_view name) {
    return std::find(std::begin(kMissingBareBuiltins), std::end(kMissingBareBuiltins), name) !=
           std::end(kMissingBareBuiltins);
}

// A name no variable holds: a constant, a built-in or a Function called without arguments, Err (its
// Number, as `If Err Then` reads it), or a variable not assigned yet, which is Empty, as VBA reads one
// (Option Explicit is checked before the run). Inside a Function its own name is its result, Empty until
// assigned; a Sub has no value.
[[gnu::noinline]] Value eval_unbound_ident(VbaRun& run, const std::string& name) {
    if (name == "now" || name == "date" || name == "time") return call_vba_builtin(run, name, {});
    if (name == "err") return Value(run.vm.err_number);
    // A range stands for its value where a value is wanted, as VBA reads its default member.
    if (const RangeRef* range = range_variable(run.vm, name)) return range_value_read(run.vm, RangeRef(*range));
    if (name == "selection") return range_value_read(run.vm, vba_selection(run.vm));
    if (is_missing_bare_builtin(name)) fail(unknown_vba_builtin_message(name));
    if (std::optional<Value> constant = vba_named_constant(name)) return std::move(*constant);
    if (is_constant_prefix(name)) fail("The constant '{}' is not supported", name);
    const bool own_result = run.current_procedure != nullptr && run.current_procedure->name == name;
    if (const auto function = run.vm.vba_functions.find(name); function != run.vm.vba_functions.end() && !own_result) {
        return call_vba_function(run, *function->second, {});
    }
    if (run.vm.vba_subs.contains(name)) fail(unknown_vba_builtin_message(name));
    return Value();
}

[[gnu::noinline]] Value eval_text(const std::string& text) { return Value(text); }

// Kinds that have no value of their own here.
[[gnu::noinline, noreturn]] void eval_unavailable() {
    fail("Workbooks(...).Worksheets(...) is only valid as part of a Cells/Range access");
}

// The coordinate the direction does not move comes back unchanged.
[[gnu::noinline]] Value eval_cells_end(VbaRun& run, const VbaExpr::CellsEnd& end) {
    const std::uint32_t row = eval_vba_cells_index(run, *end.row, "row");
    const std::uint32_t col = eval_vba_cells_index(run, *end.col, "col");
    const bool vertical = end.direction < 2;
    if (vertical == (end.want_column != 0)) return Value(static_cast<std::int64_t>(vertical ? col : row));
    const CellPos cell = range_end_cell(run.vm, row, col, end.direction);
    return Value(static_cast<std::int64_t>(vertical ? cell.row : cell.col));
}

[[gnu::noinline]] Value eval_ident(VbaRun& run, const std::string& name) {
    if (const Value* value = run.vm.variables.get(run.slot(name))) return *value;
    return eval_unbound_ident(run, name);
}

// An operand that can be read without running any code: a literal or a bound variable.
bool is_plain_operand(VbaRun& run, const VbaExpr& expr) {
    switch (expr.kind()) {
        case ExprKind::Int:
        case ExprKind::Float:
        case ExprKind::Bool: return true;
        case ExprKind::Ident: return run.vm.variables.get(run.slot(expr.as<VbaExpr::Ident>()->name)) != nullptr;
        default: return false;
    }
}

// The operand as a number, when it is a numeric literal or a variable holding one: read in place,
// without a Value.
bool number_operand(VbaRun& run, const VbaExpr& expr, VbaNumber& out) {
    switch (expr.kind()) {
        case ExprKind::Int: out = vba_integer_operand(expr.as<VbaExpr::Int>()->value); return true;
        case ExprKind::Float: out = vba_float_operand(expr.as<VbaExpr::Float>()->value); return true;
        case ExprKind::Ident: {
            const Value* value = run.vm.variables.get(run.slot(expr.as<VbaExpr::Ident>()->name));
            if (value == nullptr) return false;
            if (value->is(ValueTag::Integer)) {
                out = vba_integer_operand(value->integer());
                return true;
            }
            if (value->is(ValueTag::Float)) {
                out = vba_float_operand(value->number());
                return true;
            }
            return false;
        }
        default: return false;
    }
}

bool value_number(const Value& value, VbaNumber& out) {
    if (value.is(ValueTag::Integer)) {
        out = vba_integer_operand(value.integer());
        return true;
    }
    if (value.is(ValueTag::Float)) {
        out = vba_float_operand(value.number());
        return true;
    }
    return false;
}

// The operand's value, borrowed from its variable where it has one, else evaluated into scratch.
const Value& operand(VbaRun& run, const VbaExpr& expr, std::optional<Value>& scratch) {
    if (const auto* ident = expr.as<VbaExpr::Ident>()) {
        if (const Value* value = run.vm.variables.get(run.slot(ident->name))) return *value;
    }
    return scratch.emplace(eval_vba_expr(run, expr));
}

// One operator applied to the running left value (held as a number where it is one) and the
// operand on its right. Numbers meet numbers without building operand Values.
Value apply_step(VbaRun& run, const VbaExpr::Binary& binary, const VbaNumber* left_number, const Value* left_value) {
    VbaNumber right_number;
    if (left_number != nullptr && number_operand(run, *binary.rhs, right_number)) {
        return apply_vba_number_op(binary.op, *left_number, right_number);
    }
    std::optional<Value> right_scratch;
    const Value& right = operand(run, *binary.rhs, right_scratch);
    if (left_number == nullptr) return apply_vba_binary_op(binary.op, *left_value, right, run.text_compare);
    if (value_number(right, right_number)) return apply_vba_number_op(binary.op, *left_number, right_number);
    const Value left = left_number->is_integer ? Value(left_number->integer) : Value(left_number->value);
    return apply_vba_binary_op(binary.op, left, right, run.text_compare);
}

// The innermost operator of a spine, applied to its two operands.
[[gnu::noinline]] Value first_step(VbaRun& run, const VbaExpr::Binary& first, const VbaExpr& leftmost) {
    VbaNumber number;
    // A number is copied out, so nothing the right side runs can change it.
    if (number_operand(run, leftmost, number)) return apply_step(run, first, &number, nullptr);
    std::optional<Value> left_scratch;
    // A borrowed left value is safe only while nothing runs before the operator is applied.
    const Value& left = is_plain_operand(run, *first.rhs) ? operand(run, leftmost, left_scratch)
                                                           : left_scratch.emplace(eval_vba_expr(run, leftmost));
    return apply_step(run, first, nullptr, &left);
}

[[gnu::noinline]] Value next_step(VbaRun& run, const VbaExpr::Binary& binary, const Value& left) {
    VbaNumber number;
    if (value_number(left, number)) return apply_step(run, binary, &number, nullptr);
    return apply_step(run, binary, nullptr, &left);
}

// A left spine of binary operators, innermost first: `a + b - c` applies + then -.
[[gnu::noinline]] Value eval_binary(VbaRun& run, const VbaExpr& expr) {
    absl::InlinedVector<const VbaExpr::Binary*, 4> spine;
    const VbaExpr* leftmost = &expr;
    while (const auto* binary = leftmost->as<VbaExpr::Binary>()) {
        spine.push_back(binary);
        leftmost = binary->lhs.get();
    }
    Value result = first_step(run, *spine.back(), *leftmost);
    for (auto it = spine.rbegin() + 1; it != spine.rend(); ++it) result = next_step(run, **it, result);
    return result;
}

// Array element (plain list): only the first argument counts, truncated to a position.
[[gnu::noinline]] Value read_list_element(VbaRun& run, const VbaExpr::Call& call) {
    if (call.args.empty()) fail("Array '{}' requires index", call.name);
    if (call.args.size() != 1) fail("Subscript out of range");  // a list has one dimension
    const std::int64_t position = vba_truncate(eval_vba_number(run, *call.args[0]));
    const Value* list = run.vm.variables.get(run.slot(call.name));
    if (list == nullptr || !list->is(ValueTag::Array) || position < 0 ||
        static_cast<std::uint64_t>(position) >= list->array().size()) {
        fail("Subscript out of range");
    }
    return list->array()[static_cast<std::size_t>(position)];
}

[[gnu::noinline]] Value read_array_element(VbaRun& run, const std::string& name, const ExprList& args) {
    absl::InlinedVector<std::int64_t, 4> subscripts;
    for (const ExprPtr& arg : args) subscripts.push_back(vba_truncate(eval_vba_number(run, *arg)));
    // Looked up again: evaluating a subscript may have called a Function that changed the variable.
    const Value* array = run.vm.variables.get(run.slot(name));
    if (array == nullptr || !array->is(ValueTag::VbaArray)) fail("Subscript out of range");
    return vba_array_get(array->vba_array(), subscripts);
}

// `Split(s, ",")(1)`: an element of the array the expression gives; a plain list counts from 0. A value
// that is no array cannot be indexed.
[[gnu::noinline]] Value eval_subscript(VbaRun& run, const VbaExpr::Subscript& subscript) {
    const Value array = eval_vba_expr(run, *subscript.array);
    absl::InlinedVector<std::int64_t, 4> subscripts;
    for (const ExprPtr& arg : subscript.args) subscripts.push_back(vba_truncate(eval_vba_number(run, *arg)));
    if (array.is(ValueTag::VbaArray)) return vba_array_get(array.vba_array(), subscripts);
    if (!array.is(ValueTag::Array)) fail("Type mismatch");
    const Array& list = array.array();
    if (subscripts.size() != 1 || subscripts[0] < 0 || static_cast<std::uint64_t>(subscripts[0]) >= list.size()) {
        fail("Subscript out of range");
    }
    return array.array()[static_cast<std::size_t>(subscripts[0])];
}

[[gnu::noinline]] Value eval_neg(VbaRun& run, const VbaExpr& operand) {
    return vba_negate(eval_vba_expr(run, operand));
}

[[gnu::noinline]] Value eval_not(VbaRun& run, const VbaExpr& operand) { return vba_not(eval_vba_expr(run, operand)); }

[[gnu::noinline]] const VbaProcedure* find_function(const Vm& vm, const std::string& name) {
    const auto function = vm.vba_functions.find(name);
    return function == vm.vba_functions.end() ? nullptr : function->second.get();
}

// `r(i)` or `r(i, j)` of a range variable where a value is wanted: the cell's value. The range is copied
// first, as evaluating the indexes may run a Function that sets the variable again.
[[gnu::noinline]] Value range_item_value(VbaRun& run, RangeRef range, const ExprList& args) {
    const ObjectRef cell = range_item(run, range, args);
    return range_value_read(run.vm, std::get<RangeRef>(cell.node));
}

[[gnu::noinline]] Value eval_call(VbaRun& run, const VbaExpr::Call& call) {
    Vm& vm = run.vm;
    if (const VbaProcedure* function = find_function(vm, call.name)) return call_vba_function_expr(run, *function, call);
    if (const Value* value = vm.variables.get(run.slot(call.name))) {
        if (value->is(ValueTag::VbaArray)) return read_array_element(run, call.name, call.args);
        if (value->is(ValueTag::Array)) return read_list_element(run, call);
    }
    if (const RangeRef* range = range_variable(vm, call.name)) [[unlikely]] return range_item_value(run, *range, call.args);
    return call_vba_builtin(run, call.name, call.args);
}

[[gnu::noinline]] Value eval_cells_read(VbaRun& run, const VbaExpr::CellsRead& cells) {
    const std::uint32_t row = eval_vba_cells_index(run, *cells.row, "row");
    const std::uint32_t col = eval_vba_cells_index(run, *cells.col, "col");
    check_cell_in_grid(row, col);
    calculate_before_read(run.vm, run.vm.active_sheet, CellRect{row, col, row, col});
    return vba_read_cell(run.vm, run.vm.active_sheet, row, col);
}

[[gnu::noinline]] Value eval_range_read(VbaRun& run, const VbaExpr::RangeRead& range) {
    const std::optional<CellRect> area = resolve_vba_area(run.vm, range.address);
    if (!area) {
        // A name the workbook defines on another sheet reads that sheet's cells, as Application.Range does.
        if (const std::optional<RangeRef> defined = workbook_name_range(run.vm, range.address)) {
            return range_value_read(run.vm, *defined);
        }
        fail("RangeRead: invalid address '{}'", range.address);
    }
    calculate_before_read(run.vm, run.vm.active_sheet, *area);
    if (area->first_row == area->last_row && area->first_col == area->last_col) {
        return vba_read_cell(run.vm, run.vm.active_sheet, area->first_row, area->first_col);
    }
    return rect_values(run.vm, run.vm.active_sheet, *area);
}

[[gnu::noinline]] Value eval_range_offset_read(VbaRun& run, const VbaExpr::RangeOffsetRead& read) {
    const std::optional<CellRect> cell = parse_vba_cell_address(read.address);
    if (!cell) fail("RangeOffsetRead: invalid address '{}'", read.address);
    const std::int64_t rows = vba_truncate(eval_vba_number(run, *read.row_offset));
    const std::int64_t cols = vba_truncate(eval_vba_number(run, *read.col_offset));
    // Off the grid is run-time error 1004, as a write there is.
    const std::optional<CellPos> target = offset_cell(*cell, rows, cols);
    if (!target) fail("RangeOffsetRead: offset ({}, {}) from '{}' leaves the sheet", rows, cols, read.address);
    calculate_before_read(run.vm, run.vm.active_sheet, CellRect{target->row, target->col, target->row, target->col});
    return vba_read_cell(run.vm, run.vm.active_sheet, target->row, target->col);
}

[[gnu::noinline]] Value eval_sheet_cells_read(VbaRun& run, const VbaExpr::SheetCellsRead& read) {
    const SheetRef sheet = resolve_vba_sheet_ref(run, *read.sheet);
    const std::uint32_t row = eval_vba_cells_index(run, *read.row, "row");
    const std::uint32_t col = eval_vba_cells_index(run, *read.col, "col");
    check_cell_in_grid(row, col);
    calculate_before_read(run.vm, sheet.key, CellRect{row, col, row, col});
    return vba_read_cell(run.vm, sheet.key, row, col);
}

[[gnu::noinline]] Value eval_sheet_range_read(VbaRun& run, const VbaExpr::SheetRangeRead& read) {
    const SheetRef sheet = resolve_vba_sheet_ref(run, *read.sheet);
    const std::optional<CellRect> area = parse_vba_range_address(read.address);
    if (!area) fail("SheetRangeRead: invalid address '{}'", read.address);
    calculate_before_read(run.vm, sheet.key, *area);
    if (area->first_row == area->last_row && area->first_col == area->last_col) {
        return vba_read_cell(run.vm, sheet.key, area->first_row, area->first_col);
    }
    return rect_values(run.vm, sheet.key, *area);
}

[[gnu::noinline]] Value eval_object_var(VbaRun& run, const std::string& name) {
    const auto found = run.vm.object_variables.find(name);
    if (found != run.vm.object_variables.end()) {
        if (const std::string* key = found->second.sheet()) return Value(*key);
    }
    fail("'{}' is not a Worksheet object variable", name);
}

[[gnu::noinline]] Value eval_is_nothing(const Vm& vm, const std::string& name) {
    const auto found = vm.object_variables.find(name);
    return Value(found == vm.object_variables.end() || found->second.is_nothing());
}

// Follows a path of record fields from a value; Empty for a field the record lacks. Only a record has
// members among values: one read on a number, a text or an array is VBA's "Object required" (424).
Value follow_fields(const Value& value, std::span<const std::string> members) {
    const Value* at = &value;
    for (const std::string& member : members) {
        if (!at->is(ValueTag::Record)) fail("Object required");
        at = at->record().find(member);
        if (at == nullptr) return Value();
    }
    return *at;
}

// The fields of a record variable (`p.x`). A name holding nothing has no members: VBA's "Object
// required" for a variable; the application's objects and object variables this interpreter does not
// model name what is read.
Value variable_fields(VbaRun& run, const std::string& name, std::span<const std::string> members) {
    const Value* value = run.vm.variables.get(run.slot(name));
    if (value != nullptr) return follow_fields(*value, members);
    if (is_vba_object_name(name) || run.vm.object_variables.contains(name)) {
        fail("{}.{} is not supported", name, fmt::join(members, "."));
    }
    fail("Object required");
}

[[gnu::noinline]] Value eval_with_member(VbaRun& run, const VbaExpr::WithMember& member) {
    const WithTarget& target = with_target(run.vm);
    if (const auto* name = std::get_if<WithTarget::Name>(&target.node)) {
        const Value* value = run.vm.variables.find(name->variable);
        return follow_fields(value != nullptr ? *value : Value(), member.members);  // Empty is no record either
    }
    const auto* object = std::get_if<HeldObject>(&target.node);
    if (object == nullptr) fail("With-block '.{}' is not implemented", fmt::join(member.members, "."));
    if (const RangeRef* range = object->range()) return range_member_read(run.vm, *range, member.members);
    if (const std::string* key = object->sheet()) return sheet_member_read(run.vm, *key, member.members);
    if (const auto* application = object->other<ObjectRef::Application>()) {
        if (!application->worksheet_function && member.members.size() == 1 && member.members[0] == "calculation") {
            return application_calculation(run.vm);
        }
        fail("{}.{} is not supported", application->worksheet_function ? "WorksheetFunction" : "Application",
             fmt::join(member.members, "."));
    }
    fail("With-block '.{}' is not implemented", fmt::join(member.members, "."));
}

[[gnu::noinline]] Value eval_member(VbaRun& run, const VbaExpr::Member& member) {
    if (member.name == "application" && member.member == "calculation") return application_calculation(run.vm);
    check_object_variable_set(run.vm, member.name);
    if (const RangeRef* range = range_variable(run.vm, member.name)) {
        return range_member_read(run.vm, *range, std::span<const std::string>(&member.member, 1));
    }
    if (const auto object = run.vm.object_variables.find(member.name); object != run.vm.object_variables.end()) {
        if (const std::string* key = object->second.sheet()) {
            return sheet_member_read(run.vm, *key, std::span<const std::string>(&member.member, 1));
        }
    }
    return variable_fields(run, member.name, std::span<const std::string>(&member.member, 1));
}

[[gnu::noinline]] Value eval_member_path(VbaRun& run, const VbaExpr::MemberPath& path) {
    check_object_variable_set(run.vm, path.name);
    if (const RangeRef* range = range_variable(run.vm, path.name)) {
        return range_member_read(run.vm, *range, path.members);
    }
    const auto object = run.vm.object_variables.find(path.name);
    if (object != run.vm.object_variables.end()) {
        if (const std::string* key = object->second.sheet()) return sheet_member_read(run.vm, *key, path.members);
    }
    return variable_fields(run, path.name, path.members);
}

[[gnu::noinline]] Value eval_indexed_member(VbaRun& run, const VbaExpr::IndexedMember& indexed) {
    if (const RangeRef* range = range_variable(run.vm, indexed.name)) {
        const ObjectRef cell = range_item(run, RangeRef(*range), indexed.args);
        return range_member_read(run.vm, std::get<RangeRef>(cell.node), std::span<const std::string>(&indexed.member, 1));
    }
    const std::span<const std::string> member(&indexed.member, 1);
    if (const Value* array = run.vm.variables.get(run.slot(indexed.name)); array != nullptr && array->is(ValueTag::VbaArray)) {
        return follow_fields(read_array_element(run, indexed.name, indexed.args), member);
    }
    if (indexed.args.empty()) fail("Array '{}' requires index", indexed.name);
    if (indexed.args.size() != 1) fail("Subscript out of range");
    const double index = eval_vba_number(run, *indexed.args[0]);
    // Truncated to an unsigned position: negative and NaN give 0, huge values the largest position.
    std::uint64_t position = 0;
    if (index >= 18446744073709551616.0) {
        position = std::numeric_limits<std::uint64_t>::max();
    } else if (index >= 1) {
        position = static_cast<std::uint64_t>(index);
    }
    const Value* list = run.vm.variables.get(run.slot(indexed.name));
    if (list == nullptr || !list->is(ValueTag::Array)) fail("'{}' is not an array", indexed.name);
    if (position >= list->array().size()) fail("Subscript out of range");
    return follow_fields(list->array()[static_cast<std::size_t>(position)], member);
}

}  // namespace

Value sheet_member_read(const Vm& vm, const std::string& key, std::span<const std::string> members) {
    if (!vm.sheets.contains(key)) fail("Sheet '{}' not found", key);
    // .Rows.Count and .Columns.Count: the grid's, as `.Cells(.Rows.Count, 1).End(xlUp)` reads them.
    if (members.size() == 2 && members[1] == "count") {
        if (members[0] == "rows") return Value(static_cast<std::int64_t>(kMaxRows));
        if (members[0] == "columns") return Value(static_cast<std::int64_t>(kMaxCols));
    }
    if (members.size() == 1) {
        if (std::optional<Value> filter = sheet_filter_member(vm, key, members[0])) return std::move(*filter);
    }
    if (members.size() != 1 || members[0] != "name") fail(std::string(kVbaNoSuchMember));
    const auto info = vm.sheet_infos.find(key);
    return Value(info != vm.sheet_infos.end() ? info->second.display_name : key);
}

bool is_vba_reserved_name(std::string_view name) {
    return is_vba_named_constant(name) || is_missing_bare_builtin(name) || is_constant_prefix(name);
}

bool is_vba_object_name(std::string_view name) {
    constexpr std::string_view kObjectNames[] = {
        "application", "activeworkbook", "thisworkbook", "activesheet", "activecell", "activewindow",
        "selection",   "worksheets",     "sheets",       "workbooks",   "debug",      "err",
        "_",
    };
    return std::find(std::begin(kObjectNames), std::end(kObjectNames), name) != std::end(kObjectNames);
}

bool is_vba_named_constant(std::string_view name) {
    return name == "now" || name == "date" || name == "time" || is_vba_constant_name(name);
}

Value eval_vba_expr(VbaRun& run, const VbaExpr& expr) {
    // This frame is on every level of nesting: it keeps no temporaries of its own, and each kind
    // with any works in a function of its own.
    run.check_stack();
    switch (expr.kind()) {
        case ExprKind::Int: return Value(expr.as<VbaExpr::Int>()->value);
        case ExprKind::Float: return Value(expr.as<VbaExpr::Float>()->value);
        case ExprKind::Str: return eval_text(expr.as<VbaExpr::Str>()->text);
        case ExprKind::Bool: return Value(expr.as<VbaExpr::Bool>()->value);
        case ExprKind::Ident: return eval_ident(run, expr.as<VbaExpr::Ident>()->name);
        case ExprKind::Binary: return eval_binary(run, expr);
        case ExprKind::Neg: return eval_neg(run, *expr.as<VbaExpr::Neg>()->operand);
        case ExprKind::Not: return eval_not(run, *expr.as<VbaExpr::Not>()->operand);
        case ExprKind::CellsRead: return eval_cells_read(run, *expr.as<VbaExpr::CellsRead>());
        case ExprKind::Call: return eval_call(run, *expr.as<VbaExpr::Call>());
        case ExprKind::RangeRead: return eval_range_read(run, *expr.as<VbaExpr::RangeRead>());
        case ExprKind::RangeOffsetRead: return eval_range_offset_read(run, *expr.as<VbaExpr::RangeOffsetRead>());
        case ExprKind::CellsFind: return eval_cells_find(run, *expr.as<VbaExpr::CellsFind>());
        case ExprKind::SheetCellsRead: return eval_sheet_cells_read(run, *expr.as<VbaExpr::SheetCellsRead>());
        case ExprKind::SheetRangeRead: return eval_sheet_range_read(run, *expr.as<VbaExpr::SheetRangeRead>());
        case ExprKind::WorkbookSheet: eval_unavailable();
        case ExprKind::CellsEnd: return eval_cells_end(run, *expr.as<VbaExpr::CellsEnd>());
        case ExprKind::RowsCount: return Value(static_cast<std::int64_t>(kMaxRows));
        case ExprKind::ColumnsCount: return Value(static_cast<std::int64_t>(kMaxCols));
        case ExprKind::ActiveSheet: return eval_text(run.vm.active_sheet);
        case ExprKind::ObjectVar: return eval_object_var(run, expr.as<VbaExpr::ObjectVar>()->name);
        case ExprKind::IsNothing: return eval_is_nothing(run.vm, expr.as<VbaExpr::IsNothing>()->name);
        case ExprKind::WithMember: return eval_with_member(run, *expr.as<VbaExpr::WithMember>());
        case ExprKind::Member: return eval_member(run, *expr.as<VbaExpr::Member>());
        case ExprKind::MemberPath: return eval_member_path(run, *expr.as<VbaExpr::MemberPath>());
        case ExprKind::IndexedMember: return eval_indexed_member(run, *expr.as<VbaExpr::IndexedMember>());
        case ExprKind::ErrNumber: return Value(run.vm.err_number);
        case ExprKind::ErrDescription: return eval_text(run.vm.err_description);
        case ExprKind::ErrSource: return eval_text(run.vm.err_source);
        case ExprKind::ErrHelpFile: return eval_text(run.vm.err_help_file);
        case ExprKind::ErrHelpContext: return Value(run.vm.err_help_context);
        case ExprKind::ObjectRead: return eval_object_read(run, *expr.as<VbaExpr::ObjectRead>());
        case ExprKind::Subscript: return eval_subscript(run, *expr.as<VbaExpr::Subscript>());
        case ExprKind::SheetsCount: return Value(static_cast<std::int64_t>(run.vm.sheet_order.size()));
    }
    eval_unavailable();
}

std::vector<Value> eval_vba_args(VbaRun& run, const ExprList& args) {
    std::vector<Value> values(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) values[i] = eval_vba_expr(run, *args[i]);
    return values;
}

double eval_vba_number(VbaRun& run, const VbaExpr& expr) {
    if (const auto* literal = expr.as<VbaExpr::Int>()) return static_cast<double>(literal->value);
    return vba_value_to_f64(eval_vba_expr(run, expr));
}

}  // namespace vantrel
