// Binding a call's names: the parameters to the arguments (an object argument as an object variable),
// the procedure's locals to Empty and its Static variables to what they kept, each saved first so that
// the call's end puts every name back as it was.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vm/vba_bindings.h"
#include "vm/vba_names.h"
#include "vm/vba_types.h"
#include "vm/vba_values.h"

namespace vantrel {
namespace {

// Records the slot's declared type and user type as they are now; with take the value is moved out
// of the slot, which is left without one, while without take the slot keeps its value and a copy
// is saved, so restoring puts back the same value either way.
Binding save_variable(Vm& vm, VbaVariables::Slot slot, bool take) {
    Binding binding{slot, std::nullopt, vm.variables.declared(slot), vm.variables.user_type(slot), nullptr, {}};
    if (take) {
        binding.previous = vm.variables.take(slot);
    } else if (const Value* current = vm.variables.get(slot)) {
        binding.previous = *current;
    }
    return binding;
}

}  // namespace

// A parameter past the end of param_types counts as having no type, so it takes an object; an
// index past the parameters never does.
bool takes_object(const VbaProcedure& procedure, std::size_t i) {
    if (i >= procedure.params.size()) return false;
    const std::string& type = i < procedure.param_types.size() ? procedure.param_types[i] : std::string();
    return type.empty() || type == "variant" || type == "object";
}

void bind_vba_call_arguments(VbaRun& run, const VbaProcedure& procedure, std::vector<Value>& args,
                             std::vector<Binding>& bindings, const ArgObjects* objects) {
    Vm& vm = run.vm;
    // Parameters with no argument at that position are saved without being taken, so they keep
    // whatever the slot held before the call.
    for (std::size_t i = 0; i < procedure.params.size(); ++i) {
        const VbaVariables::Slot slot = run.slot(procedure.params[i]);
        const VbaType type = i < procedure.param_types.size() && !procedure.param_types[i].empty()
                                 ? vba_type_from_name(procedure.param_types[i])
                                 : VbaType::Variant;
        // The object takes the place of the value: the slot is emptied and declared Variant, and
        // any object variable already under the parameter's name is lifted out whole into the
        // binding so that restoring can reinsert it.
        if (objects != nullptr && i < objects->size() && (*objects)[i]) {
            Binding binding = save_variable(vm, slot, true);
            vm.variables.declare(slot, VbaType::Variant);
            vm.variables.declare_user_type(slot, nullptr);
            const std::string& name = procedure.params[i];
            if (const auto found = vm.object_variables.find(name); found != vm.object_variables.end()) {
                binding.object = vm.object_variables.extract(found);
            }
            // Points into procedure.params, so the procedure must stay alive and unchanged until
            // restore_bindings has run.
            binding.object_name = &name;
            bindings.push_back(std::move(binding));
            // The name was extracted just above if present, so this always inserts.
            vm.object_variables.insert_or_assign(name, HeldObject(vm.tracked_ranges, *(*objects)[i]));
            continue;
        }
        if (i < args.size()) {
            // Moves the argument out of args, leaving the caller's element moved-from; the
            // conversion runs before anything is saved, so a failing conversion leaves this slot
            // unbound.
            Value value = vba_convert_to_type(type, std::move(args[i]));
            // The argument replaces the value, so the old one can be moved aside instead of copied.
            bindings.push_back(save_variable(vm, slot, true));
            vm.variables.set(slot, std::move(value));
            vm.variables.declare(slot, type);
            vm.variables.declare_user_type(slot, nullptr);
        } else {
            bindings.push_back(save_variable(vm, slot, false));
        }
    }
}

void bind_locals(VbaRun& run, const VbaProcedure& procedure, std::vector<Binding>& bindings) {
    Vm& vm = run.vm;
    // Each local is computed once per procedure and cached by locals_of, so repeated calls reuse
    // the same slots and names.
    for (const VbaRun::Local& local : run.locals_of(procedure)) {
        Binding binding = save_variable(vm, local.slot, true);
        vm.variables.set(local.slot, Value());
        vm.variables.declare(local.slot, VbaType::Variant);
        vm.variables.declare_user_type(local.slot, nullptr);
        if (const auto found = vm.object_variables.find(local.name); found != vm.object_variables.end()) {
            binding.object = vm.object_variables.extract(found);
        }
        binding.object_name = &local.name;
        bindings.push_back(std::move(binding));
    }
}

bool bind_statics(VbaRun& run, VbaRun::ProcedureStatics& statics, std::vector<Binding>& bindings) {
    // running is counted up on every call, even one that returns false, so only a call made while
    // no other call of the procedure is running binds the statics; a recursive call sees the
    // values already bound.
    if (statics.running++ > 0 || statics.variables.empty()) return false;
    Vm& vm = run.vm;
    for (VbaRun::StaticVariable& kept : statics.variables) {
        bindings.push_back(save_variable(vm, kept.slot, true));
        // A static with no kept value, as on the first call, starts Empty; the emptied optional is
        // reset so it never holds a moved-from value.
        vm.variables.set(kept.slot, kept.value ? std::move(*kept.value) : Value());
        kept.value.reset();
        vm.variables.declare(kept.slot, kept.declared);
        vm.variables.declare_user_type(kept.slot, kept.user_type);
    }
    return true;
}

// Must run before restore_bindings: restoring puts the caller's values back into these slots, and
// taking after that would keep the caller's values instead.
void keep_statics(Vm& vm, VbaRun::ProcedureStatics& statics) {
    for (VbaRun::StaticVariable& kept : statics.variables) {
        kept.value = vm.variables.take(kept.slot);
        kept.declared = vm.variables.declared(kept.slot);
        kept.user_type = vm.variables.user_type(kept.slot);
    }
}

void restore_bindings(Vm& vm, std::vector<Binding>& bindings) {
    // Reverse order matters when a slot was saved twice: the first saving, holding the pre-call
    // value, is applied last.
    for (auto it = bindings.rbegin(); it != bindings.rend(); ++it) {
        if (it->previous) {
            vm.variables.set(it->slot, std::move(*it->previous));
        } else {
            vm.variables.take(it->slot);
        }
        vm.variables.declare(it->slot, it->declared);
        vm.variables.declare_user_type(it->slot, it->user_type);
        if (it->object_name != nullptr) {
            // The call's own object variable of that name is dropped before the saved node, if
            // any, is reinserted.
            vm.object_variables.erase(*it->object_name);
            if (it->object) vm.object_variables.insert(std::move(it->object));
        }
    }
}

void VbaRun::procedure_names(const VbaProcedure& procedure, std::vector<std::string>& locals,
                             std::vector<std::string>& statics) const {
    HashSet<std::string> names;
    collect_vba_declared_names(procedure.body, names);
    HashSet<std::string> dimmed;
    HashSet<std::string> declared_static;
    collect_vba_dim_names(procedure.body, dimmed, declared_static);
    // The procedure's own name and its parameters are bound elsewhere, so neither counts as a
    // local or a static.
    names.erase(procedure.name);
    for (const std::string& param : procedure.params) names.erase(param);
    for (const std::string& name : names) {
        // A module-level variable is the procedure's own only where the procedure declares the name.
        if (module_variables.contains(name) && !dimmed.contains(name)) continue;
        (procedure.all_static || declared_static.contains(name) ? statics : locals).push_back(name);
    }
}

const std::vector<VbaRun::Local>& VbaRun::locals_of(const VbaProcedure& procedure) {
    if (const auto found = locals_.find(&procedure); found != locals_.end()) return found->second;
    std::vector<std::string> names;
    std::vector<std::string> statics;
    procedure_names(procedure, names, statics);
    std::vector<Local> locals;
    // A braced initializer evaluates left to right, so slot(name) reads the name before it is
    // moved into the Local.
    for (std::string& name : names) locals.push_back(Local{vm.variables.slot(name), std::move(name)});
    return locals_.emplace(&procedure, std::move(locals)).first->second;
}

VbaRun::ProcedureStatics& VbaRun::statics_of(const VbaProcedure& procedure) {
    if (const auto found = statics_.find(&procedure); found != statics_.end()) return *found->second;
    std::vector<std::string> locals;
    std::vector<std::string> names;
    procedure_names(procedure, locals, names);
    // Held through unique_ptr so the ProcedureStatics keeps its address as the map grows, keeping
    // earlier returned references valid.
    auto statics = std::make_unique<ProcedureStatics>();
    for (std::string& name : names) {
        const VbaVariables::Slot slot = vm.variables.slot(name);
        // No value yet: bind_statics starts it Empty on the first call.
        statics->variables.push_back(StaticVariable{slot, std::move(name), std::nullopt});
    }
    return *statics_.emplace(&procedure, std::move(statics)).first->second;
}

}  // namespace vantrel
