// What one input may hold. The harness linking memory_cap.cc gets global allocation functions that count
// the bytes live; while a MemoryCap lives, an allocation that would take them past its budget throws
// std::bad_alloc, as running out of memory does. Without it a macro doubling a text toward the 1 GiB text
// limit takes the process past the fuzzer's RSS limit: a report that is no fault.
#pragma once

#include <cstddef>

namespace vantrel::fuzz {

class MemoryCap {
public:
    // Budget in bytes above what is live when the cap is made; one cap at a time.
    explicit MemoryCap(std::size_t budget) noexcept;
    ~MemoryCap();
    MemoryCap(const MemoryCap&) = delete;
    MemoryCap& operator=(const MemoryCap&) = delete;
};

}  // namespace vantrel::fuzz
