// The text families' argument conversions and the cell text limit.
// Each evaluates exactly the argument it is asked for; failures pass through unchanged.
#include "formula/text_args.h"

#include "formula/args.h"
#include "formula/chars.h"
#include "formula/convert.h"

namespace vantrel {

namespace {

// Evaluates argument i as a scalar and throws its error value as the call's answer before any
// conversion; text_arg, text_number_arg and flag_arg all go through it.
[[gnu::noinline]] Value answer_arg(const FunctionCall& call, std::size_t i) {
    Value value = scalar_arg(call, i);
    answer_if_error(value);
    return value;
}

}  // namespace

void answer_if_error(const Value& value) {
    if (value.is(ValueTag::Error)) throw ErrorValueAnswer{value.error()};
}

[[gnu::noinline]] std::string text_arg(const FunctionCall& call, std::size_t i) {
    return formula_scalar_text(answer_arg(call, i));
}

std::vector<std::string> delimiters_arg(const FunctionCall& call, std::size_t i) {
    std::vector<std::string> delimiters;
    // Each item is checked for an error before conversion, so an error in a later cell answers the
    // call even after earlier delimiters were collected.
    for (const Value& value : expand_arg_values(call.args[i], call.cells)) {
        for_each_item(value, [&](const Value& item) {
            answer_if_error(item);
            delimiters.push_back(formula_value_to_text(item));
        });
    }
    return delimiters;
}

[[gnu::noinline]] double text_number_arg(const FunctionCall& call, std::size_t i) {
    const Value value = answer_arg(call, i);
    // A value number_if_convertible accepts is used as it is; a Str it declines is read as number
    // text, and "abc" gives #VALUE! here instead of reaching formula_value_to_number.
    if (const std::optional<double> number = number_if_convertible(value)) return *number;
    if (value.is(ValueTag::Str)) {
        if (const std::optional<double> number = read_number_text(value.text())) return *number;
        throw ErrorValueAnswer{ErrorKind::Value};
    }
    return formula_value_to_number(value);  // an array or a record: its failure
}

std::uint64_t count_arg(const FunctionCall& call, std::size_t i) {
    // Truncation comes before the sign test: -0.5 becomes 0 and is a valid count, while -1.2
    // becomes -1 and gives #VALUE!.
    const auto count = truncate_to<std::int64_t>(text_number_arg(call, i));
    if (count < 0) throw ErrorValueAnswer{ErrorKind::Value};
    return static_cast<std::uint64_t>(count);
}

std::uint64_t start_arg(const FunctionCall& call, std::size_t i) {
    // 1.9 truncates to 1 and is accepted; 0.9 truncates to 0 and gives #VALUE!.
    const auto start = truncate_to<std::int64_t>(text_number_arg(call, i));
    if (start < 1) throw ErrorValueAnswer{ErrorKind::Value};
    return static_cast<std::uint64_t>(start);
}

[[gnu::noinline]] bool flag_arg(const FunctionCall& call, std::size_t i) {
    return formula_value_truthy(answer_arg(call, i));
}

bool exceeds_text_limit(std::string_view text) {
    // A character takes at least one byte, so a short enough text needs no count.
    return text.size() > kMaxTextLength && char_count(text) > kMaxTextLength;
}

Value text_result(std::string text) {
    if (exceeds_text_limit(text)) return Value(ErrorKind::Value);
    return Value(std::move(text));
}

void BoundedText::append(std::string_view piece) {
    if (overflowed_) return;
    if (text_.size() + piece.size() > 4 * kMaxTextLength) {
        overflowed_ = true;
        // Swapping with an empty string releases the buffer, which clear() need not do.
        std::string().swap(text_);
        return;
    }
    text_ += piece;
}

// Text under the byte bound can still pass 32,767 characters, so text_result still counts them.
Value BoundedText::result() && {
    if (overflowed_) return Value(ErrorKind::Value);
    return text_result(std::move(text_));
}

}  // namespace vantrel
