// The object a name or an argument stands for where an object is taken: Set's plain names, and the
// ranges and sheets a procedure's parameter receives as objects. Nothing here changes the run state.
#include "vm/vba_interp.h"

namespace vantrel {

std::optional<ObjectRef> vba_named_object(const Vm& vm, std::string_view name) {
    if (name == "nothing") return ObjectRef{ObjectRef::Nothing{}};
    if (name == "activesheet") return ObjectRef{ObjectRef::Worksheet{vm.active_sheet}};
    if (name == "thisworkbook" || name == "activeworkbook") return ObjectRef{ObjectRef::Workbook{}};
    const auto found = vm.object_variables.find(hash_key(name));
    if (found == vm.object_variables.end()) return std::nullopt;
    return found->second;
}

std::optional<ObjectRef> vba_object_argument(VbaRun& run, const VbaExpr& arg) {
    if (const auto* ident = arg.as<VbaExpr::Ident>()) {
        // A value stored under the name is what it holds; Set leaves none beside an object.
        if (run.vm.variables.get(run.slot(ident->name)) != nullptr) return std::nullopt;
        if (ident->name == "selection") return ObjectRef{vba_selection(run.vm)};
        return vba_named_object(run.vm, ident->name);
    }
    if (const auto* call = arg.as<VbaExpr::Call>()) {
        // `Range("A1:B2")` written without a member.
        if (call->name != "range" || call->args.size() != 1) return std::nullopt;
        const auto* address = call->args.front()->as<VbaExpr::Str>();
        if (address == nullptr) return std::nullopt;
        return ObjectRef{resolve_range_text(run.vm, address->text)};
    }
    if (const auto* read = arg.as<VbaExpr::ObjectRead>(); read != nullptr && read->members.empty()) {
        return eval_range_object(run, *read->object);
    }
    return std::nullopt;
}

}  // namespace vantrel
