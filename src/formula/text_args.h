// Argument conversions and the result limit that the text function families share: text and count
// arguments, and the cell text limit that every built text is held to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formula/dispatch.h"
#include "types/value.h"

namespace vantrel {

// The longest text a cell holds, in characters: a function that would build a longer one gives #VALUE!.
inline constexpr std::size_t kMaxTextLength = 32'767;

// Every reader below evaluates argument i as a scalar; an error value there is the function's answer
// (thrown as ErrorValueAnswer, turned into the value at the call boundary), as in Excel.

// An error value ends the call as its answer.
void answer_if_error(const Value& value);

// The argument turned into text with formula_scalar_text (an array fails).
std::string text_arg(const FunctionCall& call, std::size_t i);

// The texts of every value of a delimiter argument: one text, or the cells of a range or the elements of
// an array, each a delimiter of its own. An error value among them is the answer.
std::vector<std::string> delimiters_arg(const FunctionCall& call, std::size_t i);

// Calls each(item) with every element of an array value, arrays within it opened in turn, or with the
// value itself when it is no array: the items that the joining functions take one by one.
template <typename Each>
void for_each_item(const Value& value, Each&& each) {
    if (value.is(ValueTag::Array)) {
        for (const Value& item : value.array()) for_each_item(item, each);
    } else if (value.is(ValueTag::VbaArray)) {
        for (const Value& item : value.vba_array().elements) for_each_item(item, each);
    } else {
        each(value);
    }
}

// The argument as a number, as formula_value_to_number reads it; a text that is no number is #VALUE!.
double text_number_arg(const FunctionCall& call, std::size_t i);

// The number truncated toward zero into a count (NaN gives 0); below 0 it is #VALUE!.
std::uint64_t count_arg(const FunctionCall& call, std::size_t i);

// A 1-based character position, truncated toward zero; below 1 it is #VALUE!.
std::uint64_t start_arg(const FunctionCall& call, std::size_t i);

// The argument taken as a flag with formula_value_truthy.
bool flag_arg(const FunctionCall& call, std::size_t i);

bool exceeds_text_limit(std::string_view text);

// The text as a Str, or #VALUE! when it is longer than the cell text limit.
Value text_result(std::string text);

// Text built piece by piece under the cell text limit: once the limit is surely passed (more than four
// bytes per allowed character), the text is dropped and later pieces are ignored, so memory stays
// bounded however much is appended; the caller still evaluates the rest of its arguments.
class BoundedText {
public:
    void append(std::string_view piece);
    bool overflowed() const { return overflowed_; }
    Value result() &&;

private:
    std::string text_;
    bool overflowed_ = false;
};

}  // namespace vantrel
