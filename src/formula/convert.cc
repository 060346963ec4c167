// Value conversions of the formula engine and the number grammar of text.
// Every integer step is checked: a value never reaches a conversion that C++ leaves undefined.
#include "formula/convert.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

#include "types/ascii.h"
#include "types/collation.h"
#include "types/date_text.h"
#include "types/failure.h"
#include "types/unicode.h"
#include "types/number_text.h"

namespace vantrel {
namespace {

constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr std::int64_t kFifteenDigitBound = 1'000'000'000'000'000;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t count_digits(std::string_view text, std::size_t from) {
    std::size_t i = from;
    while (i < text.size() && is_digit(text[i])) ++i;
    return i - from;
}

// Whether a literal that from_chars found out of range is too large (rather than too small): the
// decimal exponent of its leading digit decides, and it is then hundreds away from zero.
bool literal_overflows(std::string_view literal) {
    const std::size_t mark = literal.find_first_of("eE");
    const std::string_view mantissa = literal.substr(0, mark);
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t first = mantissa.find_first_of("123456789");
    if (first == std::string_view::npos) return false;
    // Position of the leading digit relative to the units digit.
    std::int64_t lead = first < point ? static_cast<std::int64_t>(point - first) - 1
                                      : -static_cast<std::int64_t>(first - point);
    if (mark != std::string_view::npos) {
        std::size_t i = mark + 1;
        const bool negative = i < literal.size() && literal[i] == '-';
        if (i < literal.size() && (literal[i] == '-' || literal[i] == '+')) ++i;
        std::int64_t exponent = 0;
        for (; i < literal.size(); ++i) exponent = std::min<std::int64_t>(exponent * 10 + (literal[i] - '0'), 1'000'000'000);
        lead += negative ? -exponent : exponent;
    }
    return lead > 0;
}

template <typename Range>
void append_joined_texts(std::string& out, const Range& items) {
    bool first = true;
    for (const Value& item : items) {
        if (!first) out += ", ";
        first = false;
        append_formula_value_text(out, item);
    }
}

// What read_number_text reads beyond the number grammar; carry as read_date_time_text takes it, and a
// day and a month without a year as a date of this year where this_year says so.
std::optional<double> lenient_number_text(std::string_view text, bool carry, bool this_year) {
    text = trim_white_space(text);
    bool negative = false;
    if (text.size() >= 2 && text.front() == '(' && text.back() == ')') {
        negative = true;
        text = trim_white_space(text.substr(1, text.size() - 2));
    }
    if (!negative && !text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (!text.empty() && text[0] == '$') text.remove_prefix(1);
    int percents = 0;
    while (!text.empty() && text.back() == '%') {
        ++percents;
        text = trim_white_space(text.substr(0, text.size() - 1));
    }
    // Digits first, since the number grammar alone would also read inf and nan; commas only in the whole part.
    const bool numeric = !text.empty() && ((text[0] >= '0' && text[0] <= '9') || text[0] == '.');
    const std::size_t mark = std::min(text.find_first_of(".eE"), text.size());
    if (numeric && text.find(',', mark) == std::string_view::npos) {
        std::string digits(text);
        std::erase(digits, ',');
        if (std::optional<double> number = parse_number_text(digits)) {
            for (int k = 0; k < percents; ++k) *number /= 100;  // dividing keeps 50% exactly 0.5
            return negative ? -*number : *number;
        }
    }
    if (negative || percents > 0) return std::nullopt;
    // The clock is read only here, for the texts that got this far.
    return date_time_text_serial(text, carry, this_year ? std::optional(current_year_utc()) : std::nullopt);
}

// "3 1/2" or "-3 1/2": a whole number, blanks and a fraction, as a cell takes one typed.
std::optional<double> mixed_fraction(std::string_view text) {
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+')) text.remove_prefix(1);
    std::uint64_t whole = 0;
    std::uint64_t numerator = 0;
    std::uint64_t denominator = 0;
    const char* end = text.data() + text.size();
    auto read = std::from_chars(text.data(), end, whole);
    if (read.ec != std::errc{} || read.ptr == end || *read.ptr != ' ') return std::nullopt;
    while (read.ptr != end && *read.ptr == ' ') ++read.ptr;
    if (read.ptr == end || !is_digit(*read.ptr)) return std::nullopt;
    read = std::from_chars(read.ptr, end, numerator);
    const bool slash = read.ec == std::errc{} && end - read.ptr >= 2 && *read.ptr == '/' && is_digit(read.ptr[1]);
    if (!slash) return std::nullopt;
    read = std::from_chars(read.ptr + 1, end, denominator);
    if (read.ec != std::errc{} || read.ptr != end || denominator == 0) return std::nullopt;
    const double x = static_cast<double>(whole) + static_cast<double>(numerator) / static_cast<double>(denominator);
    return negative ? -x : x;
}

// The one reader of number texts, under coercion, VALUE and typed entry alike: the number grammar, a whole
// number and a fraction, then the lenient forms. Typed entry reads dates apart, for their formats, so it
// asks neither carry nor a year for "1/2".
std::optional<double> number_text(std::string_view text, bool carry) {
    if (const std::optional<double> number = digits_number_text(text)) return number;
    if (const std::optional<double> fraction = mixed_fraction(trim_white_space(text))) return fraction;
    return lenient_number_text(text, carry, carry);
}

}  // namespace

Value number_result(double x) {
    Value out(x);
    assign_number_result(out, x);
    return out;
}

void assign_number_result(Value& out, double x) {
    ValueVariant& slot = out;
    if (!std::isfinite(x)) {
        slot = ErrorKind::Num;
    } else if (std::trunc(x) == x && std::fabs(x) <= kTwoTo63) {
        slot = x >= kTwoTo63 ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(x);
    } else {
        slot = x;
    }
}

Value float_result(double x) { return std::isfinite(x) ? Value(x) : Value(ErrorKind::Num); }

Value finite_result(Value value) {
    if (value.is(ValueTag::Float) && !std::isfinite(value.number())) return Value(ErrorKind::Num);
    return value;
}

double round_to_15_digits(double x) {
    if (x == 0 || !std::isfinite(x)) return x;
    // 15 significant digits are the leading digit and 14 after the point; from_chars of that text is the
    // nearest double to the decimal.
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, x, std::chars_format::scientific, 14);
    double rounded = x;
    std::from_chars(text, written.ptr, rounded);
    return rounded;
}

Value formula_cell_value(const CellMap& cells, std::uint32_t row, std::uint32_t col) {
    const auto it = cells.find(CellPos{row, col});
    if (it == cells.end()) return Value();
    // Numbers, what most references read, are copied without the variant's general copy.
    const Value& value = it->second.value;
    if (value.is(ValueTag::Integer)) return Value(value.integer());
    if (value.is(ValueTag::Float)) return Value(value.number());
    return value;
}

void answer_error(ErrorKind kind) { throw ErrorValueAnswer{kind}; }

std::variant<double, ErrorKind> number_or_error(const Value& value) {
    switch (value.tag()) {
        case ValueTag::Str: {
            if (const auto number = read_number_text(value.text())) return *number;
            return ErrorKind::Value;
        }
        case ValueTag::Error: return value.error();
        default: return formula_value_to_number(value);
    }
}

// The number grammar without its inf, infinity and nan words, which a formula reads as text.
std::optional<double> digits_number_text(std::string_view text) {
    const std::size_t first = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (first < text.size() && (text[first] == 'i' || text[first] == 'I' || text[first] == 'n' || text[first] == 'N')) {
        return std::nullopt;
    }
    return parse_number_text(text);
}

std::optional<double> read_number_text(std::string_view text) { return number_text(text, true); }

std::int64_t current_year_utc() {
    const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    return static_cast<int>(std::chrono::year_month_day(today).year());
}

namespace {

// The format Excel gives a cell typed with a date or a time that its short date does not show: a date
// written with its month's name or without its day or year, any time.
std::string_view typed_date_time_format(const DateTimeText& read) {
    if (read.seconds) {
        if (read.day) return "m/d/yyyy h:mm";
        if (*read.seconds >= 86400) return "[h]:mm:ss";
        if (read.twelve_hour) return read.with_seconds ? "h:mm:ss AM/PM" : "h:mm AM/PM";
        return read.with_seconds ? "h:mm:ss" : "h:mm";
    }
    switch (read.form) {
        case DateTextForm::Named: return "d-mmm-yy";
        case DateTextForm::MonthYear: return "mmm-yy";
        case DateTextForm::DayMonth: return "d-mmm";
        case DateTextForm::Digits: break;
    }
    return {};
}

std::optional<TypedEntry> typed_entry(std::string_view text, std::optional<std::int64_t> year_of_none) {
    const std::string_view word = trim_white_space(text);
    if (equal_ignoring_ascii_case(word, "TRUE")) return TypedEntry{Value(true)};
    if (equal_ignoring_ascii_case(word, "FALSE")) return TypedEntry{Value(false)};
    if (word.starts_with('#')) {
        const std::optional<ErrorKind> kind = parse_error_kind(to_upper(word));
        if (!kind) return std::nullopt;
        return TypedEntry{Value(*kind)};
    }
    // Every number and date has a digit; most texts are told apart here.
    if (word.find_first_of("0123456789") == std::string_view::npos) return std::nullopt;
    std::optional<double> number = number_text(word, false);
    if (number && !std::isfinite(*number)) return std::nullopt;
    if (!number || !digits_number_text(word)) {
        // A date alone is a Date; a date with a time of day, or a time, the number read above.
        if (const std::optional<DateTimeText> read = read_date_time_text(word, false, year_of_none)) {
            const std::string_view format = typed_date_time_format(*read);
            if (read->day && !read->seconds) return TypedEntry{Value(Date{*read->day}), format};
            if (!number) number = static_cast<double>(read->day.value_or(0)) + read->seconds.value_or(0.0) / 86400;
            return TypedEntry{number_result(*number), format};
        }
    }
    if (!number) return std::nullopt;
    return TypedEntry{number_result(*number)};
}

}  // namespace

std::optional<Value> read_typed_entry(std::string_view text) {
    std::optional<TypedEntry> entry = typed_entry(text, std::nullopt);
    if (!entry) return std::nullopt;
    return std::move(entry->value);
}

std::optional<TypedEntry> read_cell_entry(std::string_view text, std::int64_t year) { return typed_entry(text, year); }

double formula_value_to_number(const Value& value) {
    switch (value.tag()) {
        case ValueTag::Integer: return static_cast<double>(value.integer());
        case ValueTag::Float: return value.number();
        case ValueTag::Str: {
            if (const auto number = read_number_text(value.text())) return *number;
            answer_error(ErrorKind::Value);
        }
        case ValueTag::Boolean: return value.boolean() ? 1.0 : 0.0;
        case ValueTag::Date: return value.date_serial();
        case ValueTag::Error: answer_error(value.error());
        case ValueTag::Empty:
        case ValueTag::Null: return 0.0;
        case ValueTag::Array: throw ArrayWhereScalar("Cannot convert array to number");
        case ValueTag::VbaArray: fail("Cannot convert array to number");
        case ValueTag::Record: fail("Cannot convert record to number");
    }
    return 0.0;
}

std::optional<double> number_if_convertible(const Value& value) {
    switch (value.tag()) {
        case ValueTag::Integer: return static_cast<double>(value.integer());
        case ValueTag::Float: return value.number();
        case ValueTag::Str: return digits_number_text(value.text());
        case ValueTag::Boolean: return value.boolean() ? 1.0 : 0.0;
        case ValueTag::Date: return value.date_serial();
        case ValueTag::Empty:
        case ValueTag::Null: return 0.0;
        default: return std::nullopt;
    }
}

void append_number_text(std::string& out, double x) {
    const double rounded = round_to_15_digits(x);
    if (!(std::fabs(rounded) >= 1e15) || !std::isfinite(rounded)) return append_float_text(out, rounded);
    char text[40];
    const auto written = std::to_chars(text, text + sizeof text, rounded, std::chars_format::scientific);
    const std::string_view shortest(text, static_cast<std::size_t>(written.ptr - text));
    const std::size_t mark = shortest.find('e');
    int exponent = 0;
    std::from_chars(shortest.data() + mark + 2, shortest.data() + shortest.size(), exponent);
    out += shortest.substr(0, mark);
    out += fmt::format("E+{:02}", exponent);
}

void append_formula_value_text(std::string& out, const Value& value) {
    switch (value.tag()) {
        case ValueTag::Integer: {
            // Up to 15 digits an Integer is exact as it stands; beyond, it is shown to 15 digits too.
            const std::int64_t n = value.integer();
            if (n > -kFifteenDigitBound && n < kFifteenDigitBound) {
                out += i64_to_decimal_string(n);
            } else {
                append_number_text(out, static_cast<double>(n));
            }
            return;
        }
        case ValueTag::Float: append_number_text(out, value.number()); return;
        case ValueTag::Str: out += value.text(); return;
        case ValueTag::Boolean: out += value.boolean() ? "TRUE" : "FALSE"; return;
        // A date is a number on a sheet: its text is the serial's (DATE(2024, 1, 1) & "" is 45292).
        case ValueTag::Date: out += i64_to_decimal_string(value.date()); return;
        case ValueTag::Error: out += display_error_kind(value.error()); return;
        case ValueTag::Empty:
        case ValueTag::Null: return;
        case ValueTag::Array: append_joined_texts(out, value.array()); return;
        case ValueTag::VbaArray: append_joined_texts(out, value.vba_array().elements); return;
        case ValueTag::Record: out += "[Record]"; return;
    }
}

std::optional<double> stored_number(const Value& value) {
    switch (value.tag()) {
        case ValueTag::Integer: return static_cast<double>(value.integer());
        case ValueTag::Float: return value.number();
        case ValueTag::Date: return value.date_serial();
        default: return std::nullopt;
    }
}

std::string formula_value_to_text(const Value& value) {
    std::string out;
    append_formula_value_text(out, value);
    return out;
}

std::string formula_scalar_text(const Value& value) {
    if (value.is(ValueTag::Array)) throw ArrayWhereScalar("Cannot convert array to text");
    if (value.is(ValueTag::VbaArray)) fail("Cannot convert array to text");
    return formula_value_to_text(value);
}

bool formula_values_equal(const Value& a, const Value& b) {
    switch (a.tag()) {
        case ValueTag::Integer:
            if (b.is(ValueTag::Integer)) return a.integer() == b.integer();
            if (b.is(ValueTag::Date)) return a.integer() == b.date();
            if (b.is(ValueTag::Float)) return static_cast<double>(a.integer()) == b.number();
            return false;
        case ValueTag::Float:
            if (b.is(ValueTag::Float)) return a.number() == b.number();
            if (b.is(ValueTag::Integer)) return static_cast<double>(b.integer()) == a.number();
            return false;
        case ValueTag::Date:
            if (b.is(ValueTag::Integer)) return a.date() == b.integer();
            if (b.is(ValueTag::Date)) return a.date() == b.date();
            return false;
        case ValueTag::Str: return b.is(ValueTag::Str) && same_text_ignoring_case(a.text(), b.text());
        case ValueTag::Boolean: return b.is(ValueTag::Boolean) && a.boolean() == b.boolean();
        case ValueTag::Empty: return b.is_empty();
        default: return false;
    }
}

std::strong_ordering compare_values_as_numbers(const Value& a, const Value& b) {
    const double x = formula_value_to_number(a);
    const double y = formula_value_to_number(b);
    if (std::isnan(x) || std::isnan(y)) fail("Cannot compare NaN values");
    if (x < y) return std::strong_ordering::less;
    if (x > y) return std::strong_ordering::greater;
    return std::strong_ordering::equal;
}

std::optional<int> formula_order_kind(const Value& value) {
    switch (value.tag()) {
        case ValueTag::Integer:
        case ValueTag::Float:
        case ValueTag::Date: return 0;
        case ValueTag::Str: return 1;
        case ValueTag::Boolean: return 2;
        default: return std::nullopt;
    }
}

std::optional<std::strong_ordering> order_formula_values(const Value& a, const Value& b) {
    const bool a_blank = a.is_empty() || a.is(ValueTag::Null);
    const bool b_blank = b.is_empty() || b.is(ValueTag::Null);
    if (a_blank || b_blank) {
        if (a_blank && b_blank) return std::strong_ordering::equal;
        // A blank takes the part of the other side's kind: 0, "" or FALSE.
        const Value& other = a_blank ? b : a;
        Value stand_in;
        switch (other.tag()) {
            case ValueTag::Integer:
            case ValueTag::Float:
            case ValueTag::Date: stand_in = Value(std::int64_t{0}); break;
            case ValueTag::Str: stand_in = Value(std::string()); break;
            case ValueTag::Boolean: stand_in = Value(false); break;
            default: return std::nullopt;
        }
        return a_blank ? order_formula_values(stand_in, b) : order_formula_values(a, stand_in);
    }
    const std::optional<int> a_kind = formula_order_kind(a);
    const std::optional<int> b_kind = formula_order_kind(b);
    if (!a_kind || !b_kind) return std::nullopt;
    if (*a_kind != *b_kind) return *a_kind <=> *b_kind;
    switch (*a_kind) {
        case 0: {
            if (a.is(ValueTag::Integer) && b.is(ValueTag::Integer)) return a.integer() <=> b.integer();
            const double x = formula_value_to_number(a);
            const double y = formula_value_to_number(b);
            if (std::isnan(x) || std::isnan(y)) return std::nullopt;
            if (x < y) return std::strong_ordering::less;
            if (x > y) return std::strong_ordering::greater;
            return std::strong_ordering::equal;
        }
        case 1: return collate_texts(a.text(), b.text());
        default: return a.boolean() <=> b.boolean();
    }
}

std::strong_ordering compare_formula_values(const Value& a, const Value& b) {
    if (const auto order = order_formula_values(a, b)) return *order;
    // Only what has no place in the order is left: say why, as the conversions would.
    for (const Value* side : {&a, &b}) {
        if (!formula_order_kind(*side)) formula_value_to_number(*side);
    }
    fail("Cannot compare NaN values");
}

std::variant<bool, ErrorKind> formula_condition(const Value& value) {
    switch (value.tag()) {
        case ValueTag::Error: return value.error();
        case ValueTag::Str: {
            if (equal_ignoring_ascii_case(value.text(), "TRUE")) return true;
            if (equal_ignoring_ascii_case(value.text(), "FALSE")) return false;
            return ErrorKind::Value;
        }
        default: return formula_value_truthy(value);
    }
}

bool formula_value_truthy(const Value& value) {
    switch (value.tag()) {
        case ValueTag::Integer: return value.integer() != 0;
        case ValueTag::Float: return value.number() != 0.0;  // NaN is not zero
        case ValueTag::Str: return !value.text().empty();
        case ValueTag::Boolean: return value.boolean();
        case ValueTag::Date:
        case ValueTag::Record: return true;
        // Excel would test each element and answer with an array of results; one answer for the whole
        // array would be silently wrong.
        case ValueTag::Array: throw ArrayWhereScalar("Cannot convert array to a logical value");
        case ValueTag::VbaArray: fail("Cannot convert array to a logical value");
        case ValueTag::Error:
        case ValueTag::Empty:
        case ValueTag::Null: return false;
    }
    return false;
}

std::optional<double> parse_number_text(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (equal_ignoring_ascii_case(text, "inf") || equal_ignoring_ascii_case(text, "infinity")) {
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (equal_ignoring_ascii_case(text, "nan")) return std::numeric_limits<double>::quiet_NaN();

    std::size_t i = count_digits(text, 0);
    std::size_t digits = i;
    if (i < text.size() && text[i] == '.') {
        const std::size_t fraction = count_digits(text, i + 1);
        digits += fraction;
        i += 1 + fraction;
    }
    if (digits == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        const std::size_t exponent = count_digits(text, i);
        if (exponent == 0) return std::nullopt;
        i += exponent;
    }
    if (i != text.size()) return std::nullopt;
    const double magnitude = decimal_to_double(text);
    return negative ? -magnitude : magnitude;
}

double decimal_to_double(std::string_view literal) {
    double value = 0;
    const auto result = std::from_chars(literal.data(), literal.data() + literal.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        return literal_overflows(literal) ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return value;
}

}  // namespace vantrel
