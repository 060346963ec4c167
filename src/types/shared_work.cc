#include "types/shared_work.h"

#include <cxxabi.h>
#include <link.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

// Set once the thread's runtime storage is in place. Initial-exec, as every thread-local of the engine:
// its room comes with the thread's, so touching it never allocates.
[[gnu::tls_model("initial-exec")]] thread_local bool runtime_ready = false;

// The thread-local block of the object that holds `code`, when the calling thread has not allocated it yet.
struct LazyBlock {
    std::uintptr_t code = 0;
    std::size_t size = 0;
    std::size_t align = 0;
    bool found = false;
};

int find_lazy_block(dl_phdr_info* info, std::size_t, void* data) {
    auto* block = static_cast<LazyBlock*>(data);
    const ElfW(Phdr)* tls = nullptr;
    bool holds_code = false;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_TLS) tls = &segment;
        const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        if (segment.p_type == PT_LOAD && block->code >= start && block->code - start < segment.p_memsz) holds_code = true;
    }
    if (!holds_code) return 0;
    if (tls != nullptr && info->dlpi_tls_data == nullptr) {
        block->size = tls->p_memsz;
        block->align = tls->p_align;
        block->found = true;
    }
    return 1;
}

}  // namespace

bool prepare_thread_runtime() noexcept {
    if (runtime_ready) [[likely]] return true;
    // The C++ runtime's exception state lives in the thread-local block of the library that holds
    // __cxa_get_globals. Loaded with the interpreter's process it has static room; loaded with this module
    // (the usual case) the C library allocates it with malloc at first use and aborts when that fails. So
    // take a chunk of the size it will ask for and give it back to this thread's cache, from which nothing
    // but this thread can take it; then the first use cannot fail. A thread whose cache could not be made
    // (memory ran out at its first allocation) gives the chunk back to an arena other threads share: a
    // cushion given back with it, from which the allocator carves the request too, keeps room there that no
    // other thread uses up in the moment before the call.
    LazyBlock block;
    block.code = reinterpret_cast<std::uintptr_t>(&abi::__cxa_get_globals);
    dl_iterate_phdr(find_lazy_block, &block);
    if (block.found) {
        // Under the threshold past which malloc maps a chunk of its own, which free would unmap.
        constexpr std::size_t kCushion = std::size_t{64} << 10;
        const std::size_t request = block.align <= alignof(std::max_align_t) ? block.size : block.size + block.align;
        void* cushion = std::malloc(kCushion);
        void* probe = cushion != nullptr ? std::malloc(std::max<std::size_t>(request, 1)) : nullptr;
        const bool held = probe != nullptr;
        std::free(probe);
        std::free(cushion);
        if (!held) return false;
    }
    // Declared const, so its result must be used for the call to stay.
    abi::__cxa_eh_globals* globals = abi::__cxa_get_globals();
    asm volatile("" : : "r"(globals) : "memory");
    runtime_ready = true;
    return true;
}

void run_shared(std::size_t count, unsigned most_threads, absl::FunctionRef<void(std::size_t)> job) {
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failure_lock;
    const auto work = [&] {
        for (std::size_t i = next++; i < count; i = next++) {
            try {
                job(i);
            } catch (...) {
                const std::lock_guard<std::mutex> guard(failure_lock);
                if (!failure) failure = std::current_exception();
            }
        }
    };
    const unsigned threads_wanted = std::clamp(std::thread::hardware_concurrency(), 1u, std::max(most_threads, 1u));
    const std::size_t helpers = std::min<std::size_t>(count, threads_wanted) - std::min<std::size_t>(count, 1);
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (std::size_t i = 0; i < helpers; ++i) {
        try {
            // A helper without the memory a thread needs takes no job: the others do them all.
            threads.emplace_back([&] {
                if (prepare_thread_runtime()) work();
            });
        } catch (const std::system_error&) {
            break;  // no thread (or no memory for its stack) to spare: the threads started do the rest
        } catch (const std::bad_alloc&) {
            break;
        }
    }
    work();
    for (std::thread& thread : threads) thread.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace vantrel
