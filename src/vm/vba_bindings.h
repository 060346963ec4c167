// Binding a call's names and undoing it: what vba_calls.cc's frames hold and the binders it calls.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "vm/vba_interp.h"

namespace vantrel {

// A variable before the call: its value (none when it was absent) and its declared type; for a
// local, also the object variable of the same name.
struct Binding {
    VbaVariables::Slot slot;
    std::optional<Value> previous;
    VbaType declared = VbaType::Variant;
    const VbaUserType* user_type = nullptr;
    const std::string* object_name = nullptr;  // locals only
    // Held as the map's own node, so that putting it back moves it without copying its name.
    decltype(Vm::object_variables)::node_type object;
};

// The objects (ranges, sheets) some arguments are, by position; a parameter taking one holds it as an
// object variable rather than a value.
using ArgObjects = std::vector<std::optional<ObjectRef>>;

// Whether the parameter takes an object as it is: one of no type, Variant or Object (`As Range` and the
// other object types have no conversion, so they read as no type).
bool takes_object(const VbaProcedure& procedure, std::size_t i);
// The parameters bound to the arguments, converted to their types; an argument in `objects` binds its
// parameter as an object variable.
void bind_vba_call_arguments(VbaRun& run, const VbaProcedure& procedure, std::vector<Value>& args,
                             std::vector<Binding>& bindings, const ArgObjects* objects);
// Each local starts Empty and undeclared, as VBA's implicit locals do, its object variable unset.
void bind_locals(VbaRun& run, const VbaProcedure& procedure, std::vector<Binding>& bindings);
// The values the procedure's Static variables kept from its last call; a recursive call shares those
// of the call that runs. True when this call bound them.
bool bind_statics(VbaRun& run, VbaRun::ProcedureStatics& statics, std::vector<Binding>& bindings);
// The Static variables' values and types taken back as the outermost call of the procedure ends.
void keep_statics(Vm& vm, VbaRun::ProcedureStatics& statics);
// Undone last to first, so a name bound twice ends with the value it had before the call. Only putting an
// object variable back can fail, when its table must grow and memory has run out; the run then ends with
// that failure.
void restore_bindings(Vm& vm, std::vector<Binding>& bindings);

}  // namespace vantrel
