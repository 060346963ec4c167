// The macro run driver: per-run reset, procedure and Type tables, the Sub lookup and the stack budget
// of a run. Statements run elsewhere; this file only prepares and starts them.
#include "vm/vba_run.h"

#include <pthread.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "types/failure.h"
#include "types/unicode.h"
#include "vm/table_headers.h"
#include "vm/vba_cell_functions.h"
#include "vm/vba_check.h"
#include "vm/vba_interp.h"
#include "vm/vba_names.h"

namespace vantrel {
namespace {

// Stack kept free below the deepest interpreter frame, for the work done between two guard checks:
// formula evaluation, case mapping, copying and freeing nested values.
constexpr std::size_t kStackReserve = 2u << 20;
// Most stack one run may use, so that a thread with an unlimited stack still ends runaway recursion.
constexpr std::size_t kMaxStackBudget = 256u << 20;
// What a run assumes is left when the system cannot tell the thread's stack.
constexpr std::size_t kUnknownStack = 1u << 20;

// The calling thread's stack: its lowest address and size, or none when the system cannot say.
struct ThreadStack {
    std::uintptr_t low = 0;
    std::size_t size = 0;
    bool known = false;
};

ThreadStack probe_thread_stack() {
    ThreadStack stack;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return stack;
    void* low = nullptr;
    stack.known = pthread_attr_getstack(&attr, &low, &stack.size) == 0;
    stack.low = reinterpret_cast<std::uintptr_t>(low);
    pthread_attr_destroy(&attr);
    return stack;
}

}  // namespace

VbaRun::StackBudget VbaRun::stack_budget() {
    // A thread's stack never moves, and asking for it costs a read of the process's memory map on the
    // main thread, so each thread asks once.
    [[gnu::tls_model("initial-exec")]] thread_local const ThreadStack stack = probe_thread_stack();
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    std::uintptr_t low = 0;
    std::size_t size = kUnknownStack;
    if (stack.known && here > stack.low && here - stack.low <= stack.size) {
        low = stack.low;
        size = stack.size;
    } else if (here > kUnknownStack) {
        low = here - kUnknownStack;
    }
    if (here - low > kMaxStackBudget) low = here - kMaxStackBudget;
    // A quarter of a small stack, never more than the reserve, stays free.
    return {low, low + std::min(kStackReserve, size / 4)};
}

namespace {

VbaProcedureTable install_vba_procedures(const std::shared_ptr<const VbaModule>& module,
                                         const std::vector<VbaProcedure>& procedures) {
    VbaProcedureTable table;
    // Later procedures of the same name replace earlier ones; each entry shares the module's life.
    for (const VbaProcedure& procedure : procedures) {
        table.insert_or_assign(procedure.name, std::shared_ptr<const VbaProcedure>(module, &procedure));
    }
    return table;
}

}  // namespace

VbaRun::VbaRun(Vm& state, VbaInterruptCheck interrupt_check)
    : vm(state), interrupt_check_(interrupt_check), stack_(stack_budget()) {}

void VbaRun::check_interrupt() {
    until_interrupt_check_ = kInterruptInterval;
    if (interrupt_check_ != nullptr) interrupt_check_();
}

void VbaRun::stack_exhausted() { fail("Out of stack space"); }

void VbaRun::check_stack_room(std::size_t bytes) const {
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (here < stack_.low || here - stack_.low < bytes) stack_exhausted();
}

ActiveSheetSwitch::ActiveSheetSwitch(VbaRun& run, std::string key)
    : run_(run), saved_(std::exchange(run.vm.active_sheet, std::move(key))) {
    run_.vm.end_index_stale = true;
    run_.switches_.push_back(this);
}

ActiveSheetSwitch::~ActiveSheetSwitch() {
    run_.switches_.pop_back();
    Vm& vm = run_.vm;
    if (saved_ && vm.sheets.contains(*saved_)) vm.active_sheet = std::move(*saved_);
    vm.end_index_stale = true;
}

void VbaRun::forget_active_sheet(std::string_view key) {
    for (ActiveSheetSwitch* active : switches_) {
        if (active->saved_ && *active->saved_ == key) active->saved_.reset();
    }
}

void VbaRun::rename_active_sheet_key(std::string_view old_key, const std::string& new_key) {
    for (ActiveSheetSwitch* active : switches_) {
        if (active->saved_ && *active->saved_ == old_key) active->saved_ = new_key;
    }
}

void VbaRun::make_active_sheet(const std::string& key) {
    vm.active_sheet = key;
    vm.end_index_stale = true;
    for (ActiveSheetSwitch* active : switches_) active->saved_ = key;
}

void run_vba_module(Vm& vm, VbaModule parsed, std::string_view macro_name, VbaInterruptCheck interrupt_check) {
    VbaRun run(vm, interrupt_check);
    vm.err_number = 0;
    vm.err_help_context = 0;
    vm.err_description.clear();
    vm.err_source.clear();
    vm.err_help_file.clear();
    vm.pending_raise.reset();
    vm.call_stack.clear();
    vm.with_stack.clear();
    vm.exit_signal = ExitSignal::None;
    vm.pending_goto.reset();
    vm.pending_resume = ResumeSignal::None;
    vm.notices.clear();
    start_kept_formula_reads(vm);
    vm.variables.forget_declarations();
    // Automatic calculation follows what this run changes.
    vm.calc_stale.clear();
    vm.calc_stale_last.clear();
    vm.formula_free_cells = nullptr;
    vm.may_fill_cells = nullptr;

    vm.option_base = parsed.option_base;
    const auto module = std::make_shared<const VbaModule>(std::move(parsed));
    vm.vba_functions = install_vba_procedures(module, module->functions);
    vm.vba_subs = install_vba_procedures(module, module->subs);
    run.module_variables.insert(module->module_variables.begin(), module->module_variables.end());
    for (const VbaUserType& type : module->types) {
        vm.user_types.insert_or_assign(type.name, std::make_shared<const VbaUserType>(type));
    }
    // The whole module is checked before anything runs; calls resolve against the tables just installed.
    if (std::optional<VbaCheckFailure> failure = check_vba_module(vm, *module)) {
        vm.current_span = failure->span;
        fail(std::move(failure->message));
    }

    const auto sub = vm.vba_subs.find(to_lower(macro_name));
    if (sub == vm.vba_subs.end()) fail("Sub '{}' not found", macro_name);
    run.text_compare = module->option_compare_text;
    const VbaCellFunctions cell_functions(run);
    try {
        declare_module_state(run, *module);
        // A name the Sub assigns a value holds no object an earlier run left in it, as the Sub's own variable
        // starts afresh in VBA: `c = 1` here never writes into the cell an earlier run's loop left in c.
        HashSet<std::string> assigned;
        collect_vba_assigned_names(sub->second->body, assigned);
        for (const std::string& name : assigned) {
            if (!run.module_variables.contains(name)) vm.object_variables.erase(name);
        }
        call_vba_sub(run, *sub->second, {});
    } catch (const VbaEndRun&) {
        // End: the run is over, and what it wrote stays.
        vm.call_stack.clear();
        vm.with_stack.clear();
        vm.exit_signal = ExitSignal::None;
        vm.pending_goto.reset();
        vm.pending_resume = ResumeSignal::None;
    } catch (const Failure&) {
        // What the failed run wrote stays, with the formulas it feeds current.
        sync_all_table_headers(vm);
        if (vm.calculation_mode == 0) calculate_changed_sheets(vm);
        throw;
    }
    // The headers the run wrote name their columns.
    sync_all_table_headers(vm);
    // Under automatic calculation every formula of the sheets the run changed is current when it ends.
    if (vm.calculation_mode == 0) calculate_changed_sheets(vm);
}

}  // namespace vantrel
