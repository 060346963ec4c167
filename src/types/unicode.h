// UTF-8 text helpers over ICU: White_Space trimming and full Unicode case mapping.
// Inputs are UTF-8; invalid sequences are passed through, never rejected here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

bool is_white_space(char32_t c);
// Removes characters with the Unicode White_Space property from both ends.
std::string_view trim_white_space(std::string_view text);
// The pieces between runs of White_Space characters, in order; no empty piece.
std::vector<std::string_view> split_at_white_space(std::string_view text);
// Full Unicode lower-/upper-casing (root locale); ASCII-only text takes a fast path.
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// Decodes one code point at text[i] and advances i; an invalid byte decodes as U+FFFD, one byte long.
char32_t next_code_point(std::string_view text, std::size_t& i);

}  // namespace vantrel
