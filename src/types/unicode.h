// UTF-8 text helpers over ICU: White_Space trimming, full Unicode case mapping and case folding.
// Inputs are UTF-8; invalid sequences are passed through, never rejected here.
#pragma once

#include <cstddef>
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

// Letter case as a sheet ignores it wherever it asks whether two texts are the same ("=", criteria,
// lookups, UNIQUE, filters): full Unicode case folding (root), so that "É" and "é", "ΣΟΦΟΣ" and "σοφος",
// "STRASSE" and "straße" are one text. fold_case gives the text every text of its kind folds to, a key
// for hashing; same_text_ignoring_case compares without building it where both texts are ASCII up to
// their first difference. ASCII letters fold as ICU folds them, A to a; invalid UTF-8 is kept as given.
std::string fold_case(std::string_view text);
bool same_text_ignoring_case(std::string_view a, std::string_view b);

// Decodes one code point at text[i] and advances i; an invalid byte decodes as U+FFFD, one byte long.
char32_t next_code_point(std::string_view text, std::size_t& i);
// Appends c in UTF-8; c must be a Unicode scalar value.
void append_code_point(std::string& out, char32_t c);
// The text as code points, each invalid byte as U+FFFD.
std::u32string code_points(std::string_view text);

// The first character of c's full upper-/lower-case mapping (of SS for U+00DF, S).
char32_t first_upper(char32_t c);
char32_t first_lower(char32_t c);
// Alphabetic, or a number of any kind (decimal digit, letter number, other number).
bool is_alphanumeric(char32_t c);

// Full lower-casing that remembers where each byte of the result came from, so that positions found in
// the lower-cased copy can cut the original text without splitting a character. For every offset k of
// `text` (its size included), source_start[k] and source_end[k] are the original offsets of the start
// and the end of the character mapping that covers k; they are equal where k falls on a boundary.
struct TracedLowerCase {
    std::string text;
    std::vector<std::size_t> source_start;
    std::vector<std::size_t> source_end;
};
TracedLowerCase to_lower_traced(std::string_view text);

}  // namespace vantrel
