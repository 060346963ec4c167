/*
 * Finds where a quoted run or a bracketed run of formula text ends, scanning bytes only, so
 * callers can pass over each run whole.
 */
#include "formula/formula_scan.h"

namespace vantrel {

std::size_t quoted_end(std::string_view text, std::size_t at) {
    const char quote = text[at];
    for (std::size_t k = at + 1; k < text.size(); ++k) {
        if (text[k] != quote) continue;
        if (k + 1 < text.size() && text[k + 1] == quote) {
            ++k;
            continue;
        }
        return k + 1;
    }
    return text.size();
}

std::optional<std::size_t> bracket_end(std::string_view text, std::size_t at) {
    std::size_t depth = 0;
    for (std::size_t k = at; k < text.size(); ++k) {
        // The skipped byte is escaped: in "Sales[a']b]" the "]" after "'" neither closes nor
        // counts, and the "[" at `at` takes depth to 1.
        if (text[k] == '\'') {
            ++k;
        } else if (text[k] == '[') {
            ++depth;
        } else if (text[k] == ']' && --depth == 0) {
            return k + 1;
        }
    }
    return std::nullopt;
}

}  // namespace vantrel
