// Independent jobs shared out between the calling thread and a few helper threads, and the start of every
// thread the engine runs: none runs engine code before it holds the memory that code needs per thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <cstddef>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <absl/functional/function_ref.h>

#include "types/thread_runtime.h"

namespace vantrel {

// Starts `body` on a new thread once that thread has passed prepare_thread_runtime. False, with no thread
// left running, when no thread could be started or it lacked that memory: the caller then does the work
// itself or reports the shortage.
template <typename Body>
bool start_prepared_thread(std::thread& thread, Body&& body) {
    struct Start {
        std::mutex lock;
        std::condition_variable told;
        int state = 0;  // 0 starting, 1 ready, 2 without memory
    } start;
    try {
        thread = std::thread([&start, body = std::forward<Body>(body)]() mutable {
            const bool ready = prepare_thread_runtime();
            {
                // Told under the lock: once it is released, `start` may be gone.
                const std::lock_guard<std::mutex> held(start.lock);
                start.state = ready ? 1 : 2;
                start.told.notify_one();
            }
            if (ready) body();
        });
    } catch (const std::system_error&) {
        return false;  // no thread (or no memory for its stack) to spare
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::unique_lock<std::mutex> held(start.lock);
    start.told.wait(held, [&] { return start.state != 0; });
    if (start.state == 1) return true;
    held.unlock();
    thread.join();
    return false;
}

// A job run on a thread of its own when one can be had, else on the thread that asks for its result.
template <typename T>
class BackgroundJob {
public:
    template <typename Job>
    explicit BackgroundJob(Job&& job) : job_(std::forward<Job>(job)) {
        started_ = start_prepared_thread(thread_, [this] { run(); });
    }
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;
    ~BackgroundJob() {
        if (thread_.joinable()) thread_.join();
    }

    // The job's result, or its failure thrown again; asked once.
    T get() {
        if (started_) {
            thread_.join();
        } else {
            run();
        }
        if (failure_) std::rethrow_exception(failure_);
        return std::move(*result_);
    }

private:
    void run() noexcept {
        try {
            result_.emplace(job_());
        } catch (...) {
            failure_ = std::current_exception();
        }
    }

    std::function<T()> job_;
    std::optional<T> result_;
    std::exception_ptr failure_;
    bool started_ = false;
    std::thread thread_;
};

// Runs job(0) .. job(count - 1), each once, in no set order, on the calling thread and on helpers up to
// most_threads threads in all (fewer where the machine has fewer cores, and none where no thread can be
// started or given its memory). Returns when every job has run; then the first exception a job threw is
// thrown again.
void run_shared(std::size_t count, unsigned most_threads, absl::FunctionRef<void(std::size_t)> job);

}  // namespace vantrel
