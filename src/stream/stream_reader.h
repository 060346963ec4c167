// Streaming a worksheet: the open on the caller's thread and the worker thread that sends rows over a channel.
// The worker owns everything it reads and never touches Python; the two threads share only the channel.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "stream/channel.h"
#include "stream/row_parser.h"

namespace vantrel {

// The worker ran out of memory: the reader fails as an allocation failing on its own thread does.
struct StreamOutOfMemory {};
// A row, or the error that ends the stream. The end itself is no message: the worker drops its end.
using StreamMessage = std::variant<StreamRow, std::string, StreamOutOfMemory>;
// At most two messages wait: the worker runs two rows ahead of the reader and no further.
inline constexpr std::size_t kStreamChannelCapacity = 2;
using StreamReceiver = ChannelReceiver<StreamMessage, kStreamChannelCapacity>;
using StreamSender = ChannelSender<StreamMessage, kStreamChannelCapacity>;

// The ZIP entry a workbook relationship's target names: a leading "/" makes it absolute, anything else is
// under the workbook part's folder (`folder`, "xl/" as a rule); "." and empty segments are dropped and ".."
// steps back. Fails "worksheet relationship escapes ZIP root: {}" and "worksheet relationship has an empty
// target: {}", the target as given.
std::string resolve_worksheet_target(std::string_view target, std::string_view folder = "xl/");

// Opens the package at `path`, picks the sheet (the first, or the first whose name matches `sheet` with ASCII
// letters compared without case), closes the package again and starts the worker on that sheet's part.
// Fails with the file system's or the archive reader's message, an archive limit, "Workbook has no sheets",
// sheet_not_found_message(sheet), "worksheet relationship is missing for {}" or a target failure. Whether the part exists
// is left to the worker, whose first message then is the failure.
std::string sheet_not_found_message(std::string_view sheet);
StreamReceiver open_stream_reader(const std::string& path, const std::optional<std::string>& sheet);

// The worker's body: opens the package again, reads the shared strings part (when there is one) and sends the
// rows of `entry`, then an error if one ended the scan. Stops as soon as it finds the receiving end gone.
void stream_reader_worker(StreamSender sender, std::string path, std::string entry,
                          std::string shared_strings_part) noexcept;

}  // namespace vantrel
