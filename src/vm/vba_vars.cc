// Variables, arrays and assignment: Dim in its forms, ReDim [Preserve], Erase, element, member, field
// path and list-element assignment, user Type records and Set. A failed statement leaves its target
// as it was: every evaluation runs before the first change.
#include <algorithm>
#include <utility>

#include "types/failure.h"
#include "types/vba_array.h"
#include "vm/vba_interp.h"
#include "vm/vba_types.h"
#include "vm/vba_values.h"

namespace vantrel {
namespace {

Record& mutable_record(Value& value) { return *std::get<Box<Record>>(value); }
VbaArray& mutable_vba_array(Value& value) { return *std::get<Box<VbaArray>>(value); }
Array& mutable_array(Value& value) { return *std::get<Box<Array>>(value); }

void set_field(Record& record, std::string_view field, Value value) {
    if (Value* existing = record.find(field)) {
        *existing = std::move(value);
    } else {
        record.fields.emplace_back(std::string(field), std::move(value));
    }
}

ArrayBound eval_vba_dim_bounds(VbaRun& run, const BoundPair& pair) {
    ArrayBound bound;
    bound.lower = pair.lower ? vba_truncate(eval_vba_number(run, *pair.lower)) : run.vm.option_base;
    bound.upper = vba_truncate(eval_vba_number(run, *pair.upper));
    return bound;
}

std::vector<ArrayBound> eval_bound_list(VbaRun& run, const std::vector<BoundPair>& pairs) {
    std::vector<ArrayBound> bounds;
    bounds.reserve(pairs.size());
    for (const BoundPair& pair : pairs) bounds.push_back(eval_vba_dim_bounds(run, pair));
    return bounds;
}

const VbaUserType* find_user_type(const Vm& vm, std::string_view name) {
    const auto found = vm.user_types.find(name);
    return found == vm.user_types.end() ? nullptr : found->second.get();
}

// True when the value nests more than `levels` deep: a scalar nests 0 deep, a list or a record one
// level more than its deepest item. The walk goes no deeper than the limit it is given.
bool nests_deeper_than(const Value& value, std::size_t levels) {
    const auto any_deeper = [&](const auto& items, const auto& item_value) {
        if (levels == 0) return true;
        for (const auto& item : items) {
            if (nests_deeper_than(item_value(item), levels - 1)) return true;
        }
        return false;
    };
    const auto itself = [](const Value& item) -> const Value& { return item; };
    switch (value.tag()) {
        case ValueTag::Array: return any_deeper(value.array(), itself);
        case ValueTag::VbaArray: return any_deeper(value.vba_array().elements, itself);
        case ValueTag::Record:
            return any_deeper(value.record().fields, [](const auto& field) -> const Value& { return field.second; });
        default: return false;
    }
}

// What building one default record may still spend: Types nest no deeper than values may, and their
// fields, counted through every nested Type, stay within the element limit of an array.
struct RecordBudget {
    std::vector<const VbaUserType*> open;  // the Types being built further out
    std::int64_t values = kMaxVbaArrayElements;
};

// The default record of a Type; a Type that contains itself, directly or through others, is refused
// instead of built forever.
Record build_default_record(VbaRun& run, const VbaUserType& type, RecordBudget& budget) {
    run.check_stack();
    std::vector<const VbaUserType*>& open = budget.open;
    if (std::find(open.begin(), open.end(), &type) != open.end()) fail("Type '{}' contains itself", type.name);
    if (open.size() >= kMaxVbaValueDepth) fail("Out of stack space");
    open.push_back(&type);
    Record record;
    for (const auto& [field, type_name] : type.fields) {
        if (--budget.values < 0) fail("Out of memory");
        Value value;
        if (type_name == "long" || type_name == "byte" || type_name == "integer" || type_name == "longlong") {
            value = Value(0);
        } else if (type_name == "single" || type_name == "double" || type_name == "decimal" ||
                   type_name == "currency") {
            value = Value(0.0);
        } else if (type_name == "string") {
            value = Value("");
        } else if (type_name == "boolean") {
            value = Value(false);
        } else if (type_name == "date") {
            value = vba_zero_value(VbaType::Date);
        } else if (const VbaUserType* nested = find_user_type(run.vm, type_name)) {
            value = Value(build_default_record(run, *nested, budget));
        }
        set_field(record, field, std::move(value));
    }
    open.pop_back();
    return record;
}

Record default_user_type_record(VbaRun& run, const VbaUserType& type) {
    RecordBudget budget;
    return build_default_record(run, type, budget);
}

void declare_scalar(Vm& vm, VbaVariables::Slot slot, VbaType type);

void dim_user_type(VbaRun& run, const VbaStmt::DimUserType& dim) {
    Vm& vm = run.vm;
    if (const VbaUserType* type = find_user_type(vm, dim.type_name)) {
        const VbaVariables::Slot slot = run.slot(dim.name);
        vm.variables.set(slot, Value(default_user_type_record(run, *type)));
        vm.variables.declare(slot, VbaType::Variant);
        vm.variables.declare_user_type(slot, type);
        return;
    }
    if (run.enum_types.contains(dim.type_name)) {  // an Enum variable is a Long
        const VbaVariables::Slot slot = run.slot(dim.name);
        vm.variables.declare_user_type(slot, nullptr);
        return declare_scalar(vm, slot, VbaType::Long);
    }
    if (dim.type_name == "worksheet" || dim.type_name == "workbook" || dim.type_name == "range") {
        vm.object_variables.try_emplace(dim.name);
    }
}

// A plain list of n + 1 default records (or Empty values) for `Dim a(n) As T`, within the element
// limit of every VBA array.
void dim_user_type_array(VbaRun& run, const VbaStmt::DimUserTypeArray& dim) {
    std::int64_t upper = 0;
    if (!dim.bounds.empty()) upper = std::max<std::int64_t>(0, vba_truncate(eval_vba_number(run, *dim.bounds.front())));
    Array list;
    if (!dim.bounds.empty()) {
        if (upper >= kMaxVbaArrayElements) fail("Out of memory");
        const VbaUserType* type = find_user_type(run.vm, dim.type_name);
        const Value element = type != nullptr ? Value(default_user_type_record(run, *type)) : Value();
        check_vba_value_nesting(element, 1);
        list.assign(static_cast<std::size_t>(upper) + 1, element);
    }
    const VbaVariables::Slot slot = run.slot(dim.name);
    run.vm.variables.set(slot, Value(std::move(list)));
    run.vm.variables.declare_user_type(slot, find_user_type(run.vm, dim.type_name));
}

std::vector<std::int64_t> eval_subscripts(VbaRun& run, const ExprList& indices) {
    std::vector<std::int64_t> subscripts;
    subscripts.reserve(indices.size());
    for (const ExprPtr& index : indices) subscripts.push_back(vba_truncate(eval_vba_number(run, *index)));
    return subscripts;
}

// The hot path of every assignment: a Variant takes the value as it is.
[[gnu::noinline]] void store_variable(VbaRun& run, const std::string& name, Value value) {
    const VbaVariables::Slot slot = run.slot(name);
    if (run.vm.variables.declared(slot) != VbaType::Variant) return store_vba_variable(run.vm, slot, std::move(value));
    run.vm.variables.set(slot, std::move(value));
}

// A declared array filled with its type's zero value; Empty elements of a Variant array stay.
void fill_zero(VbaArray& array, VbaType type) {
    if (type == VbaType::Variant) return;
    const Value zero = vba_zero_value(type);
    for (Value& element : array.elements) {
        if (element.is_empty()) element = zero;
    }
}

[[gnu::noinline]] void declare_scalar(Vm& vm, VbaVariables::Slot slot, VbaType type) {
    vm.variables.declare(slot, type);
    const Value* current = vm.variables.get(slot);
    if (type == VbaType::Variant) {
        if (current == nullptr) vm.variables.set(slot, Value());
        return;
    }
    // A value left by an earlier run is kept as the type holds it; one the type cannot hold gives way
    // to the zero value.
    Value value = vba_zero_value(type);
    if (current != nullptr && !current->is_empty()) {
        try {
            value = vba_convert_to_type(type, *current);
        } catch (const Failure&) {
        }
    }
    vm.variables.set(slot, std::move(value));
}

// The value as the field at the end of the path, inside a record of the Type, holds it.
Value convert_to_field(const Vm& vm, const VbaUserType* type, std::span<const std::string> fields, Value value) {
    if (type == nullptr || fields.empty()) return value;
    for (std::size_t i = 0; i + 1 < fields.size(); ++i) {
        type = vba_field_user_type(vm, type, fields[i]);
        if (type == nullptr) return value;
    }
    return vba_convert_to_type(vba_field_type(type, fields.back()), std::move(value));
}

// The type name of a field; a later field of the same name is the one a record keeps.
const std::string* field_type_name(const VbaUserType* type, std::string_view field) {
    if (type == nullptr) return nullptr;
    for (auto it = type->fields.rbegin(); it != type->fields.rend(); ++it) {
        if (it->first == field) return &it->second;
    }
    return nullptr;
}

// The member of an object variable that holds no range value to write: a write the run cannot make.
[[noreturn]] void fail_unmodeled_member(std::string_view name, std::string_view members) {
    fail("'{}.{} = ...' is not implemented", name, members);
}

std::string joined_members(std::span<const std::string> members) {
    std::string text;
    for (const std::string& member : members) {
        if (!text.empty()) text += '.';
        text += member;
    }
    return text;
}

}  // namespace

[[gnu::noinline]] void store_vba_variable(Vm& vm, VbaVariables::Slot slot, Value value) {
    const VbaType type = vm.variables.declared(slot);
    if (type != VbaType::Variant) {
        const Value* current = vm.variables.get(slot);
        // A whole array assigned to a declared array variable replaces it as it is.
        const bool array_to_array = current != nullptr && current->is(ValueTag::VbaArray) &&
                                    (value.is(ValueTag::VbaArray) || value.is(ValueTag::Array));
        if (!array_to_array) value = vba_convert_to_type(type, std::move(value));
    }
    vm.variables.set(slot, std::move(value));
}

void store_vba_element(Vm& vm, VbaVariables::Slot slot, std::string_view name, std::span<const std::int64_t> subscripts,
                       Value value) {
    Value* target = vm.variables.get(slot);
    if (target == nullptr || !target->is(ValueTag::VbaArray)) fail("'{}' is not an array", name);
    VbaArray& array = mutable_vba_array(*target);
    const std::size_t position = vba_flat_index(array.bounds, subscripts);
    if (position >= array.elements.size()) fail("Subscript out of range");
    value = vba_convert_to_type(vm.variables.declared(slot), std::move(value));
    check_vba_value_nesting(value, 1);
    array.elements[position] = std::move(value);
}

void check_vba_value_nesting(const Value& value, std::size_t levels) {
    if (levels > kMaxVbaValueDepth || nests_deeper_than(value, kMaxVbaValueDepth - levels)) fail("Out of stack space");
}

namespace {

// `r = x` with r holding a range: the range's default member, its value, takes x, as in VBA. False when
// the name holds no range.
[[gnu::noinline]] bool assign_range_value(VbaRun& run, const VbaStmt::Assign& stmt) {
    if (stmt.constant || range_variable(run.vm, stmt.name) == nullptr) return false;
    Value value = eval_vba_expr(run, *stmt.value);
    // Evaluating may have run a Function that Set the name again.
    const RangeRef* range = range_variable(run.vm, stmt.name);
    if (range == nullptr) {
        store_variable(run, stmt.name, std::move(value));
        return true;
    }
    const RangeRef target = *range;
    range_value_write(run, target, false, value);
    return true;
}

// The range a name holds where `name(i)` cannot be an element of its own: no array is stored under it.
const RangeRef* indexed_range(VbaRun& run, const std::string& name) {
    if (run.vm.object_variables.empty()) return nullptr;
    const Value* value = run.vm.variables.get(run.slot(name));
    if (value != nullptr && (value->is(ValueTag::VbaArray) || value->is(ValueTag::Array))) return nullptr;
    return range_variable(run.vm, name);
}

// `r(i) = x` and `r(i).Value = x` on a range: the cell r(i) names takes the write.
[[gnu::noinline]] void assign_range_item(VbaRun& run, const RangeRef& range, const ExprList& indices,
                                         std::string_view member, const VbaExpr& value_expr) {
    if (!is_range_write_member(member)) fail(std::string(kVbaNoSuchMember));
    const Value value = eval_vba_expr(run, value_expr);
    const ObjectRef cell = range_item(run, range, indices);
    range_member_write(run, std::get<RangeRef>(cell.node), member, value);
}

}  // namespace

void exec_assign(VbaRun& run, const VbaStmt::Assign& stmt) {
    if (!run.vm.object_variables.empty() && assign_range_value(run, stmt)) [[unlikely]] return;
    const auto* binary = stmt.value->as<VbaExpr::Binary>();
    if (binary != nullptr && binary->op == VbaBinaryOp::Concat && append_text_in_place(run, stmt)) return;
    store_variable(run, stmt.name, eval_vba_expr(run, *stmt.value));
}

void exec_dim(VbaRun& run, const VbaStmt& stmt) {
    Vm& vm = run.vm;
    switch (stmt.kind()) {
        case StmtKind::Dim: {
            const auto& dim = *stmt.as<VbaStmt::Dim>();
            const VbaVariables::Slot slot = run.slot(dim.name);
            vm.variables.declare_user_type(slot, nullptr);
            declare_scalar(vm, slot, vba_type_from_name(dim.type_name));
            return;
        }
        case StmtKind::DimArray: {
            const auto& dim = *stmt.as<VbaStmt::DimArray>();
            const VbaType type = vba_type_from_name(dim.type_name);
            // `Dim a()` declares an array without dimensions, to be shaped by ReDim.
            VbaArray array = dim.bounds.empty() ? VbaArray{} : vba_array_new(eval_bound_list(run, dim.bounds));
            fill_zero(array, type);
            const VbaVariables::Slot slot = run.slot(dim.name);
            vm.variables.set(slot, Value(std::move(array)));
            vm.variables.declare(slot, type);
            vm.variables.declare_user_type(slot, nullptr);
            return;
        }
        case StmtKind::DimUserType: dim_user_type(run, *stmt.as<VbaStmt::DimUserType>()); return;
        case StmtKind::DimUserTypeArray: dim_user_type_array(run, *stmt.as<VbaStmt::DimUserTypeArray>()); return;
        case StmtKind::DimList:
            // The declarators run directly, not guarded one by one: the first failure ends the list.
            for (const VbaStmt& declaration : stmt.as<VbaStmt::DimList>()->declarations) exec_dim(run, declaration);
            return;
        default: fail("Dim: unexpected declaration");
    }
}

VbaArray vba_redim_preserve(const VbaArray& old, std::vector<ArrayBound> bounds) {
    const std::size_t last = bounds.size() - 1;
    for (std::size_t d = 0; d < last; ++d) {
        if (!(bounds[d] == old.bounds[d])) fail("Subscript out of range");
    }
    if (bounds[last].lower != old.bounds[last].lower) fail("Subscript out of range");
    const auto old_len = static_cast<std::size_t>(array_bound_len(old.bounds[last]));
    const auto new_len = static_cast<std::size_t>(array_bound_len(bounds[last]));
    VbaArray array = vba_array_new(std::move(bounds));
    if (old_len == 0 || new_len == 0) return array;
    // Only the last dimension changes length, so each run of the last subscript moves as a block.
    const std::size_t keep = std::min(old_len, new_len);
    const std::size_t runs = old.elements.size() / old_len;
    for (std::size_t r = 0; r < runs; ++r) {
        std::copy_n(old.elements.begin() + static_cast<std::ptrdiff_t>(r * old_len), keep,
                    array.elements.begin() + static_cast<std::ptrdiff_t>(r * new_len));
    }
    return array;
}

void exec_redim(VbaRun& run, const VbaStmt::ReDim& stmt) {
    std::vector<ArrayBound> bounds = eval_bound_list(run, stmt.bounds);
    const VbaVariables::Slot slot = run.slot(stmt.name);
    const Value* old = run.vm.variables.get(slot);
    const bool keep = stmt.preserve && old != nullptr && old->is(ValueTag::VbaArray) &&
                      old->vba_array().bounds.size() == bounds.size() && !bounds.empty();
    VbaArray array = keep ? vba_redim_preserve(old->vba_array(), std::move(bounds)) : vba_array_new(std::move(bounds));
    // ReDim without a type keeps the one the array was declared with.
    const VbaType type = stmt.type_name.empty() ? run.vm.variables.declared(slot) : vba_type_from_name(stmt.type_name);
    fill_zero(array, type);
    run.vm.variables.set(slot, Value(std::move(array)));
    run.vm.variables.declare(slot, type);
}

void exec_erase(VbaRun& run, const VbaStmt::Erase& stmt) {
    const VbaVariables::Slot slot = run.slot(stmt.name);
    Value* value = run.vm.variables.get(slot);
    if (value == nullptr || !value->is(ValueTag::VbaArray)) return;
    const Value zero = vba_zero_value(run.vm.variables.declared(slot));
    for (Value& element : mutable_vba_array(*value).elements) element = zero;
}

void exec_array_assign(VbaRun& run, const VbaStmt::ArrayAssign& stmt) {
    if (const RangeRef* range = indexed_range(run, stmt.name)) [[unlikely]] {
        return assign_range_item(run, RangeRef(*range), stmt.indices, "value", *stmt.value);
    }
    Value value = eval_vba_expr(run, *stmt.value);
    const std::vector<std::int64_t> subscripts = eval_subscripts(run, stmt.indices);
    store_vba_element(run.vm, run.slot(stmt.name), stmt.name, subscripts, std::move(value));
}

void exec_member_assign(VbaRun& run, const VbaStmt::MemberAssign& stmt) {
    Vm& vm = run.vm;
    if (const auto found = vm.object_variables.find(stmt.name); found != vm.object_variables.end()) {
        const HeldObject& object = found->second;
        if (object.is_nothing()) fail("Object variable or With block variable not set");
        const std::string* sheet = object.sheet();
        if (sheet != nullptr && stmt.member == "name") {
            const std::string key = *sheet;  // evaluating may change the object variables
            rename_vba_sheet(run, key, eval_vba_expr(run, *stmt.value));
            return;
        }
        if (sheet != nullptr && stmt.member == "autofiltermode") {
            const std::string key = *sheet;  // evaluating may change the object variables
            const Value value = eval_vba_expr(run, *stmt.value);
            sheet_filter_action(run, key, std::span<const std::string>(&stmt.member, 1), value, {});
            return;
        }
        const RangeRef* range = object.range();
        if (range == nullptr) fail_unmodeled_member(stmt.name, stmt.member);
        if (!is_range_write_member(stmt.member)) fail(std::string(kVbaNoSuchMember));
        const RangeRef target = *range;  // evaluating may change the object variables
        range_member_write(run, target, stmt.member, eval_vba_expr(run, *stmt.value));
        return;
    }
    // Only a record (a user Type) has fields of its own; anything else would need an object.
    const VbaVariables::Slot slot = run.slot(stmt.name);
    if (const Value* current = vm.variables.get(slot); current == nullptr || !current->is(ValueTag::Record)) {
        fail("Object required");
    }
    Value value = eval_vba_expr(run, *stmt.value);
    value = convert_to_field(vm, vm.variables.user_type(slot), std::span<const std::string>(&stmt.member, 1),
                             std::move(value));
    check_vba_value_nesting(value, 1);
    Value* current = vm.variables.get(slot);
    if (current == nullptr || !current->is(ValueTag::Record)) fail("Object required");
    set_field(mutable_record(*current), stmt.member, std::move(value));
}

void exec_member_path_assign(VbaRun& run, const VbaStmt::MemberPathAssign& stmt) {
    Vm& vm = run.vm;
    if (const auto found = vm.object_variables.find(stmt.name); found != vm.object_variables.end()) {
        if (found->second.is_nothing()) fail("Object variable or With block variable not set");
        // No member path of a range is writable here.
        if (found->second.range() != nullptr) fail(std::string(kVbaNoSuchMember));
        fail_unmodeled_member(stmt.name, joined_members(stmt.members));
    }
    const VbaVariables::Slot slot = run.slot(stmt.name);
    if (const Value* current = vm.variables.get(slot); current == nullptr || !current->is(ValueTag::Record)) {
        fail("Object required");
    }
    Value value = convert_to_field(vm, vm.variables.user_type(slot), stmt.members, eval_vba_expr(run, *stmt.value));
    check_vba_value_nesting(value, stmt.members.size());
    Value* current = vm.variables.get(slot);
    if (current == nullptr || !current->is(ValueTag::Record)) fail("Object required");
    assign_nested_element(*current, stmt.members, std::move(value));
}

void exec_indexed_member_assign(VbaRun& run, const VbaStmt::IndexedMemberAssign& stmt) {
    if (const RangeRef* range = indexed_range(run, stmt.name)) {
        return assign_range_item(run, RangeRef(*range), stmt.indices, stmt.member, *stmt.value);
    }
    Value value = eval_vba_expr(run, *stmt.value);
    if (stmt.indices.empty()) fail("Array '{}' requires index", stmt.name);
    if (stmt.indices.size() != 1) fail("Subscript out of range");  // a list has one dimension
    const std::int64_t index = std::max<std::int64_t>(0, vba_truncate(eval_vba_number(run, *stmt.indices.front())));
    const VbaVariables::Slot slot = run.slot(stmt.name);
    value = convert_to_field(run.vm, run.vm.variables.user_type(slot), std::span<const std::string>(&stmt.member, 1),
                             std::move(value));
    Value* target = run.vm.variables.get(slot);
    if (target == nullptr || !target->is(ValueTag::Array)) fail("'{}' is not an array", stmt.name);
    Array& list = mutable_array(*target);
    if (static_cast<std::uint64_t>(index) >= list.size()) fail("Subscript out of range");
    check_vba_value_nesting(value, 2);  // a field of a record inside the list
    Value& element = list[static_cast<std::size_t>(index)];
    if (!element.is(ValueTag::Record)) element = Value(Record{});
    set_field(mutable_record(element), stmt.member, std::move(value));
}

void exec_set(VbaRun& run, const VbaStmt::Set& stmt) {
    Vm& vm = run.vm;
    std::optional<HeldObject> object;
    if (const auto* variable = std::get_if<ObjectExpr::Variable>(&stmt.object.node)) {
        object = vba_named_object(vm, variable->name);
        if (!object) return;  // a plain name that holds no object leaves the target as it was
    } else {
        object = HeldObject(vm.tracked_ranges, eval_range_object(run, stmt.object));
    }
    // The name now holds the object: a value it held before is gone, so that reading it reads the object.
    vm.variables.take(run.slot(stmt.name));
    vm.object_variables.insert_or_assign(stmt.name, std::move(*object));
}

VbaType vba_field_type(const VbaUserType* type, std::string_view field) {
    const std::string* name = field_type_name(type, field);
    return name != nullptr ? vba_type_from_name(*name) : VbaType::Variant;
}

const VbaUserType* vba_field_user_type(const Vm& vm, const VbaUserType* type, std::string_view field) {
    const std::string* name = field_type_name(type, field);
    return name != nullptr ? find_user_type(vm, *name) : nullptr;
}

void store_vba_field(Vm& vm, VbaVariables::Slot slot, std::span<const std::string> fields, Value value) {
    value = convert_to_field(vm, vm.variables.user_type(slot), fields, std::move(value));
    check_vba_value_nesting(value, fields.size());
    if (Value* record = vm.variables.get(slot)) assign_nested_element(*record, fields, std::move(value));
}

void exec_static(VbaRun& run, const VbaStmt::Static& stmt) {
    VbaRun::ProcedureStatics* statics =
        run.current_procedure != nullptr ? &run.statics_of(*run.current_procedure) : nullptr;
    for (const VbaStmt& declaration : stmt.declarations) {
        const std::string* name = vba_declarator_name(declaration);
        VbaRun::StaticVariable* kept = statics != nullptr && name != nullptr ? statics->find(*name) : nullptr;
        // Declared once per run: later calls find the value the last one left.
        if (kept != nullptr && kept->initialised) continue;
        exec_dim(run, declaration);
        if (kept != nullptr) kept->initialised = true;
    }
}

void declare_module_state(VbaRun& run, const VbaModule& module) {
    Vm& vm = run.vm;
    for (const VbaEnum& declared : module.enums) {
        run.enum_types.insert(declared.name);
        run.module_variables.insert(declared.name);
    }
    // Each run starts the module afresh, as a newly compiled module starts.
    for (const std::string& name : module.module_variables) {
        const VbaVariables::Slot slot = vm.variables.slot(name);
        vm.variables.take(slot);
        vm.variables.declare(slot, VbaType::Variant);
        vm.variables.declare_user_type(slot, nullptr);
        vm.object_variables.erase(name);
    }
    for (const VbaStmt& declaration : module.declarations) exec_vba_statement(run, declaration);
    // `Colour.Blue` reads a field of a record named after the Enum; `Blue` alone is the variable.
    for (const VbaEnum& declared : module.enums) {
        Record members;
        for (const std::string& member : declared.members) {
            const Value* value = vm.variables.find(member);
            set_field(members, member, value != nullptr ? *value : Value());
        }
        vm.variables.set(declared.name, Value(std::move(members)));
    }
}

void assign_nested_element(Value& slot, std::span<const std::string> path, Value value) {
    Value* current = &slot;
    for (const std::string& field : path) {
        if (!current->is(ValueTag::Record)) *current = Value(Record{});
        Record& record = mutable_record(*current);
        Value* next = record.find(field);
        if (next == nullptr) next = &record.fields.emplace_back(field, Value()).second;
        current = next;
    }
    *current = std::move(value);
}

}  // namespace vantrel
