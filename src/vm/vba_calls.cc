// Procedure calls: argument binding and its undoing, call frames, the statement loop of a procedure
// body with its GoTo and On Error GoTo jumps, and the Call statement. A call never leaves its
// binding, its frame or a pending GoTo behind, however it ends.
#include <memory>
#include <optional>
#include <utility>

#include "types/failure.h"
#include "vm/vba_interp.h"

namespace vantrel {
namespace {

// A parameter's variable before the call: its value, or none when it was absent.
struct Binding {
    VbaVariables::Slot slot;
    std::optional<Value> previous;
};

std::vector<Binding> bind_vba_call_arguments(VbaRun& run, const VbaProcedure& procedure, std::vector<Value>& args) {
    std::vector<Binding> bindings;
    bindings.reserve(procedure.params.size());
    VbaVariables& variables = run.vm.variables;
    for (std::size_t i = 0; i < procedure.params.size(); ++i) {
        const VbaVariables::Slot slot = run.slot(procedure.params[i]);
        if (i < args.size()) {
            // The argument replaces the value, so the old one can be moved aside instead of copied.
            bindings.push_back({slot, variables.take(slot)});
            variables.set(slot, std::move(args[i]));
        } else {
            const Value* current = variables.get(slot);
            bindings.push_back({slot, current != nullptr ? std::optional<Value>(*current) : std::nullopt});
        }
    }
    return bindings;
}

// Undone last to first, so a name bound twice ends with the value it had before the call.
void restore_bindings(Vm& vm, std::vector<Binding>& bindings) noexcept {
    for (auto it = bindings.rbegin(); it != bindings.rend(); ++it) {
        if (it->previous) {
            vm.variables.set(it->slot, std::move(*it->previous));
        } else {
            vm.variables.take(it->slot);
        }
    }
}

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

// A failure that left the guarded run: the frame's On Error GoTo takes it (filling Err and jumping to
// its label) or it ends the procedure.
[[gnu::noinline]] std::size_t handle_failure(Vm& vm, const StmtList& body, const Failure& failure) {
    OnErrorMode& mode = vm.call_stack.back().on_error;
    if (mode.kind != OnErrorMode::Kind::GotoLabel) throw;  // called inside the handler: rethrows it
    const std::string label = std::exchange(mode, OnErrorMode{}).label;
    set_err_from_error(vm, failure.message);
    const std::optional<std::size_t> target = find_label(body, label);
    if (!target) fail("On Error GoTo: label '{}' not found", label);
    return *target;
}

// Runs the body's top-level statements, honouring GoTo, Exit and On Error GoTo before each statement
// and once more after the last, so that a jump made by the last statement stays in this procedure.
void run_procedure_body(VbaRun& run, const StmtList& body, bool function) {
    Vm& vm = run.vm;
    std::size_t position = 0;
    while (true) {
        run.tick();  // every jump back, by GoTo or by an On Error handler, comes through here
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
        try {
            exec_vba_statement_guarded(run, body[position]);
            ++position;
        } catch (const Failure& failure) {
            position = handle_failure(vm, body, failure);
        }
    }
}

// What a call must undo when it ends. Kept on the heap, so that each level of VBA calls costs the
// C++ stack as little as possible.
struct CallState {
    std::vector<Binding> bindings;
    std::optional<Value> set_aside;  // a variable named like the Function, out of the way meanwhile
    VbaVariables::Slot result_slot = 0;
    bool function = false;
};

[[gnu::noinline]] std::unique_ptr<CallState> begin_call(VbaRun& run, const VbaProcedure& procedure,
                                                        std::vector<Value>& args, bool function) {
    run.check_stack();
    Vm& vm = run.vm;
    if (vm.call_stack.size() >= kMaxVbaCallDepth) fail("Out of stack space");
    auto state = std::make_unique<CallState>();
    state->function = function;
    vm.call_stack.reserve(vm.call_stack.size() + 1);  // so that the push below cannot fail
    state->bindings = bind_vba_call_arguments(run, procedure, args);
    if (function) {
        state->result_slot = run.slot(procedure.name);
        state->set_aside = vm.variables.take(state->result_slot);
    }
    vm.call_stack.push_back(CallFrame{procedure.name, OnErrorMode{}});
    return state;
}

// Pops the frame and undoes the binding; a Function's result (Empty when never assigned) goes to
// `result`.
[[gnu::noinline]] void end_call(Vm& vm, CallState& state, Value* result) noexcept {
    vm.call_stack.pop_back();
    if (state.function) {
        std::optional<Value> value = vm.variables.take(state.result_slot);
        if (value && result != nullptr) *result = std::move(*value);
    }
    restore_bindings(vm, state.bindings);
    if (state.set_aside) vm.variables.set(state.result_slot, std::move(*state.set_aside));
}

// Every level of VBA calls goes through here: its frame holds a pointer and nothing else.
void call_procedure(VbaRun& run, const VbaProcedure& procedure, std::vector<Value>& args, Value* result) {
    const std::unique_ptr<CallState> state = begin_call(run, procedure, args, result != nullptr);
    try {
        run_procedure_body(run, procedure.body, result != nullptr);
    } catch (...) {
        end_call(run.vm, *state, nullptr);
        run.vm.pending_goto.reset();  // a jump never outlives the procedure that asked for it
        throw;
    }
    end_call(run.vm, *state, result);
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

void exec_call_statement(VbaRun& run, const VbaStmt::CallProcedure& call) {
    std::vector<Value> args = eval_vba_args(run, call.args);
    const Vm& vm = run.vm;
    if (const auto function = vm.vba_functions.find(call.name); function != vm.vba_functions.end()) {
        call_vba_function(run, *function->second, std::move(args));
        return;
    }
    if (const auto sub = vm.vba_subs.find(call.name); sub != vm.vba_subs.end()) {
        call_vba_sub(run, *sub->second, std::move(args));
        return;
    }
    fail("Sub/Function '{}' not found", call.name);
}

}  // namespace vantrel
