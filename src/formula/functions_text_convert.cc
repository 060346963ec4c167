// Number and text conversion worksheet functions: TEXT, VALUE, NUMBERVALUE and VALUETOTEXT. Numbers are
// read with the one number grammar of the engine; TEXT lays numbers out through the format engine and
// never lets a pattern it does not understand pass as a guessed text; texts and Booleans pass through it.
#include <algorithm>
#include <cstdint>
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

Value text_function(const FunctionCall& call) {
    check_count(call, 2, 2, "TEXT requires 2 arguments");
    const Value value = scalar_arg(call, 0);
    answer_if_error(value);
    const std::string pattern = text_arg(call, 1);
    // TRUE and FALSE keep their words whatever the format; a text that does not read as a number keeps
    // its own, or goes into the format's text section.
    if (value.is(ValueTag::Boolean)) return Value(std::string(value.boolean() ? "TRUE" : "FALSE"));
    std::optional<double> number = number_if_convertible(value);
    if (!number && value.is(ValueTag::Str)) return text_result(format_text_pattern(value.text(), pattern, "TEXT"));
    if (!number) number = formula_value_to_number(value);
    const std::optional<std::string> text =
        format_number_pattern(FormatNumber{*number, {}}, pattern, "TEXT", kMaxDecimals);
    // A date pattern given a serial outside the calendar has no text.
    if (!text) return Value(ErrorKind::Value);
    return text_result(*text);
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
