// The stream writer: rows queued in memory within a byte budget, written as a one-sheet workbook on close.
// It never touches the file system before the close, and a failed save never loses the queued rows.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "types/value.h"

namespace vantrel {

inline constexpr std::uint64_t kDefaultMaxPendingBytes = 67'108'864;

// Invariants: pending_bytes is the sum of estimate_row_bytes over `rows`, saturated at 2^64 - 1, and at
// most max_pending_bytes (> 0); fewer than 2^32 rows; `open` holds until a save succeeds.
struct StreamWriterState {
    std::string path;
    std::vector<std::vector<Value>> rows;
    std::uint64_t pending_bytes = 0;
    std::uint64_t max_pending_bytes = kDefaultMaxPendingBytes;
    bool open = true;
};

// The budget's estimate of a value: the UTF-8 length of a text, 56 for anything else.
std::uint64_t estimate_value_bytes(const Value& value);
std::uint64_t estimate_row_bytes(std::span<const Value> row);

// Queues the row when the pending bytes with its estimate stay within the budget (a total equal to the
// budget is accepted); otherwise changes nothing and returns false. Fails when 4294967295 rows are queued.
bool queue_stream_row(StreamWriterState& writer, std::vector<Value> row);

// Writes the queued rows into the only sheet, "sheet1", of a new workbook, the k-th row at row k from
// column 1, saves it to the path (.ods when it ends in ".ods" in any letter case, otherwise an .xlsx
// package) and closes the writer. A closed writer does nothing. A failed save throws its failure and leaves
// the writer open with its rows still queued, so that closing again after fixing the cause writes them.
void flush_stream_writer(StreamWriterState& writer);

}  // namespace vantrel
