// Procedure calls: call frames (their names bound by vba_bindings.cc), arguments handed back by
// reference, the statement loop of a procedure body with its GoTo jumps, the run of an On Error GoTo
// handler up to its Resume, and the Call statement. A call never leaves its binding, its frame or a
// pending jump behind.
#include <memory>
#include <optional>
#include <utility>

#include <absl/container/inlined_vector.h>

#include "types/failure.h"
#include "types/unicode.h"
#include "types/vba_array.h"
#include "vm/vba_bindings.h"
#include "vm/vba_cell_functions.h"
#include "vm/vba_interp.h"
#include "vm/vba_names.h"
#include "vm/vba_types.h"
#include "vm/vba_values.h"

namespace vantrel {
namespace {

// Where an argument passed by reference came from: a variable, or an element of an array variable.
struct ArgSource {
    std::size_t index;  // the argument's position
    VbaVariables::Slot slot;
    const std::string* name;
    absl::InlinedVector<std::int64_t, 2> subscripts;
    bool element = false;
    bool object = false;  // an object variable, which a Set in the procedure rebinds
    std::span<const std::string> fields = {};  // a field of a record variable, by its path
};
using ArgSources = absl::InlinedVector<ArgSource, 2>;

// What a parameter passed by reference ends the call holding: its value, or the object it was bound to.
struct Returned {
    std::size_t index;
    Value value;
    std::optional<HeldObject> object;
};
using ReturnedArgs = absl::InlinedVector<Returned, 2>;

// Position of the top-level Label statement of that name; labels inside blocks are not found.
std::optional<std::size_t> find_label(const StmtList& body, std::string_view label) {
    for (std::size_t i = 0; i < body.size(); ++i) {
        const auto* found = body[i].stmt.as<VbaStmt::Label>();
        if (found != nullptr && found->name == label) return i;
    }
    return std::nullopt;
}

[[gnu::noinline]] std::size_t take_pending_goto(Vm& vm, const StmtList& body) {
    const std::string label = std::move(*vm.pending_goto);
    vm.pending_goto.reset();
    const std::optional<std::size_t> target = find_label(body, label);
    if (!target) fail("GoTo: label '{}' not found", label);
    return *target;
}

// Resume ends the handler, leaving the On Error it set in force; true when it returns to the failed
// statement, false when it goes on after it.
[[gnu::noinline]] bool take_pending_resume(Vm& vm) {
    const ResumeSignal signal = std::exchange(vm.pending_resume, ResumeSignal::None);
    vm.pending_goto.reset();
    vm.call_stack.back().handling.reset();
    exec_err_clear(vm);
    return signal == ResumeSignal::Retry;
}

// Runs the body's top-level statements, honouring GoTo, Exit and On Error GoTo before each statement
// and once more after the last, so that a jump made by the last statement stays here.
void run_procedure_body(VbaRun& run, const StmtList& body, bool function) {
    Vm& vm = run.vm;
    std::size_t position = 0;
    while (true) {
        run.tick();  // every jump back by GoTo comes through here
        if (vm.pending_goto) {
            position = take_pending_goto(vm, body);
            continue;
        }
        if (vm.exit_signal != ExitSignal::None) {
            if (vm.exit_signal == ExitSignal::ExitSub || (function && vm.exit_signal == ExitSignal::ExitFunction)) {
                vm.exit_signal = ExitSignal::None;
            }
            return;
        }
        if (position >= body.size()) return;
        exec_vba_statement_guarded(run, body[position]);
        ++position;
    }
}

// What a call must undo when it ends. Kept on the heap, so that each level of VBA calls costs the
// C++ stack as little as possible.
struct CallState {
    std::vector<Binding> bindings;  // parameters first, in order, then locals
    std::optional<Value> set_aside;  // a variable named like the Function, out of the way meanwhile
    VbaType set_aside_type = VbaType::Variant;
    VbaVariables::Slot result_slot = 0;
    bool function = false;
    VbaRun::ProcedureStatics* statics = nullptr;
    bool statics_bound = false;  // this call holds the Static values (the outermost call does)
    const VbaProcedure* caller = nullptr;
};

[[gnu::noinline]] std::unique_ptr<CallState> begin_call(VbaRun& run, const VbaProcedure& procedure,
                                                        std::vector<Value>& args, bool function,
                                                        const ArgObjects* objects) {
    run.check_stack();
    Vm& vm = run.vm;
    if (vm.call_stack.size() >= kMaxVbaCallDepth) fail("Out of stack space");
    auto state = std::make_unique<CallState>();
    state->function = function;
    vm.call_stack.reserve(vm.call_stack.size() + 1);  // so that the push below cannot fail
    state->bindings.reserve(procedure.params.size());
    try {
        bind_vba_call_arguments(run, procedure, args, state->bindings, objects);
        // The Sub a run starts keeps its names afterwards; every procedure it calls has its own, and so
        // has a cell's Function, which the pass after the run may call with no frame standing.
        if (!vm.call_stack.empty() || vm.cell_function_running) bind_locals(run, procedure, state->bindings);
        state->statics = &run.statics_of(procedure);
        state->statics_bound = bind_statics(run, *state->statics, state->bindings);
    } catch (...) {
        if (state->statics != nullptr) --state->statics->running;
        restore_bindings(vm, state->bindings);
        throw;
    }
    state->caller = std::exchange(run.current_procedure, &procedure);
    if (function) {
        state->result_slot = run.slot(procedure.name);
        state->set_aside_type = vm.variables.declared(state->result_slot);
        state->set_aside = vm.variables.take(state->result_slot);
        const VbaType result_type = vba_type_from_name(procedure.result_type);
        vm.variables.declare(state->result_slot, result_type);
        if (result_type != VbaType::Variant) vm.variables.set(state->result_slot, vba_zero_value(result_type));
    }
    vm.call_stack.emplace_back().procedure = procedure.name;
    return state;
}

// Pops the frame and undoes the binding; a Function's result (Empty when never assigned) goes to
// `result`, and the final values of the parameters named in `returned` go there, in the same order.
// Copying those values out can run out of memory; the failure then ends the run.
[[gnu::noinline]] void end_call(VbaRun& run, CallState& state, Value* result,
                                ReturnedArgs* returned) {
    Vm& vm = run.vm;
    vm.call_stack.pop_back();
    run.current_procedure = state.caller;
    if (state.function) {
        std::optional<Value> value = vm.variables.take(state.result_slot);
        if (value && result != nullptr) *result = std::move(*value);
    }
    if (returned != nullptr) {
        for (Returned& back : *returned) {
            const Binding& binding = state.bindings[back.index];
            if (const Value* current = vm.variables.get(binding.slot)) back.value = *current;
            if (binding.object_name == nullptr) continue;
            const auto found = vm.object_variables.find(*binding.object_name);
            if (found != vm.object_variables.end()) back.object = found->second;
        }
    }
    --state.statics->running;
    if (state.statics_bound) keep_statics(vm, *state.statics);
    restore_bindings(vm, state.bindings);
    if (state.function) {
        vm.variables.declare(state.result_slot, state.set_aside_type);
        if (state.set_aside) vm.variables.set(state.result_slot, std::move(*state.set_aside));
    }
}

// Copy-out: each argument passed by reference gets the final value of its parameter, as the
// caller's variable or element takes it.
void hand_back(Vm& vm, const ArgSources& sources, ReturnedArgs& returned) {
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const ArgSource& source = sources[i];
        Value& value = returned[i].value;
        if (source.object) {
            if (returned[i].object) vm.object_variables.insert_or_assign(*source.name, std::move(*returned[i].object));
        } else if (source.element) {
            store_vba_element(vm, source.slot, *source.name, source.subscripts, std::move(value));
        } else if (!source.fields.empty()) {
            store_vba_field(vm, source.slot, source.fields, std::move(value));
        } else {
            store_vba_variable(vm, source.slot, std::move(value));
        }
    }
}

// Every level of VBA calls goes through here: its frame holds a pointer and nothing else.
void call_procedure(VbaRun& run, const VbaProcedure& procedure, std::vector<Value>& args, Value* result,
                    const ArgSources* sources = nullptr, const ArgObjects* objects = nullptr) {
    const std::unique_ptr<CallState> state = begin_call(run, procedure, args, result != nullptr, objects);
    ReturnedArgs returned;
    const bool by_reference = sources != nullptr && !sources->empty();
    if (by_reference) {
        for (const ArgSource& source : *sources) returned.push_back(Returned{source.index, Value(), std::nullopt});
    }
    try {
        run_procedure_body(run, procedure.body, result != nullptr);
    } catch (...) {
        end_call(run, *state, nullptr, by_reference ? &returned : nullptr);
        run.vm.pending_goto.reset();  // a jump never outlives the procedure that asked for it
        run.vm.pending_resume = ResumeSignal::None;
        // What the procedure assigned before it failed reaches the caller's variables, as it would
        // through a reference; the failure it ended with is the one reported.
        if (by_reference) {
            try {
                hand_back(run.vm, *sources, returned);
            } catch (const Failure&) {
            }
        }
        throw;
    }
    end_call(run, *state, result, by_reference ? &returned : nullptr);
    if (by_reference) hand_back(run.vm, *sources, returned);
}

const VbaProcedure* find_procedure(const VbaProcedureTable& table, const std::string& name) {
    const auto found = table.find(name);
    return found == table.end() ? nullptr : found->second.get();
}

// `p.x` or `p.a.b` on a variable holding a record (not an object variable): a reference to the field.
std::optional<ArgSource> record_field_source(VbaRun& run, const VbaExpr& arg, std::size_t index) {
    const std::string* name = nullptr;
    std::span<const std::string> fields;
    if (const auto* member = arg.as<VbaExpr::Member>()) {
        name = &member->name;
        fields = std::span<const std::string>(&member->member, 1);
    } else if (const auto* path = arg.as<VbaExpr::MemberPath>()) {
        name = &path->name;
        fields = path->members;
    } else {
        return std::nullopt;
    }
    if (run.vm.object_variables.contains(*name)) return std::nullopt;
    const VbaVariables::Slot slot = run.slot(*name);
    const Value* record = run.vm.variables.get(slot);
    if (record == nullptr || !record->is(ValueTag::Record)) return std::nullopt;
    return ArgSource{index, slot, name, {}, false, false, fields};
}

// The name of the object variable the argument is written as, if it is one.
const std::string* object_variable_named(const Vm& vm, const VbaExpr& arg) {
    const std::string* name = nullptr;
    if (const auto* ident = arg.as<VbaExpr::Ident>()) name = &ident->name;
    if (const auto* variable = arg.as<VbaExpr::ObjectVar>()) name = &variable->name;
    return name != nullptr && vm.object_variables.contains(*name) ? name : nullptr;
}

// The arguments, left to right; those written as a bare variable or array element and bound to a
// parameter not marked ByVal are remembered in `sources`. A range or sheet written bare reaches a parameter
// taking an object as that object, in `objects`, as VBA passes it.
std::vector<Value> eval_call_args(VbaRun& run, const VbaProcedure& procedure, const ExprList& args,
                                  const std::vector<bool>& by_reference, ArgSources& sources, ArgObjects& objects) {
    std::vector<Value> values(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
        const bool bare = i < by_reference.size() && by_reference[i];
        const VbaExpr& arg = *args[i];
        if (bare && takes_object(procedure, i)) {
            if (std::optional<ObjectRef> object = vba_object_argument(run, arg)) {
                objects.resize(args.size());
                objects[i] = std::move(object);
                // An object variable passed by reference takes what a Set in the procedure binds.
                if (const std::string* name = object_variable_named(run.vm, arg);
                    name != nullptr && !(i < procedure.by_value.size() && procedure.by_value[i])) {
                    sources.push_back(ArgSource{i, run.slot(*name), name, {}, false, true});
                }
                continue;
            }
        }
        const bool reference = bare && i < procedure.params.size() &&
                               !(i < procedure.by_value.size() && procedure.by_value[i]);
        if (reference) {
            if (const auto* ident = arg.as<VbaExpr::Ident>()) {
                const VbaVariables::Slot slot = run.slot(ident->name);
                const Value* value = run.vm.variables.get(slot);
                // A name no statement has set yet is passed Empty and made a variable by the value
                // handed back, as VBA declares it on first use; a Function's name calls it instead.
                if (value != nullptr ||
                    (!is_vba_named_constant(ident->name) && !run.vm.vba_functions.contains(ident->name))) {
                    values[i] = value != nullptr ? *value : Value();
                    sources.push_back(ArgSource{i, slot, &ident->name, {}, false});
                    continue;
                }
            } else if (const auto* element = arg.as<VbaExpr::Call>()) {
                const VbaVariables::Slot slot = run.slot(element->name);
                const Value* array = run.vm.variables.get(slot);
                if (array != nullptr && array->is(ValueTag::VbaArray) &&
                    find_procedure(run.vm.vba_functions, element->name) == nullptr) {
                    ArgSource source{i, slot, &element->name, {}, true};
                    for (const ExprPtr& index : element->args) {
                        source.subscripts.push_back(vba_truncate(eval_vba_number(run, *index)));
                    }
                    array = run.vm.variables.get(slot);  // a subscript may have called a Function
                    if (array == nullptr || !array->is(ValueTag::VbaArray)) fail("Subscript out of range");
                    values[i] = vba_array_get(array->vba_array(), source.subscripts);
                    sources.push_back(std::move(source));
                    continue;
                }
            } else if (std::optional<ArgSource> field = record_field_source(run, arg, i)) {
                values[i] = eval_vba_expr(run, arg);
                sources.push_back(std::move(*field));
                continue;
            }
        }
        values[i] = eval_vba_expr(run, arg);
    }
    return values;
}

}  // namespace

