// Number and text conversion worksheet functions: TEXT, VALUE, NUMBERVALUE and VALUETOTEXT. Numbers are
// read with the one number grammar of the engine; no format may make a text longer than its bounds
// (decimals are capped), and the date rule skips whole 400-year cycles.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "formula/args.h"
#include "formula/convert.h"
#include "formula/functions_text.h"
#include "formula/text_args.h"
#include "types/calendar.h"
#include "types/failure.h"
#include "types/unicode.h"

namespace vantrel {
namespace {

// The most decimals a format may ask for; more would only write digits of the float's binary noise.
constexpr std::size_t kMaxDecimals = 30;

// x with exactly `decimals` decimals: the exact binary value rounded, ties to even, -0.00 kept.
[[gnu::noinline]] std::string fixed_text(double x, std::size_t decimals) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
    char buffer[400];  // 309 integer digits, a sign, a point and at most 30 decimals
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed,
                                      static_cast<int>(decimals));
    return std::string(buffer, result.ptr);
}

// The byte length of the part between the first "." and the next one (or the end), at most the cap.
std::size_t decimals_of(std::string_view format) {
    const std::size_t point = format.find('.');
    if (point == std::string_view::npos) return 0;
    const std::string_view after = format.substr(point + 1);
    return std::min(after.substr(0, after.find('.')).size(), kMaxDecimals);
}

void replace_all(std::string& text, std::string_view token, std::string_view replacement) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, from)) {
        out.append(text, from, at - from);
        out += replacement;
        from = at + token.size();
    }
    out.append(text, from);
    text = std::move(out);
}

// Serials past this give years beyond the signed 32-bit range, which have no date text.
constexpr std::int64_t kLastDateSerial = 784'351'602'345;  // 2147483647-12-31

Value date_text(double value, std::string format) {
    const auto serial = truncate_to<std::int64_t>(value);
    // A day before day 0 has no two-digit form, and very large serials no year we can write.
    if (serial < 0 || serial > kLastDateSerial) return Value(ErrorKind::Value);
    const YearMonthDay date = serial_to_ymd(serial);
    const std::string year = fmt::format("{:04}", date.year);
    const std::string short_year = fmt::format("{:02}", date.year % 100);
    const std::string month = fmt::format("{:02}", date.month);
    const std::string day = fmt::format("{:02}", date.day);
    replace_all(format, "YYYY", year);
    replace_all(format, "yyyy", year);
    replace_all(format, "YY", short_year);
    replace_all(format, "yy", short_year);
    replace_all(format, "MM", month);
    replace_all(format, "mm", month);
    replace_all(format, "DD", day);
    replace_all(format, "dd", day);
    return text_result(std::move(format));
}

[[gnu::noinline]] Value formatted(double value, std::string format) {
    if (!format.empty() && format.back() == '%') {
        const std::string_view rest = std::string_view(format).substr(0, format.find_last_not_of('%') + 1);
        return Value(fixed_text(value * 100, decimals_of(rest)) + "%");
    }
    const std::string upper = to_upper(format);
    if (upper.find("YY") != std::string::npos || upper.find("DD") != std::string::npos) {
        return date_text(value, std::move(format));
    }
    if (format.find('.') == std::string::npos) return Value(fmt::format("{}", truncate_to<std::int64_t>(value)));
    return Value(fixed_text(value, decimals_of(format)));
}

Value text_function(const FunctionCall& call) {
    check_count(call, 2, 2, "TEXT requires 2 arguments");
    const double value = number_arg(call, 0);
    return formatted(value, text_arg(call, 1));
}

Value value_function(const FunctionCall& call) {
    check_count(call, 1, 1, "VALUE requires 1 argument");
    const std::string text = text_arg(call, 0);
    std::string digits = text;
    std::erase(digits, ',');
    const auto number = parse_number_text(digits);
    if (!number) fail("VALUE: cannot convert '{}' to number", text);
    return number_result(*number);
}

[[gnu::noinline]] Value number_value(const FunctionCall& call) {
    std::string text = text_arg(call, 0);
    const std::string decimal = call.args.size() >= 2 ? text_arg(call, 1) : std::string(".");
    const std::string group = call.args.size() >= 3 ? text_arg(call, 2) : std::string(",");
    if (decimal.empty() || decimal == group) return Value(ErrorKind::Value);
    if (trim_white_space(text).empty()) return Value(0);
    if (!group.empty()) replace_all(text, group, "");
    replace_all(text, decimal, ".");
    const auto number = parse_number_text(text);
    if (!number) return Value(ErrorKind::Value);
    return number_result(*number);
}

Value numbervalue_function(const FunctionCall& call) {
    check_count(call, 1, 3, "NUMBERVALUE requires 1 to 3 arguments");
    return number_value(call);
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

[[gnu::noinline]] Value value_to_text(const FunctionCall& call) {
    const Value value = scalar_arg(call, 0);
    const bool strict = call.args.size() >= 2 && truncate_to<std::int64_t>(number_arg(call, 1)) == 1;
    if (value.is(ValueTag::Str) && strict) return text_result(quoted(value.text()));
    return text_result(formula_value_to_text(value));
}

Value valuetotext_function(const FunctionCall& call) {
    check_count(call, 1, kAnyCount, "VALUETOTEXT requires at least 1 argument");
    return value_to_text(call);
}

constexpr FunctionEntry kTextConvertFunctions[] = {
    {"TEXT", text_function},
    {"VALUE", value_function},
    {"NUMBERVALUE", numbervalue_function},
    {"VALUETOTEXT", valuetotext_function},
};

}  // namespace

std::span<const FunctionEntry> text_convert_functions() { return kTextConvertFunctions; }

}  // namespace vantrel
