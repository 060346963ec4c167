// Text worksheet functions: length, case, extraction and joining (functions_text.cc), search, replace
// and split (functions_text_search.cc), number and text conversion (functions_text_convert.cc).
// Handlers only: no state survives a call.
#pragma once

#include <span>

#include "formula/dispatch.h"

namespace vantrel {

std::span<const FunctionEntry> text_functions();
std::span<const FunctionEntry> text_search_functions();
std::span<const FunctionEntry> text_convert_functions();

}  // namespace vantrel
