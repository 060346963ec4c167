// The macro run driver: per-run reset, procedure and Type tables, the Sub lookup and the stack budget
// of a run. Statements run elsewhere; this file only prepares and starts them.
#include "vm/vba_run.h"

#include <pthread.h>

#include <algorithm>
#include <memory>

#include "types/failure.h"
#include "types/unicode.h"
#include "vm/vba_interp.h"

namespace vantrel {
namespace {

// Stack kept free below the deepest interpreter frame, for the work done between two guard checks:
// formula evaluation, case mapping, copying and freeing nested values.
constexpr std::size_t kStackReserve = 2u << 20;
// Most stack one run may use, so that a thread with an unlimited stack still ends runaway recursion.
constexpr std::size_t kMaxStackBudget = 256u << 20;

std::uintptr_t stack_limit_of_this_thread() {
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    pthread_attr_t attr;
    void* low_address = nullptr;
    std::size_t size = 0;
    bool known = false;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        known = pthread_attr_getstack(&attr, &low_address, &size) == 0;
        pthread_attr_destroy(&attr);
    }
    const auto low = reinterpret_cast<std::uintptr_t>(low_address);
    if (!known || here <= low || here - low > size) return here > (1u << 20) ? here - (1u << 20) : 0;
    // A quarter of a small stack, never more than the reserve, stays free.
    std::uintptr_t limit = low + std::min(kStackReserve, size / 4);
    if (here > limit && here - limit > kMaxStackBudget) limit = here - kMaxStackBudget;
    return limit;
}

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

VbaRun::VbaRun(Vm& state) : vm(state), stack_limit_(stack_limit_of_this_thread()) {}

void VbaRun::stack_exhausted() { fail("Out of stack space"); }

void run_vba_module(Vm& vm, VbaModule parsed, std::string_view macro_name) {
    VbaRun run(vm);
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

    vm.option_base = parsed.option_base;
    const auto module = std::make_shared<const VbaModule>(std::move(parsed));
    vm.vba_functions = install_vba_procedures(module, module->functions);
    vm.vba_subs = install_vba_procedures(module, module->subs);
    for (const VbaUserType& type : module->types) {
        vm.user_types.insert_or_assign(type.name, std::make_shared<const VbaUserType>(type));
    }
    // The pre-run check of the whole module belongs here: after the tables are installed and before
    // the Sub is looked up; its failure records the failing statement's span in current_span.

    const auto sub = vm.vba_subs.find(to_lower(macro_name));
    if (sub == vm.vba_subs.end()) fail("Sub '{}' not found", macro_name);
    call_vba_sub(run, *sub->second, {});
}

}  // namespace vantrel
