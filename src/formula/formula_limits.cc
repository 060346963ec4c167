// Excel's limits on a typed formula, found in one pass over its characters without parsing it.
// Must never refuse a formula within the limits, whatever else is wrong with it: that is the parser's to say.
#include "formula/formula_limits.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "formula/formula_scan.h"
#include "types/failure.h"
#include "types/text_length.h"

namespace vantrel {
namespace {

bool is_name_byte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           byte >= 0x80;
}

struct OpenGroup {
    std::string_view function;  // empty for a parenthesis
    std::size_t arguments = 0;
};

}  // namespace

void check_formula_limits(std::string_view text) {
    // UTF-8 never takes fewer bytes than UTF-16 units: a short text is known to fit without counting.
    if (text.size() > kMaxFormulaLength) {
        const std::size_t length = utf16_length(text);
        if (length > kMaxFormulaLength) {
            fail("formula is {} characters long, more than the {} Excel takes", length, kMaxFormulaLength);
        }
    }
    std::vector<OpenGroup> groups;
    std::optional<OpenGroup> crowded;  // the first function given too many arguments
    const auto close = [&] {
        const OpenGroup& group = groups.back();
        if (!crowded && !group.function.empty() && group.arguments > kMaxFunctionArguments) crowded = group;
        groups.pop_back();
    };
    std::size_t calls = 0;
    std::size_t deepest = 0;
    for (std::size_t k = 0; k < text.size();) {
        const char c = text[k];
        if (c == '"' || c == '\'') {
            const std::size_t end = quoted_end(text, k);
            // UTF-8 never takes fewer bytes than UTF-16 units: a short text (with its quotes, or its opening
            // one alone when it never closes) is known to fit without counting.
            const bool long_text = c == '"' && end - k > kMaxFormulaText + 1 &&
                                   quoted_text_length(text.substr(k, end - k)) > kMaxFormulaText;
            if (long_text) fail("Text values in formulas are limited to {} characters", kMaxFormulaText);
            k = end;
            continue;
        }
        if (c == '[') {
            k = bracket_end(text, k).value_or(text.size());
            continue;
        }
        if (c == '(') {
            std::size_t start = k;
            while (start > 0 && is_name_byte(text[start - 1])) --start;
            const std::string_view function = text.substr(start, k - start);
            std::size_t next = k + 1;
            while (next < text.size() && (text[next] == ' ' || text[next] == '\t')) ++next;
            groups.push_back({function, next < text.size() && text[next] == ')' ? 0u : 1u});
            if (!function.empty()) deepest = std::max(deepest, ++calls);
        } else if (c == ')' && !groups.empty()) {
            if (!groups.back().function.empty()) --calls;
            close();
        } else if (c == ',' && !groups.empty()) {
            ++groups.back().arguments;
        }
        ++k;
    }
    while (!groups.empty()) close();
    if (deepest > kMaxFunctionNesting) {
        fail("formula nests functions {} levels deep, more than the {} Excel takes", deepest, kMaxFunctionNesting);
    }
    if (crowded) {
        fail("function {} is given {} arguments, more than the {} Excel takes", crowded->function, crowded->arguments,
             kMaxFunctionArguments);
    }
}

std::size_t quoted_text_length(std::string_view quoted) {
    const char quote = quoted.front();
    std::string_view inner = quoted.substr(1);
    if (inner.size() >= 1 && inner.back() == quote) inner.remove_suffix(1);
    std::size_t doubled = 0;
    for (std::size_t k = 0; k + 1 < inner.size(); ++k) {
        if (inner[k] == quote && inner[k + 1] == quote) {
            ++doubled;
            ++k;
        }
    }
    return utf16_length(inner) - doubled;
}

}  // namespace vantrel
