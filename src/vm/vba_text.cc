// The VBA text of a value, shared by the interpreter and the workbook model's sort and filters.
// Never fails; nested arrays are written element by element without brackets. Numbers are written as
// VBA writes them (15 significant digits), never as the cell text that files store.
#include "vm/vba_text.h"

#include <charconv>
#include <cmath>
#include <iterator>

#include <fmt/format.h>

#include "types/calendar.h"
#include "formula/convert.h"
#include "types/failure.h"
#include "types/number_text.h"

namespace vantrel {
namespace {

// 1899-12-30, VBA's day 0, counted from 1970-01-01.
constexpr std::int64_t kVbaDayZero = -25569;

template <typename Range>
void append_joined(std::string& out, const Range& items) {
    bool first = true;
    for (const Value& item : items) {
        if (!first) out += ", ";
        first = false;
        append_vba_value_text(out, item);
    }
}

// A date as VBA writes it in its United States setting: the day as m/d/yyyy, a time of day alone (day 0,
// midnight included) as h:mm:ss AM/PM, a date and time as both ("1/31/2024", "3:05:00 PM", "1/31/2024 3:05:00 PM"). VBA
// counts its days from 1899-12-30 with no 29 February 1900, so its dates before March 1900 are a day
// before the worksheet's.
void append_vba_date_text(std::string& out, const Value& value) {
    const double serial = value.date_serial();
    std::int64_t day = value.date();
    // The time of day counts forward from midnight of the day, also for the days before day 0.
    auto seconds = static_cast<std::int64_t>(std::llround(std::fabs(serial - static_cast<double>(day)) * 86400.0));
    if (seconds >= 86400) {
        seconds -= 86400;
        day += serial < 0 ? -1 : 1;
    }
    if (day != 0) {
        const YearMonthDay date = civil_from_days(day + kVbaDayZero);
        fmt::format_to(std::back_inserter(out), "{}/{}/{}", date.month, date.day, date.year);
        if (seconds == 0) return;
        out += ' ';
    }
    const std::int64_t hour = seconds / 3600;
    fmt::format_to(std::back_inserter(out), "{}:{:02}:{:02} {}", (hour + 11) % 12 + 1, seconds / 60 % 60, seconds % 60,
                   hour < 12 ? "AM" : "PM");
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
