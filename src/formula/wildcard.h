// Wildcard patterns of criteria, the exact-match lookups and SEARCH: "*" any run of characters, "?"
// exactly one, and "~" before "*", "?" or "~" that character itself. Both sides arrive upper-cased by
// the caller; nothing here changes case or keeps state.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// Whether a text is to be read as a pattern: it holds "*", "?" or the escape "~".
inline bool holds_wildcard(std::string_view text) { return text.find_first_of("*?~") != std::string_view::npos; }

// A pattern read once, so that testing many texts against it costs no parsing and, for patterns without
// "?" (the usual "abc*", "*abc", "*abc*"), no allocation: those are matched as pieces between stars on
// bytes, the others by a boolean table over characters.
class WildcardPattern {
public:
    // With `open_end`, the pattern asks only that the text begin with a match (as if it ended in "*").
    explicit WildcardPattern(std::string_view pattern, bool open_end = false);

    bool matches(std::string_view text) const;
    // Whether an unescaped "*" or "?" remains; without one the pattern matches exactly literal().
    bool has_wildcards() const { return kind_ != Kind::Literal; }
    // The text a pattern without wildcards stands for, its escapes resolved.
    const std::string& literal() const { return pieces_.front(); }

private:
    enum class Kind { Literal, Stars, Table };
    Kind kind_ = Kind::Literal;
    std::vector<std::string> pieces_;  // Literal: the one text; Stars: the texts between stars
    std::u32string table_;             // Table: characters, with the two wildcards as marks outside Unicode
};

// Whether the whole text matches the whole pattern (escapes read), both upper-cased by the caller.
bool wildcard_match(std::string_view text, std::string_view pattern);

// SEARCH's scan, over characters: the first position o >= from (up to the text's length inclusive) at
// which the pattern (escapes read) matches some run of the text starting at o, the empty run and the run
// to the end included; npos when there is none. A pattern without "*" or "?" is an exact comparison. Takes time
// in proportion to the text's length times the pattern's, however the stars fall.
std::size_t wildcard_search(std::u32string_view text, std::u32string_view pattern, std::size_t from);

}  // namespace vantrel
