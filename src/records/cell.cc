#include "records/cell.h"

#include <pthread.h>

#include <atomic>

namespace vantrel {
namespace {

// Each thread counts its own edits in a slot of its own, which only it writes: a locked increment would
// stall every cell a load stores. Slots come from a fixed table: a thread takes a free one at its first
// edit and gives it back as it ends, and the next thread to take it counts on from its count. A thread
// that finds none free, or cannot have its slot given back, counts in the shared counter. Nothing here
// allocates while a thread starts or ends counting, nor has a destructor per thread: the C library
// allocates for those at a thread's first touch and aborts the process when it cannot.
struct alignas(64) EditSlot {
    std::atomic<std::uint64_t> count{0};
    std::atomic<bool> taken{false};
};

constexpr std::size_t kEditSlots = 64;
EditSlot edit_slots[kEditSlots];
std::atomic<std::uint64_t> shared_edits{0};

// Constant-initialised and initial-exec: every edit of a cell's formula reaches them, so they must cost
// no call, and their room comes with the thread's.
[[gnu::tls_model("initial-exec")]] thread_local EditSlot* own_slot = nullptr;
[[gnu::tls_model("initial-exec")]] thread_local bool counts_shared = false;

void give_back_slot(void* slot) {
    static_cast<EditSlot*>(slot)->taken.store(false, std::memory_order_release);
    own_slot = nullptr;
    counts_shared = true;  // edits made while the thread ends
}

struct SlotKey {
    pthread_key_t key{};
    bool made = pthread_key_create(&key, give_back_slot) == 0;
};

// A thread's first edit, or one counted in the shared counter.
[[gnu::noinline]] void count_first_formula_edit() noexcept {
    static const SlotKey slot_key;
    if (!counts_shared) {
        counts_shared = true;
        for (EditSlot& slot : edit_slots) {
            bool free = false;
            if (slot.taken.load(std::memory_order_relaxed) ||
                !slot.taken.compare_exchange_strong(free, true, std::memory_order_acquire)) {
                continue;
            }
            if (slot_key.made && pthread_setspecific(slot_key.key, &slot) == 0) {
                counts_shared = false;
                own_slot = &slot;
                slot.count.store(slot.count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
                return;
            }
            slot.taken.store(false, std::memory_order_release);
            break;
        }
    }
    shared_edits.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

void count_formula_edit() noexcept {
    if (EditSlot* slot = own_slot) [[likely]] {
        slot->count.store(slot->count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        return;
    }
    count_first_formula_edit();
}

std::uint64_t formula_edit_count() {
    std::uint64_t total = shared_edits.load(std::memory_order_relaxed);
    for (const EditSlot& slot : edit_slots) total += slot.count.load(std::memory_order_relaxed);
    return total;
}

}  // namespace vantrel
