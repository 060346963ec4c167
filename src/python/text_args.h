// Argument checks on texts shared by the Vm method families: texts bound for XML, and lists of texts.
// Each refuses with the exception its caller's frame maps; none keeps a reference to the object.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "python/py_ref.h"

namespace vantrel::py {

// A text that XML cannot carry would make every later save write a part no reader opens, so it is
// refused where the caller still sees which argument held it: "{name} holds a character XML cannot carry".
void check_xml_text(std::string_view name, std::string_view text);

// A word of a closed vocabulary (case counts), which a file format or a comparison knows and no other:
// "{name} must be one of {words, joined by ", "}, got '{text}'".
void check_word(std::string_view name, std::span<const std::string_view> words, std::string_view text);

// Any sequence of str but a str itself, which would otherwise be taken letter by letter; `name` is the
// argument's name in the TypeError.
std::vector<std::string> text_list(PyObject* object, std::string_view name);

}  // namespace vantrel::py
