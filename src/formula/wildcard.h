// Whole-text matching of "*" and "?" patterns, as criteria and the database functions use them.
// Both sides arrive upper-cased; there is no escape character, and matching never fails.
#pragma once

#include <string_view>

namespace vantrel {

// Whether the whole text matches the whole pattern: "*" any run of characters (the empty run too), "?"
// exactly one character, every other character only itself. Callers pass patterns holding "*" or "?".
bool wildcard_match(std::string_view text, std::string_view pattern);

}  // namespace vantrel
