// Cell text conversions of the readers: numbers, ISO 8601 dates and durations, _xHHHH_ escapes.
// Every conversion is total: it returns nothing for a text it cannot read and never throws.
#include "reader/cell_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "types/ascii.h"
#include "types/failure.h"
#include "xml/xml_text.h"

namespace vantrel {
namespace {

// Only ASCII '0' to '9' count, with no locale involved.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Counts digits from position i on and returns the index after them.
std::size_t skip_digits(std::string_view text, std::size_t i) {
    while (i < text.size() && is_digit(text[i])) ++i;
    // Returns i unchanged when there is no digit at i, so callers compare the result with i to see
    // whether any digit was read.
    return i;
}

// Whether a syntactically valid number text whose conversion is out of range overflows (rather than
// underflows): the decimal exponent of its leading significant digit is positive.
bool magnitude_is_large(std::string_view body) {
    // Worked example: for "12e400", integer_digits is 2, first_significant is 0 and the exponent
    // is 400, so 2-1-0+400 > 0 and it overflows. For "0.00012e-400", integer_digits is 1,
    // first_significant is 4 and the exponent is -400, so the sum is negative and it underflows.
    long long integer_digits = 0;
    long long first_significant = -1;
    long long index = 0;
    bool seen_point = false;
    std::size_t i = 0;
    for (; i < body.size() && body[i] != 'e' && body[i] != 'E'; ++i) {
        if (body[i] == '.') {
            seen_point = true;
            continue;
        }
        if (!seen_point) ++integer_digits;
        if (first_significant < 0 && body[i] != '0') first_significant = index;
        ++index;
    }
    // Digits that are all zero never overflow.
    if (first_significant < 0) return false;
    long long exponent = 0;
    if (i < body.size()) {
        std::size_t j = i + 1;
        bool negative = false;
        if (j < body.size() && (body[j] == '+' || body[j] == '-')) negative = body[j++] == '-';
        for (; j < body.size(); ++j) {
            // The exponent stops growing near 1e9, so a very long exponent cannot overflow long
            // long; digits past that point change nothing.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (body[j] - '0');
        }
        if (negative) exponent = -exponent;
    }
    return integer_digits - 1 - first_significant + exponent > 0;
}

// 2^63 exactly, the first whole double above the std::int64_t range.
constexpr double kTwoTo63 = 9223372036854775808.0;

// Hinnant's days-from-civil: days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // January and February are counted at the end of the previous year, so a leap day falls last
    // in its year. Trace for 1970-01-01: y=1969, era=4, yoe=369, doy=306, doe=135080, and
    // 4*146097+135080-719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(int y, unsigned m) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must be from 1 to 12. At the only call, the month range is tested earlier in the same
    // condition, and short-circuiting keeps this index in bounds.
    return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// Reads exactly `n` digits at position i.
std::optional<unsigned> fixed_digits(std::string_view text, std::size_t& i, std::size_t n) {
    // On success i moves past the digits. On a failure, i may or may not have moved, so callers
    // drop the whole parse.
    if (i + n > text.size()) return std::nullopt;
    unsigned value = 0;
    for (std::size_t k = 0; k < n; ++k) {
        if (!is_digit(text[i + k])) return std::nullopt;
        value = value * 10 + static_cast<unsigned>(text[i + k] - '0');
    }
    i += n;
    return value;
}

// "HH:MM[:SS[.fff]]" at position i, as seconds of the day.
std::optional<double> time_of_day(std::string_view text, std::size_t& i) {
    // Hours and minutes must be two digits each, so "9:30" is refused, and so is hour 24.
    const auto hour = fixed_digits(text, i, 2);
    if (!hour || i >= text.size() || text[i] != ':') return std::nullopt;
    ++i;
    const auto minute = fixed_digits(text, i, 2);
    if (!minute || *hour > 23 || *minute > 59) return std::nullopt;
    double seconds = *hour * 3600.0 + *minute * 60.0;
    if (i < text.size() && text[i] == ':') {
        ++i;
        const std::size_t start = i;
        const auto whole = fixed_digits(text, i, 2);
        if (!whole || *whole > 59) return std::nullopt;
        if (i < text.size() && text[i] == '.') i = skip_digits(text, i + 1);
        double s = 0;
        // The seconds are parsed again from their first digit so that any fraction is included.
        // "12:30:15.5" gives 43200+1800+15.5 = 45015.5.
        const auto [end, ec] = std::from_chars(text.data() + start, text.data() + i, s);
        if (ec != std::errc() || end != text.data() + i) return std::nullopt;
        seconds += s;
    }
    return seconds;
}

// A zone suffix: "Z", or a sign with hours and optional minutes; it is accepted and ignored.
bool zone_suffix(std::string_view rest) {
    // Accepts "Z", "+05", "+0530" and "+05:30". The offset is dropped, so the wall-clock time
    // stands as written.
    if (rest.empty() || rest == "Z") return true;
    if (rest.front() != '+' && rest.front() != '-') return false;
    std::size_t i = 1;
    if (!fixed_digits(rest, i, 2)) return false;
    if (i == rest.size()) return true;
    if (rest[i] == ':') ++i;
    return fixed_digits(rest, i, 2) && i == rest.size();
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of an escape "_xHHHH_" starting at position i, or -1.
long escape_unit(std::string_view text, std::size_t i) {
    // Only a lowercase x with exactly four hex digits and a closing underscore counts. "_x000D_"
    // gives 13.
    if (i + 7 > text.size() || text[i] != '_' || text[i + 1] != 'x' || text[i + 6] != '_') return -1;
    long unit = 0;
    for (std::size_t k = 2; k < 6; ++k) {
        const int h = hex_value(text[i + k]);
        if (h < 0) return -1;
        unit = unit * 16 + h;
    }
    return unit;
}

}  // namespace

// Because of min, a budget already past its limit has 0 left instead of wrapping. For limit 100,
// used 90, bytes 4 and copies 3, left is 10 and 3 > 10/4, so the load fails and reports 102
// wanted. A charge of zero bytes never fails.
void CellTextBudget::charge(std::uint64_t bytes, std::uint64_t copies) {
    const std::uint64_t left = limit - std::min(used, limit);
    if (bytes != 0 && copies > left / bytes) {
        // The total the load would reach, saturated: the exact product may not fit in 64 bits.
        const std::uint64_t wanted = copies > (UINT64_MAX - used) / bytes ? UINT64_MAX : used + bytes * copies;
        fail("cell text expands beyond the maximum size ({} bytes; maximum is {})", wanted, limit);
    }
    // The test above ensures bytes*copies is at most left, so this sum stays within the limit and
    // cannot overflow.
    used += bytes * copies;
}

std::optional<double> parse_xml_decimal(std::string_view text) {
    std::string_view body = text;
    bool negative = false;
    // The sign is taken off here, so from_chars only ever sees the unsigned body and the sign is
    // applied at the end.
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (body.empty()) return std::nullopt;
    if (!is_digit(body.front()) && body.front() != '.') {
        // Both "inf" and "infinity" are accepted in any ASCII case. NaN ignores any sign.
        if (equal_ignoring_ascii_case(body, "inf") || equal_ignoring_ascii_case(body, "infinity")) {
            return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        }
        if (equal_ignoring_ascii_case(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
        return std::nullopt;
    }
    // Syntax check: digits [. digits] or . digits, then an optional exponent.
    std::size_t i = skip_digits(body, 0);
    // "." alone has no digit and is refused; ".5" and "5." are both accepted.
    bool any_digit = i > 0;
    if (i < body.size() && body[i] == '.') {
        const std::size_t after = skip_digits(body, i + 1);
        any_digit = any_digit || after > i + 1;
        i = after;
    }
    if (!any_digit) return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < body.size() && (body[j] == '+' || body[j] == '-')) ++j;
        const std::size_t end = skip_digits(body, j);
        // An exponent marker with no digits, as in "1e" or "1e+", is refused.
        if (end == j) return std::nullopt;
        i = end;
    }
    // Anything left over is refused, such as "1.5x" or text with a space before or after the
    // number.
    if (i != body.size()) return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value,
                                           std::chars_format::general);
    // On result_out_of_range, from_chars leaves value as it was, so the size of the text decides:
    // "1e400" becomes infinity and "1e-400" becomes 0.
    if (ec == std::errc::result_out_of_range) {
        value = magnitude_is_large(body) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc() || end != body.data() + body.size()) {
        return std::nullopt;
    }
    // The sign is applied last, so "-1e400" gives negative infinity and "-0" gives -0.0.
    return negative ? -value : value;
}

// A whole number within the std::int64_t range becomes an integer Value, so 3.0 is stored as 3.
Value number_value(double x) {
    // No cell holds a number past the double range, nor NaN: Excel's own answer for one is #NUM!.
    if (!std::isfinite(x)) return Value(ErrorKind::Num);
    // Fractional values, and whole values beyond 2^63 in size, stay doubles. -2^63 passes, because
    // its size is not above 2^63, and fits std::int64_t.
    if (std::trunc(x) != x || std::fabs(x) > kTwoTo63) return Value(x);
    // 2^63 itself has no std::int64_t value and is clamped to 9223372036854775807.
    if (x >= kTwoTo63) return Value(std::numeric_limits<std::int64_t>::max());
    return Value(static_cast<std::int64_t>(x));
}

std::optional<Value> parse_number_value(std::string_view text) {
    // Plain integers of up to 18 digits are exact in 64 bits: the common case of cell values.
    std::size_t i = !text.empty() && text.front() == '-' ? 1 : 0;
    const std::size_t digits = text.size() - i;
    // Eighteen digits are below 2^63, so the fast path cannot overflow. Only '-' is taken as a
    // sign here; "+5" goes to the general parser.
    if (digits > 0 && digits <= 18) {
        std::int64_t value = 0;
        for (; i < text.size() && is_digit(text[i]); ++i) value = value * 10 + (text[i] - '0');
        // "-0" returns the integer 0 here, not -0.0. Any text that is not all digits, such as
        // "12.5", falls through to parse_xml_decimal.
        if (i == text.size()) return Value(text.front() == '-' ? -value : value);
    }
    const auto number = parse_xml_decimal(text);
    if (!number) return std::nullopt;
    return number_value(*number);
}

std::optional<Value> parse_iso_date_value(std::string_view text) {
    std::size_t i = 0;
    // The year must be exactly four digits, and each field must be followed by its '-'.
    const auto year = fixed_digits(text, i, 4);
    if (!year || i >= text.size() || text[i] != '-') return std::nullopt;
    ++i;
    const auto month = fixed_digits(text, i, 2);
    if (!month || i >= text.size() || text[i] != '-') return std::nullopt;
    ++i;
    const auto day = fixed_digits(text, i, 2);
    // The month is tested before days_in_month indexes its table by it. 1900-02-29 is refused
    // because 1900 is not a leap year by is_leap.
    if (!day || *month < 1 || *month > 12 || *day < 1 || *day > days_in_month(static_cast<int>(*year), *month)) {
        return std::nullopt;
    }
    double seconds = 0;
    if (i < text.size() && text[i] == 'T') {
        ++i;
        const auto time = time_of_day(text, i);
        if (!time) return std::nullopt;
        seconds = *time;
    }
    if (!zone_suffix(text.substr(i))) return std::nullopt;
    // The 1900 date system counts 1900-02-29, which never existed: serials from 1900-03-01 on are one higher.
    const std::int64_t days = days_from_civil(*year, *month, *day);
    const std::int64_t march_first_1900 = days_from_civil(1900, 3, 1);
    // Trace: 1900-03-01 counts from 1899-12-30 and gives 61. 1900-02-28 counts from 1899-12-31 and
    // gives 59. Together they leave serial 60 to the day that never existed.
    const std::int64_t serial = days - days_from_civil(1899, 12, days >= march_first_1900 ? 30 : 31);
    // A date with no time, or with a time of exactly 00:00, becomes a Date. Any other time gives a
    // plain number, so "T12:00" adds 0.5 to the serial.
    if (seconds == 0) return Value(Date{serial});
    return Value(static_cast<double>(serial) + seconds / 86400.0);
}

std::optional<Value> parse_iso_time_value(std::string_view text) {
    // A leading 'T' is optional. The result is a fraction of a day, so "18:00" gives 0.75.
    std::size_t i = !text.empty() && text.front() == 'T' ? 1 : 0;
    const auto seconds = time_of_day(text, i);
    if (!seconds || !zone_suffix(text.substr(i))) return std::nullopt;
    return Value(*seconds / 86400.0);
}

// Only days before 'T', and hours, minutes and seconds after it, are accepted. "P1DT12H" gives
// 1.5, while "P1M" is refused because months have no fixed length in days.
std::optional<Value> parse_iso_duration_value(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i >= text.size() || text[i] != 'P') return std::nullopt;
    ++i;
    double days = 0;
    bool in_time = false;
    bool any = false;
    while (i < text.size()) {
        if (text[i] == 'T') {
            // A second 'T' is refused.
            if (in_time) return std::nullopt;
            in_time = true;
            ++i;
            continue;
        }
        const std::size_t start = i;
        i = skip_digits(text, i);
        if (i < text.size() && text[i] == '.') i = skip_digits(text, i + 1);
        // Every number must be followed by a unit letter: "P1" or "PT" followed by nothing is
        // refused.
        if (i == start || i >= text.size()) return std::nullopt;
        double amount = 0;
        const auto [end, ec] = std::from_chars(text.data() + start, text.data() + i, amount);
        if (ec != std::errc() || end != text.data() + i) return std::nullopt;
        const char unit = text[i++];
        if (!in_time && unit == 'D') {
            days += amount;
        } else if (in_time && unit == 'H') {
            days += amount / 24.0;
        } else if (in_time && unit == 'M') {
            days += amount / 1440.0;
        } else if (in_time && unit == 'S') {
            days += amount / 86400.0;
        } else {
            return std::nullopt;
        }
        any = true;
    }
    // "P" alone or "PT" alone names no amount and is refused.
    if (!any) return std::nullopt;
    return Value(negative ? -days : days);
}

