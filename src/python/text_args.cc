// Text argument checks shared by the Vm method families.
// Converts and checks only; never changes the workbook.
#include "python/text_args.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "python/frame.h"
#include "types/failure.h"
#include "xml/xml_escape.h"

namespace vantrel::py {

// The check applies only to the whole text given, and `fail` names the argument first, as in
// "values holds a character XML cannot carry".
void check_xml_text(std::string_view name, std::string_view text) {
    if (holds_xml_forbidden_character(text)) fail("{} holds a character XML cannot carry", name);
}

// The match is exact byte for byte, so "Equal" does not match "equal". An empty `words` span
// refuses every text.
void check_word(std::string_view name, std::span<const std::string_view> words, std::string_view text) {
    if (std::find(words.begin(), words.end(), text) == words.end()) {
        fail("{} must be one of {}, got '{}'", name, fmt::join(words, ", "), text);
    }
}

std::vector<std::string> text_list(PyObject* object, std::string_view name) {
    if (PyUnicode_Check(object)) raise(PyExc_TypeError, fmt::format("{} must be a sequence of str, not a str", name));
    const std::string message = fmt::format("{} must be a sequence of str", name);
    // The message string is built beforehand so it outlives the call. PySequence_Fast raises
    // TypeError with it when `object` cannot be iterated.
    PyRef sequence = checked(PySequence_Fast(object, message.c_str()));
    const Py_ssize_t size = PySequence_Fast_GET_SIZE(sequence.get());
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(size));
    // The first item `to_text` refuses ends the loop by its exception, so no partial list is
    // returned.
    for (Py_ssize_t i = 0; i < size; ++i) out.push_back(to_text(PySequence_Fast_GET_ITEM(sequence.get(), i)));
    return out;
}

}  // namespace vantrel::py
