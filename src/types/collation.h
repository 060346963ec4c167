// The order in which a sheet sorts and compares texts: ICU's root collation with case ignored and hyphens
// and apostrophes skipped, as Excel orders them, its ties broken so that only texts "=" takes for one text
// are equal. Never fails for bad UTF-8 (a bad byte orders as U+FFFD).
#pragma once

#include <compare>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// Accented letters follow their base letter ("Émile" between "Adam" and "Zoe", "é" right after "e"),
// letter case is ignored, hyphens and apostrophes count for nothing ("a-c" after "ab", beside "ac"),
// and spaces, punctuation and digits come before letters. Texts the collation ties but "=" tells apart
// order by their case-folded characters, a hyphen or an apostrophe (or another ASCII character the
// collation skips, such as a control character) after every other character, so that of two texts the
// same but for a hyphen the one with it goes last, as Excel sorts them ("AB100" before "AB-100", "obrien"
// before "o'brien"). Equal exactly when same_text_ignoring_case holds: every caller (the operators,
// lookups, criteria, SORT, the sheet's sort and filters) orders texts one way, so a column one of them
// sorted is sorted for all.
std::strong_ordering collate_texts(std::string_view a, std::string_view b);

// For each text a key whose byte order (as std::string compares) is collate_texts' order of the texts,
// equal keys for equal texts. Keys of one call compare only with each other; a sort that compares many
// times compares these instead of the texts.
std::vector<std::string> collation_keys(std::span<const std::string_view> texts);

}  // namespace vantrel
