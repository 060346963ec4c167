// The stream writer: rows handed to a writer thread, which turns them into the sheet's XML and compresses
// them into a new file beside the target as they come; the file takes the target's place at the close.
// Holds no more than the rows queued for that thread, within a byte budget, whatever the number of rows.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "types/value.h"
#include "writer/streamed_package.h"

namespace vantrel {

inline constexpr std::uint64_t kDefaultMaxPendingBytes = 16'777'216;

class StreamWriterSession;
struct StreamWriterSessionDeleter {
    // Discards: stops the writer thread and removes the new file.
    void operator()(StreamWriterSession* session) const noexcept;
};

// Invariants: `session` is present from a successful open until the close or a discard; `rows` counts the
// rows queued, at most kMaxRows.
struct StreamWriterState {
    std::string path;
    std::uint64_t max_pending_bytes = kDefaultMaxPendingBytes;
    std::unique_ptr<StreamWriterSession, StreamWriterSessionDeleter> session;
    std::uint32_t rows = 0;

    bool open() const { return session != nullptr; }
};

// The budget's estimate of a value: the UTF-8 length of a text, 56 for anything else.
std::uint64_t estimate_value_bytes(const Value& value);
std::uint64_t estimate_row_bytes(std::span<const Value> row);

// Makes the new file beside the path and starts the writer thread. Fails as StreamedPackage does, or with the
// system's message when no thread can be started.
void open_stream_writer(StreamWriterState& writer);

enum class RowRefusal {
    None,
    TooManyRows,  // the sheet holds kMaxRows rows already
    TooLong,      // the row's estimate or markup is beyond the streaming limit the reader sets (kStreamRowLimit)
    OverBudget,   // the row's estimate alone is beyond max_pending_bytes
};

// Queues the row for the writer thread, waiting while the rows queued with it would pass max_pending_bytes.
// A refused row changes nothing, nor does running out of memory here. First throws the failure the writer
// thread stopped on, if any.
RowRefusal queue_stream_row(StreamWriterState& writer, RowToStream row);

// Whether the writer thread stopped on a failure: the file can no longer be whole.
bool stream_writer_failed(const StreamWriterState& writer);

// Ends the rows, waits for the writer thread and puts the file in place: the writer is closed whether this
// succeeds or throws, and on failure the target is as it was. A closed writer does nothing.
void flush_stream_writer(StreamWriterState& writer);

// Closes the writer without writing anything.
void discard_stream_writer(StreamWriterState& writer) noexcept;

}  // namespace vantrel
