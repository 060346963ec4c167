// Harness: the VBA interpreter on a small fixed workbook. The input is a module; its first Sub runs
// (then its second, on what the first left) under a statement budget: the interrupt check, asked every
// few thousand statements and loop turns, ends the run once the budget is spent or two seconds have
// passed (a loop whose every turn raises and handles an error is slow per statement, not a finding). A Failure (a run-time
// error no handler took) is an answer, never a finding; so is running out of the memory an input may hold.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "fixed_book.h"
#include "memory_cap.h"
#include "parser/module.h"
#include "types/failure.h"
#include "vm/state.h"
#include "vm/vba_run.h"

namespace {

using namespace vantrel;

// Interrupt checks per run: each comes after some 4,096 statements or loop turns.
constexpr int kCheckBudget = 16;
constexpr auto kTimeBudget = std::chrono::seconds(2);
// Ample for a macro on the fixed workbook; with the sanitizers' quarantine it keeps the process far below
// scripts/fuzz.sh's RSS limit, which a text doubled toward the 1 GiB text limit passes.
constexpr std::size_t kMemoryBudget = std::size_t{256} << 20;

struct BudgetSpent {};
int checks_left = 0;
std::chrono::steady_clock::time_point deadline;

void spend_budget() {
    if (--checks_left <= 0 || std::chrono::steady_clock::now() > deadline) throw BudgetSpent{};
}

// The module is parsed again for each run: a run takes it whole.
void run_one(Vm& vm, std::string_view source, const std::string& name) {
    checks_left = kCheckBudget;
    deadline = std::chrono::steady_clock::now() + kTimeBudget;
    try {
        run_vba_module(vm, parse_vba_module(source), name, spend_budget);
    } catch (const Failure&) {
    } catch (const BudgetSpent&) {
    } catch (const std::bad_alloc&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view source(reinterpret_cast<const char*>(data), size);
    VbaModule module;
    try {
        module = parse_vba_module(source);
    } catch (const Failure&) {
        return 0;
    }
    if (module.subs.empty()) return 0;
    const fuzz::MemoryCap cap(kMemoryBudget);
    Vm vm;
    fuzz::fill_fixed_book(vm);
    run_one(vm, source, module.subs[0].name);
    if (module.subs.size() > 1) run_one(vm, source, module.subs[1].name);
    return 0;
}
