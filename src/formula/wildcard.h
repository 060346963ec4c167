// Wildcard patterns of criteria and SEARCH: "*" any run of characters, "?" exactly one, no escape.
// Both sides arrive upper-cased by the caller; nothing here changes case, allocates per call beyond
// one table row pair, or keeps state.
#pragma once

#include <cstddef>
#include <string_view>

namespace vantrel {

// Whether a text is a pattern at all: it holds "*" or "?".
inline bool holds_wildcard(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

// Whether the whole text matches the whole pattern. Callers pass patterns holding "*" or "?".
bool wildcard_match(std::string_view text, std::string_view pattern);

// SEARCH's scan, over characters: the first position o >= from (up to the text's length inclusive) at
// which the pattern matches some run of the text starting at o, the empty run and the run to the end
// included; npos when there is none. A pattern without "*" or "?" is an exact comparison. Takes time
// in proportion to the text's length times the pattern's, however the stars fall.
std::size_t wildcard_search(std::u32string_view text, std::u32string_view pattern, std::size_t from);

}  // namespace vantrel
