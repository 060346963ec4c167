// The global allocation functions of a harness that caps what one input holds (memory_cap.h). Every block
// counts with its usable size, read again when it is freed, so unsized deletes count right; the sanitizers
// still see every block through malloc and free.
#include "memory_cap.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

namespace {

// Bytes held by all live blocks, counted by each block's usable size, which can be more than the
// size asked for.
std::atomic<std::size_t> live{0};
// Starts at the maximum, so allocation is uncapped until a MemoryCap lowers it.
std::atomic<std::size_t> limit{std::numeric_limits<std::size_t>::max()};

void* allocate(std::size_t size, std::size_t alignment) {
    const std::size_t cap = limit.load(std::memory_order_relaxed);
    const std::size_t used = live.load(std::memory_order_relaxed);
    // The second test compares size with the room left rather than adding size to used, so it
    // cannot overflow; with cap 100 and used 90, a request of 20 exceeds the room of 10 and
    // throws; the first test catches used already past cap, since usable sizes can push it over.
    if (used > cap || size > cap - used) throw std::bad_alloc();
    // A zero-size request becomes one byte, because malloc(0) may return null, which would then be
    // taken as failure.
    if (size == 0) size = 1;
    // aligned_alloc needs a size that is a multiple of the alignment: 40 bytes at alignment 64
    // round up to 64.
    void* block = alignment <= alignof(std::max_align_t)
                      ? std::malloc(size)
                      : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    if (block == nullptr) throw std::bad_alloc();
    // Counting after the allocation succeeds means a failed malloc leaves the count unchanged.
    live.fetch_add(malloc_usable_size(block), std::memory_order_relaxed);
    return block;
}

void release(void* block) noexcept {
    if (block == nullptr) return;
    // The usable size is read again here, so it matches what allocate added whatever size the
    // caller's delete passed.
    live.fetch_sub(malloc_usable_size(block), std::memory_order_relaxed);
    std::free(block);
}

}  // namespace

namespace vantrel::fuzz {

MemoryCap::MemoryCap(std::size_t budget) noexcept {
    const std::size_t now = live.load(std::memory_order_relaxed);
    // The limit is what is live now plus the budget, saturating at the maximum: 10 MiB live and a
    // 256 MiB budget give 266 MiB.
    limit.store(budget > std::numeric_limits<std::size_t>::max() - now ? std::numeric_limits<std::size_t>::max()
                                                                        : now + budget,
                std::memory_order_relaxed);
}

// Lifts the cap so later allocations are uncapped again.
MemoryCap::~MemoryCap() { limit.store(std::numeric_limits<std::size_t>::max(), std::memory_order_relaxed); }

}  // namespace vantrel::fuzz

// Alignment 0 always takes the malloc path.
void* operator new(std::size_t size) { return allocate(size, 0); }
void* operator new[](std::size_t size) { return allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t alignment) { return allocate(size, static_cast<std::size_t>(alignment)); }
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocate(size, static_cast<std::size_t>(alignment));
}
// The nothrow forms turn the cap's bad_alloc into a null return.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    try {
        return allocate(size, static_cast<std::size_t>(alignment));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t& tag) noexcept {
    return operator new(size, alignment, tag);
}
// Every delete form ignores its size and alignment arguments, since release measures the block
// itself.
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { release(block); }
