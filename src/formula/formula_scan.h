// The runs a scan of formula text passes over whole, for the rewrites that read a formula by its spelling
// rather than parse it: inside them a name or a reference's spelling means nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace vantrel {

// One past the quote closing the text or sheet name whose quote ('"' or "'") stands at `at`; a doubled
// quote stays inside. The text's end when it never closes.
std::size_t quoted_end(std::string_view text, std::size_t at);

// One past the "]" matching the "[" at `at` (a structured or external reference), nested brackets included;
// inside, "'" escapes the character after it ("Sales[a']b]"). None when the brackets never close.
std::optional<std::size_t> bracket_end(std::string_view text, std::size_t at);

}  // namespace vantrel
