// Independent jobs shared out between the calling thread and a few helper threads.
#pragma once

#include <cstddef>

#include <absl/functional/function_ref.h>

namespace vantrel {

// Runs job(0) .. job(count - 1), each once, in no set order, on the calling thread and on helpers up to
// most_threads threads in all (fewer where the machine has fewer cores, and none where no thread can be
// started). Returns when every job has run; then the first exception a job threw is thrown again.
void run_shared(std::size_t count, unsigned most_threads, absl::FunctionRef<void(std::size_t)> job);

}  // namespace vantrel
