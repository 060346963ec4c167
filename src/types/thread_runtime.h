// What a thread needs before it runs engine code, asked for where running out can still be reported.
#pragma once

namespace vantrel {

// Allocates, for the calling thread, the per-thread storage of the C++ runtime (its exception state),
// which the C library otherwise allocates at first use and, failing, aborts the process; first proves
// that the memory is there. False when it is not: the thread must then neither throw nor catch, and so
// run no engine code. Cheap once it succeeded on a thread.
bool prepare_thread_runtime() noexcept;

}  // namespace vantrel