void call_vba_sub(VbaRun& run, const VbaProcedure& procedure, std::vector<Value> args) {
    call_procedure(run, procedure, args, nullptr);
}

Value call_vba_function(VbaRun& run, const VbaProcedure& procedure, std::vector<Value> args) {
    Value result;
    call_procedure(run, procedure, args, &result);
    return result;
}

Value call_vba_function_expr(VbaRun& run, const VbaProcedure& function, const VbaExpr::Call& call) {
    if (call.by_reference.empty()) return call_vba_function(run, function, eval_vba_args(run, call.args));
    ArgSources sources;
    ArgObjects objects;
    std::vector<Value> args = eval_call_args(run, function, call.args, call.by_reference, sources, objects);
    Value result;
    call_procedure(run, function, args, &result, &sources, &objects);
    return result;
}

namespace {

// What the cell shows of the Function's value: an array its first element, as a cell showing one value
// of it; what no cell holds (a record, Null) #VALUE!; a date and time its serial number, as a formula's
// answer holds one.
Value cell_answer(Value value) {
    if (value.is(ValueTag::VbaArray)) {
        const std::vector<Value>& elements = value.vba_array().elements;
        if (elements.empty()) return Value(ErrorKind::Value);
        value = Value(elements.front());
    }
    if (value.is(ValueTag::Record) || value.is(ValueTag::Null) || value.is(ValueTag::VbaArray)) {
        return Value(ErrorKind::Value);
    }
    if (value.is(ValueTag::Date) && value.date_has_time()) return Value(value.date_serial());
    return value;
}

// The Function runs as if calculation were manual (what it reads is as stored, so no pass starts inside
// the one that asked) and with every change refused; the macro's Err and the statement it stands at
// come back afterwards, as the Function's failures are the formula's, not the macro's.
class CellFunctionCall {
public:
    explicit CellFunctionCall(Vm& vm)
        : vm_(vm),
          mode_(std::exchange(vm.calculation_mode, std::uint8_t{1})),
          running_(std::exchange(vm.cell_function_running, true)),
          err_number_(vm.err_number),
          err_help_context_(vm.err_help_context),
          err_description_(vm.err_description),
          err_source_(vm.err_source),
          err_help_file_(vm.err_help_file),
          span_(vm.current_span) {}
    ~CellFunctionCall() {
        vm_.calculation_mode = mode_;
        vm_.cell_function_running = running_;
        vm_.err_number = err_number_;
        vm_.err_help_context = err_help_context_;
        vm_.err_description = std::move(err_description_);
        vm_.err_source = std::move(err_source_);
        vm_.err_help_file = std::move(err_help_file_);
        vm_.current_span = span_;
        vm_.pending_raise.reset();
        vm_.exit_signal = ExitSignal::None;
        vm_.pending_goto.reset();
        vm_.pending_resume = ResumeSignal::None;
    }
    CellFunctionCall(const CellFunctionCall&) = delete;
    CellFunctionCall& operator=(const CellFunctionCall&) = delete;

private:
    Vm& vm_;
    std::uint8_t mode_;
    bool running_;
    std::int64_t err_number_;
    std::int64_t err_help_context_;
    std::string err_description_;
    std::string err_source_;
    std::string err_help_file_;
    std::optional<SourceSpan> span_;
};

}  // namespace

