#include "types/shared_work.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace vantrel {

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
            threads.emplace_back(work);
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
