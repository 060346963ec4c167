// A one-sheet workbook written while its rows arrive: the sheet part is built and compressed piece by piece
// straight into a new file beside the target, which takes the target's place only when it is whole.
// Never holds more than a few pieces of the sheet; never leaves the new file behind when dropped uncommitted.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "records/loaded_sheet.h"
#include "types/value.h"

namespace vantrel {

// One row to stream: its values from the first column, and the columns (from 0, ascending) whose numbers
// were given as a date and time, a time or a duration.
struct RowToStream {
    std::vector<Value> values;
    std::vector<ColumnDateTime> date_times;
};

// Supplies the sheet's rows as XML: appends the XML of some more rows to `out` and returns true, or returns
// false once there are none left. May throw; the write then fails with that exception.
using RowXmlFeed = std::function<bool(std::string& out)>;

// The workbook is the one a fresh Vm saves to the same path (.ods when the path ends in ".ods" in any letter
// case, otherwise an .xlsx package), its only sheet holding the rows the feed gives.
class StreamedPackage {
public:
    // Makes the new file beside the target. Fails as a save to that path would before writing anything: an
    // embedded NUL, a target that is no regular file, a folder that is missing or not writable.
    explicit StreamedPackage(const std::string& path);
    StreamedPackage(const StreamedPackage&) = delete;
    StreamedPackage& operator=(const StreamedPackage&) = delete;
    ~StreamedPackage();

    // The XML of the sheet's `row`-th row (from 1), its values from the first column on. An xlsx row of Empty
    // values only is left out, its number unused; NaN and infinities stand as #NUM! errors. Dates show as
    // dates, and the numbers given as dates with a time, times of day or durations as those.
    void append_row(std::string& out, std::uint32_t row, const RowToStream& values) const;

    // Writes every part into the new file, the sheet's rows as the feed gives them, compressed on several
    // threads as they come. Fails with what the feed threw, the file system's message or the archive
    // writer's. Once only.
    void write(const RowXmlFeed& feed);

    // Puts the written file in place of the target. Only after write() succeeded.
    void commit();

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace vantrel
