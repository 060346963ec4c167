// Text of day serials in the 1900 date system ("2023-03-15").
// Pure; constant time for any serial.
#pragma once

#include <cstdint>
#include <string>

namespace vantrel {

// Serials 60 and 61 both give 1900-03-01; 0 gives 1900-01-00; a negative serial keeps itself as the day
// (1900-01--5); years past 9999 are written with all their digits.
std::string serial_to_date_text(std::int64_t serial);

// The year, month and day that serial_to_date_text writes.
struct SerialDate {
    std::int64_t year;
    int month;
    std::int64_t day;
};
SerialDate serial_date_parts(std::int64_t serial);

}  // namespace vantrel
