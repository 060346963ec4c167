#include "records/cell.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace vantrel {
namespace {

// Each thread counts its own edits in a counter of its own, which only it writes: a locked increment
// would stall every cell a load stores. Readers add up the live threads' counts and those of the threads
// gone, under a lock that thread start and exit take too.
struct EditCounts {
    std::mutex lock;
    std::vector<const std::atomic<std::uint64_t>*> live;
    std::atomic<std::uint64_t> gone{0};
};

EditCounts& edit_counts() {
    static EditCounts* counts = new EditCounts;  // never freed: threads may count edits while the process exits
    return *counts;
}

struct ThreadEdits {
    std::atomic<std::uint64_t> count{0};
    ThreadEdits();
    ~ThreadEdits();
};

// Constant-initialised and initial-exec: every edit of a cell's formula reaches them, so they must cost
// no call.
[[gnu::tls_model("initial-exec")]] thread_local std::atomic<std::uint64_t>* own_count = nullptr;
[[gnu::tls_model("initial-exec")]] thread_local bool thread_ending = false;

ThreadEdits::ThreadEdits() {
    EditCounts& counts = edit_counts();
    const std::lock_guard<std::mutex> held(counts.lock);
    counts.live.push_back(&count);
    own_count = &count;
}

ThreadEdits::~ThreadEdits() {
    EditCounts& counts = edit_counts();
    const std::lock_guard<std::mutex> held(counts.lock);
    counts.gone.fetch_add(count.load(std::memory_order_relaxed), std::memory_order_relaxed);
    counts.live.erase(std::find(counts.live.begin(), counts.live.end(), &count));
    own_count = nullptr;
    thread_ending = true;
}

// A thread's first edit, or one made while it ends.
[[gnu::noinline]] void count_first_formula_edit() noexcept {
    if (thread_ending) {
        edit_counts().gone.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    thread_local ThreadEdits edits;
    edits.count.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

void count_formula_edit() noexcept {
    if (std::atomic<std::uint64_t>* count = own_count) [[likely]] {
        count->store(count->load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        return;
    }
    count_first_formula_edit();
}

std::uint64_t formula_edit_count() {
    EditCounts& counts = edit_counts();
    const std::lock_guard<std::mutex> held(counts.lock);
    std::uint64_t total = counts.gone.load(std::memory_order_relaxed);
    for (const std::atomic<std::uint64_t>* count : counts.live) total += count->load(std::memory_order_relaxed);
    return total;
}

}  // namespace vantrel