bool has_ooxml_escape(std::string_view text) {
    std::size_t i = 0;
    while (true) {
        // memchr jumps from one underscore to the next, so text without '_' is passed over in one
        // call.
        const void* hit = i < text.size() ? std::memchr(text.data() + i, '_', text.size() - i) : nullptr;
        if (hit == nullptr) return false;
        i = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
        if (escape_unit(text, i) >= 0) return true;
        ++i;
    }
}

std::string decode_ooxml_escapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // Any character that does not start a valid escape is copied unchanged, one byte at a
        // time.
        const long unit = text[i] == '_' ? escape_unit(text, i) : -1;
        if (unit < 0) {
            out += text[i++];
            continue;
        }
        // A high surrogate followed right away by an escaped low surrogate is joined into one
        // character: "_xD800__xDC00_" gives U+10000 and uses 14 input characters.
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const long low = escape_unit(text, i + 7);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                append_utf8(out, static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
                i += 14;
                continue;
            }
        }
        // A surrogate that has no partner cannot be written as UTF-8, so its escape is kept as its
        // seven literal characters.
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            out.append(text.substr(i, 7));
        } else {
            append_utf8(out, static_cast<char32_t>(unit));
        }
        i += 7;
    }
    return out;
}

void decode_ooxml_escapes_in_place(std::string& text) {
    // The text is scanned first, so text without any escape is neither copied nor changed.
    if (has_ooxml_escape(text)) text = decode_ooxml_escapes(text);
}

