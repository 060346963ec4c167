// The object a name or an argument stands for where an object is taken: Set's plain names, and the
// ranges and sheets a procedure's parameter, a built-in or a WorksheetFunction receives as objects.
// Nothing here changes the run state.
#include "vm/vba_interp.h"
#include "vm/vba_values.h"

namespace vantrel {

std::optional<HeldObject> vba_named_object(Vm& vm, std::string_view name) {
    if (name == "nothing") return HeldObject();
    if (name == "activesheet") return HeldObject(vm.tracked_ranges, ObjectRef{ObjectRef::Worksheet{vm.active_sheet}});
    if (name == "thisworkbook" || name == "activeworkbook") return HeldObject(vm.tracked_ranges, ObjectRef{ObjectRef::Workbook{}});
    const auto found = vm.object_variables.find(hash_key(name));
    if (found == vm.object_variables.end()) return std::nullopt;
    return found->second;
}

std::optional<ObjectRef> vba_object_argument(VbaRun& run, const VbaExpr& arg) {
    Vm& vm = run.vm;
    const std::string* name = nullptr;
    if (const auto* ident = arg.as<VbaExpr::Ident>()) name = &ident->name;
    if (const auto* variable = arg.as<VbaExpr::ObjectVar>()) name = &variable->name;
    if (name != nullptr) {
        // A value stored under the name is what it holds; Set leaves none beside an object.
        if (vm.variables.get(run.slot(*name)) != nullptr) return std::nullopt;
        if (*name == "selection") return ObjectRef{vba_selection(vm)};
        if (*name == "activecell") return ObjectRef{vba_active_cell(vm)};
        const std::optional<HeldObject> object = vba_named_object(vm, *name);
        if (!object) return std::nullopt;
        return object->get();
    }
    if (arg.as<VbaExpr::ActiveSheet>() != nullptr) return ObjectRef{ObjectRef::Worksheet{vm.active_sheet}};
    if (const auto* read = arg.as<VbaExpr::ObjectRead>(); read != nullptr && read->members.empty()) {
        return eval_range_object(run, *read->object);
    }
    // `Range(...)` written without a member.
    const auto* call = arg.as<VbaExpr::Call>();
    if (call == nullptr || call->name != "range" || call->args.size() != 1) return std::nullopt;
    const ObjectExpr range{ObjectExpr::Range{vba_value_to_string(eval_vba_expr(run, *call->args[0]))}};
    return eval_range_object(run, range);
}

}  // namespace vantrel
