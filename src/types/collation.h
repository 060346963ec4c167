// The order in which a sheet sorts and compares texts: ICU's root collation with case ignored and hyphens
// and apostrophes skipped, as Excel orders them. Never fails for bad UTF-8 (a bad byte orders as U+FFFD).
#pragma once

#include <compare>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// Accented letters follow their base letter ("Émile" between "Adam" and "Zoe", "é" right after "e"),
// letter case is ignored, hyphens and apostrophes count for nothing ("a-c" after "ab", beside "ac"),
// and spaces, punctuation and digits come before letters. Texts that differ only in case, in hyphens
// and apostrophes, or in characters the collation ignores are equivalent.
std::weak_ordering collate_texts(std::string_view a, std::string_view b);

// For each text a key whose byte order (as std::string compares) is collate_texts' order of the texts,
// equal keys for equivalent texts. Keys of one call compare only with each other; a sort that compares
// many times compares these instead of the texts.
std::vector<std::string> collation_keys(std::span<const std::string_view> texts);

}  // namespace vantrel