std::string decoded_cell_text(std::string_view text) {
    return has_ooxml_escape(text) ? decode_ooxml_escapes(text) : std::string(text);
}

// A missing or unknown type text, including the "n" of plain numbers, falls back to Number.
CellType cell_type(std::string_view t) {
    if (t == "s") return CellType::Shared;
    if (t == "str") return CellType::Str;
    if (t == "b") return CellType::Bool;
    if (t == "e") return CellType::Error;
    if (t == "inlineStr") return CellType::InlineStr;
    if (t == "d") return CellType::Date;
    return CellType::Number;
}

std::optional<Value> cell_value_from_text(CellType type, std::string_view text) {
    switch (type) {
        case CellType::Str: return Value(decoded_cell_text(text));
        // Only the exact text "1" is true; every other text is false.
        case CellType::Bool: return Value(text == "1");
        case CellType::Error:
            if (const auto kind = parse_error_kind(text)) return Value(*kind);
            // An error text that parse_error_kind does not recognise is kept as a string value.
            return Value(std::string(text));
        // A shared-string cell's text is not its value, so nothing is returned here.
        case CellType::Shared: return std::nullopt;
        case CellType::Date:
            // A "d" cell holding only a time, such as "T18:00", falls through to the time reader.
            if (auto date = parse_iso_date_value(text)) return date;
            return parse_iso_time_value(text);
        case CellType::Number:
        case CellType::InlineStr: return parse_number_value(text);
    }
    // Only reached for a CellType value outside the cases above.
    return std::nullopt;
}

}  // namespace vantrel
