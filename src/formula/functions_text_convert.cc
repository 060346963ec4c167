// Number and text conversion worksheet functions: TEXT, VALUE, NUMBERVALUE and VALUETOTEXT. Numbers are
// read with the one number grammar of the engine; TEXT lays numbers out through the format engine and
// never lets a pattern it does not understand pass as a guessed text; texts and Booleans pass through it.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formula/args.h"
#include "formula/convert.h"
#include "formula/functions_text.h"
#include "formula/number_format.h"
#include "formula/text_args.h"
#include "types/failure.h"
#include "types/unicode.h"

namespace vantrel {
namespace {

// The most decimals a format may ask for; more would only write digits of the float's binary noise.
constexpr std::size_t kMaxDecimals = 30;

Value text_function(const FunctionCall& call) {
    check_count(call, 2, 2, "TEXT requires 2 arguments");
    const Value value = scalar_arg(call, 0);
    answer_if_error(value);
    const std::string pattern = text_arg(call, 1);
    if (!format_pattern_well_formed(pattern)) return Value(ErrorKind::Value);
    // TRUE and FALSE keep their words whatever the format; a text that does not read as a number keeps
    // its own, or goes into the format's text section.
    if (value.is(ValueTag::Boolean)) return Value(std::string(value.boolean() ? "TRUE" : "FALSE"));
    // A text that reads as a number or a date is laid out as that number ("1987-08-26" as 32015).
    std::optional<double> number =
        value.is(ValueTag::Str) ? read_number_text(value.text()) : number_if_convertible(value);
    if (!number && value.is(ValueTag::Str)) return text_result(format_text_pattern(value.text(), pattern, "TEXT"));
    if (!number) number = formula_value_to_number(value);
    const std::optional<std::string> text =
        format_number_pattern(FormatNumber{*number, {}}, pattern, "TEXT", kMaxDecimals);
    // A date pattern given a serial outside the calendar has no text.
    if (!text) return Value(ErrorKind::Value);
    return text_result(*text);
}

// A number is itself and a blank 0; a text is read by read_number_text; TRUE and FALSE are no text of a
// number (#VALUE!).
Value value_function(const FunctionCall& call) {
    check_count(call, 1, 1, "VALUE requires 1 argument");
    const Value value = scalar_arg(call, 0);
    answer_if_error(value);
    if (value.is(ValueTag::Boolean)) return Value(ErrorKind::Value);
    if (!value.is(ValueTag::Str)) return number_result(formula_value_to_number(value));
    const std::optional<double> number = read_number_text(value.text());
    if (!number) return Value(ErrorKind::Value);
    return number_result(*number);
}

// Excel's rules: only the first character of each separator counts, and an empty one given is #VALUE!;
// white space anywhere is ignored; trailing "%" signs divide by 100 each; parentheses around the number
// make it negative; a group separator after the decimal one, or two decimal separators, is #VALUE!; an
// empty text is 0. The default group separator "," gives way to a decimal separator "," (a group
// separator given as the decimal one is #VALUE!).
[[gnu::noinline]] Value number_value(const FunctionCall& call) {
    const std::string given = text_arg(call, 0);
    const std::string decimal_arg = call.args.size() >= 2 ? text_arg(call, 1) : std::string(".");
    const std::string group_arg = call.args.size() >= 3 ? text_arg(call, 2) : std::string(",");
    if (decimal_arg.empty() || group_arg.empty()) return Value(ErrorKind::Value);
    const char decimal = decimal_arg[0];
    std::optional<char> group = group_arg[0];
    if (group == decimal && call.args.size() >= 3) return Value(ErrorKind::Value);
    if (group == decimal) group.reset();
    std::string text;
    for (const std::string_view piece : split_at_white_space(given)) text += piece;
    int percents = 0;
    const auto take_percents = [&] {
        while (!text.empty() && text.back() == '%') {
            ++percents;
            text.pop_back();
        }
    };
    take_percents();
    const bool negative = text.size() >= 2 && text.front() == '(' && text.back() == ')';
    if (negative) {
        text = text.substr(1, text.size() - 2);
        take_percents();
    }
    if (text.empty()) return Value(std::int64_t{0});
    std::string digits;
    bool seen_decimal = false;
    for (const char c : text) {
        if (c == decimal) {
            if (seen_decimal) return Value(ErrorKind::Value);
            seen_decimal = true;
            digits += '.';
        } else if (group && c == *group) {
            if (seen_decimal) return Value(ErrorKind::Value);
        } else {
            digits += c;
        }
    }
    const bool numeric = !digits.empty() && digits.find_first_of("0123456789") != std::string::npos &&
                         digits.find_first_of("iInN") == std::string::npos;
    std::optional<double> number = numeric ? parse_number_text(digits) : std::nullopt;
    if (!number) return Value(ErrorKind::Value);
    if (negative && (digits.front() == '-' || digits.front() == '+')) return Value(ErrorKind::Value);
    for (int k = 0; k < percents; ++k) *number /= 100;
    return number_result(negative ? -*number : *number);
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
    // 0 is the concise form, 1 the strict one; Excel knows no other.
    const std::int64_t format = call.args.size() >= 2 ? truncate_to<std::int64_t>(text_number_arg(call, 1)) : 0;
    if (format != 0 && format != 1) return Value(ErrorKind::Value);
    const bool strict = format == 1;
    if (value.is(ValueTag::Str) && strict) return text_result(quoted(value.text()));
    return text_result(formula_scalar_text(value));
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
