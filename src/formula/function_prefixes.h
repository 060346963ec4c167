// The prefixes files store before the names of functions newer than the 2007 file format (_xlfn. and
// _xlfn._xlws.): one table for the reader, which takes them off, and the writer, which puts them back.
// Only names in the table are touched; text in string literals and quoted sheet names never is.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// The prefix a file stores before the function `upper_name` (upper-case), or none for an older function.
std::optional<std::string_view> stored_function_prefix(std::string_view upper_name);

// The formula text with the stored prefix taken off every call of a function in the table that carries
// exactly its prefix (in any letter case); other prefixed names stay as written, so they still fail to
// parse and the file's text survives a save.
std::string strip_function_prefixes(std::string_view formula);

// The formula text with every call of a function in the table that has no prefix given its prefix and its
// upper-case name; calls already prefixed are left as they are.
std::string add_function_prefixes(std::string_view formula);

}  // namespace vantrel