namespace {

// The key of the sheet whose cells these are; null for cells of no sheet.
const std::string* sheet_key_of(const Vm& vm, const CellMap& cells) {
    for (const auto& [key, sheet] : vm.sheets) {
        if (&sheet == &cells) return &key;
    }
    return nullptr;
}

// The value of a reference's cells, as .Value reads them: one cell's value, a larger range's as an array.
Value cells_value(const Vm& vm, const std::string& sheet, const CellRect& rect) {
    if (rect.first_row != rect.last_row || rect.first_col != rect.last_col) return rect_values(vm, sheet, rect);
    return vba_read_cell(vm, sheet, rect.first_row, rect.first_col);
}

}  // namespace

const VbaProcedure* find_cell_function(VbaRun& run, std::string_view name) {
    // A Private Function serves the module's own code only, as in Excel.
    const VbaProcedure* function = find_procedure(run.vm.vba_functions, to_lower(name));
    return function != nullptr && !function->is_private ? function : nullptr;
}

Value call_cell_function(VbaRun& run, const VbaProcedure& function, std::vector<CellFunctionArgument> args,
                         const CellMap& cells) {
    // Every parameter is required, and a formula cannot give more: Excel's answer either way.
    if (args.size() != function.params.size()) return Value(ErrorKind::Value);
    const CellFunctionCall call(run.vm);
    try {
        // A reference is a Range for a parameter of no type, Variant or Object, as Excel passes it; a typed
        // one takes its value.
        const std::string* sheet = sheet_key_of(run.vm, cells);
        std::vector<Value> values(args.size());
        ArgObjects objects(args.size());
        for (std::size_t i = 0; i < args.size(); ++i) {
            CellFunctionArgument& arg = args[i];
            if (!arg.reference) {
                values[i] = std::move(arg.value);
                continue;
            }
            if (sheet == nullptr) continue;  // cells of no sheet: none a macro could name
            if (takes_object(function, i)) {
                objects[i] = ObjectRef{RangeRef{*sheet, {*arg.reference}}};
            } else {
                values[i] = cells_value(run.vm, *sheet, *arg.reference);
            }
        }
        Value result;
        call_procedure(run, function, values, &result, nullptr, &objects);
        return cell_answer(std::move(result));
    } catch (const Failure&) {
        return Value(ErrorKind::Value);
    } catch (const VbaEndRun&) {
        return Value(ErrorKind::Value);
    }
}

