// Text of day serials in the 1900 date system.
// Reads the date through the shared calendar, so the cost is bounded for any serial.
#include "types/date_text.h"

#include <fmt/format.h>

#include "types/calendar.h"

namespace vantrel {

std::string serial_to_date_text(std::int64_t serial) {
    const YearMonthDay date = serial_to_ymd(serial);
    return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

}  // namespace vantrel
