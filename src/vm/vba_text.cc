// The VBA text of a value, shared by the interpreter and the workbook model's sort and filters.
// Never fails; nested arrays are written element by element without brackets. Numbers are written as
// VBA writes them (15 significant digits), never as the cell text that files store.
#include "vm/vba_text.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "types/date_text.h"
#include "formula/convert.h"
#include "types/failure.h"
#include "types/number_text.h"

namespace vantrel {
namespace {

template <typename Range>
void append_joined(std::string& out, const Range& items) {
    bool first = true;
    for (const Value& item : items) {
        if (!first) out += ", ";
        first = false;
        append_vba_value_text(out, item);
    }
}

// A date as its day, a time of day alone (day 0) as its time, and a date and time as both, to the second:
// "2024-01-05", "15:04:05", "2024-01-05 15:04:05".
void append_vba_date_text(std::string& out, const Value& value) {
    if (!value.date_has_time()) {
        out += serial_to_date_text(value.date());
        return;
    }
    const double serial = value.date_serial();
    std::int64_t day = value.date();
    // The time of day counts forward from midnight of the day, also for the days before day 0.
    auto seconds = static_cast<std::int64_t>(std::llround(std::fabs(serial - static_cast<double>(day)) * 86400.0));
    if (seconds >= 86400) {
        seconds -= 86400;
        day += serial < 0 ? -1 : 1;
    }
    if (day != 0) out += serial_to_date_text(day) + " ";
    out += fmt::format("{:02}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

}  // namespace

void check_vba_text_size(std::uint64_t bytes) {
    if (bytes > kMaxVbaTextBytes) fail("Out of string space");
}

void check_vba_text_size(std::uint64_t base, std::uint64_t count, std::uint64_t each) {
    check_vba_text_size(base);
    if (each != 0 && count > (kMaxVbaTextBytes - base) / each) check_vba_text_size(kMaxVbaTextBytes + 1);
}

void append_vba_number_text(std::string& out, double x) { append_number_text(out, x); }

std::int64_t vba_error_number(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::Null: return 2000;
        case ErrorKind::DivZero: return 2007;
        case ErrorKind::Value: return 2015;
        case ErrorKind::Ref: return 2023;
        case ErrorKind::Name: return 2029;
        case ErrorKind::Num: return 2036;
        case ErrorKind::NA: return 2042;
        case ErrorKind::GettingData: return 2043;
        case ErrorKind::Spill: return 2045;
        case ErrorKind::Connect: return 2046;
        case ErrorKind::Blocked: return 2047;
        case ErrorKind::Unknown: return 2048;
        case ErrorKind::Field: return 2049;
        case ErrorKind::Calc: return 2050;
        case ErrorKind::Busy: return 2051;
    }
    return 2015;
}

void append_vba_display_text(std::string& out, const Value& value) {
    if (value.is(ValueTag::Float)) return append_vba_number_text(out, value.number());
    if (value.is(ValueTag::Date)) return append_vba_date_text(out, value);
    if (value.is(ValueTag::Error)) {
        out += "Error ";
        out += i64_to_decimal_string(vba_error_number(value.error()));
        return;
    }
    append_display_value(out, value);
}

std::string vba_display_text(const Value& value) {
    std::string out;
    append_vba_display_text(out, value);
    return out;
}

void append_vba_value_text(std::string& out, const Value& value) {
    switch (value.tag()) {
        case ValueTag::Integer: out += i64_to_decimal_string(value.integer()); return;
        case ValueTag::Float: append_vba_number_text(out, value.number()); return;
        case ValueTag::Str: out += value.text(); return;
        case ValueTag::Boolean: out += value.boolean() ? "True" : "False"; return;
        case ValueTag::Date: append_vba_date_text(out, value); return;
        case ValueTag::Error: out += display_error_kind(value.error()); return;
        case ValueTag::Empty:
        case ValueTag::Null: return;
        case ValueTag::Array: append_joined(out, value.array()); return;
        case ValueTag::VbaArray: append_joined(out, value.vba_array().elements); return;
        case ValueTag::Record: out += "[Record]"; return;
    }
}

std::string vba_value_to_string(const Value& value) {
    std::string out;
    append_vba_value_text(out, value);
    return out;
}

}  // namespace vantrel