void exec_call_statement(VbaRun& run, const VbaStmt::CallProcedure& call) {
    const Vm& vm = run.vm;
    const VbaProcedure* procedure = find_procedure(vm.vba_functions, call.name);
    const bool function = procedure != nullptr;
    if (procedure == nullptr) procedure = find_procedure(vm.vba_subs, call.name);
    if (procedure == nullptr && vba_builtin_arity(call.name)) {
        call_vba_builtin(run, call.name, call.args);  // called for what it does; the result is dropped
        return;
    }
    if (procedure == nullptr) {
        eval_vba_args(run, call.args);  // arguments are evaluated before the name is looked up
        fail("Sub/Function '{}' not found", call.name);
    }
    ArgSources sources;
    ArgObjects objects;
    std::vector<Value> args = eval_call_args(run, *procedure, call.args, call.by_reference, sources, objects);
    Value result;
    call_procedure(run, *procedure, args, function ? &result : nullptr, &sources, &objects);
}

void exec_resume(Vm& vm, bool next) {
    if (vm.call_stack.empty() || !vm.call_stack.back().handling) fail("Resume without error");
    vm.pending_resume = next ? ResumeSignal::Next : ResumeSignal::Retry;
    vm.pending_goto.emplace();  // unwinds the handler's running blocks as a GoTo does
}

bool run_vba_error_handler(VbaRun& run) {
    Vm& vm = run.vm;
    const StmtList& body = run.current_procedure->body;
    const std::string& label = *vm.call_stack.back().handling;
    const std::optional<std::size_t> start = find_label(body, label);
    // The check before the run found the label, so it stands inside a block, where no handler runs here.
    if (!start) fail("On Error GoTo: the label '{}' stands inside a block; put the handler outside any block", label);
    std::size_t position = *start;
    while (true) {
        run.tick();  // a handler that jumps back to the failing code comes through here
        if (vm.pending_goto) {
            if (vm.pending_resume != ResumeSignal::None) return take_pending_resume(vm);
            position = take_pending_goto(vm, body);
            continue;
        }
        if (vm.exit_signal != ExitSignal::None) return false;  // the procedure's own loop takes it
        if (position >= body.size()) {
            vm.exit_signal = ExitSignal::ExitSub;  // the handler reached the end of the procedure
            return false;
        }
        exec_vba_statement_guarded(run, body[position]);
        ++position;
    }
}

}  // namespace vantrel
