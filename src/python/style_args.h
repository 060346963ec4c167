// The style arguments of set_style, set_row_style and set_column_style: each dict turned into its part of a
// StyleEdit, every key known, every key's type, colour and choice checked. Raises TypeError or ValueError;
// records nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "python/frame.h"
#include "records/style_edit.h"

namespace vantrel::py {

// The six style arguments as given; null (or absent) for one not given.
struct StyleArgs {
    PyObject* font = nullptr;
    PyObject* fill = nullptr;
    PyObject* border = nullptr;
    PyObject* alignment = nullptr;
    PyObject* protection = nullptr;
    std::optional<std::string> named_style;

    bool any() const;
    // The dicts parsed in the order font, fill, border, alignment, protection; the first refusal raises.
    StyleEdit parse() const;
};

// Arguments first .. first + 5 of a method: five dicts (a dict or subclass, or None) and a named style.
StyleArgs style_args(const Args& args, std::size_t first);

FontPatch parse_font_arg(PyObject* dict);
std::string parse_fill_arg(PyObject* dict);
BorderPatch parse_border_arg(PyObject* dict);
AlignmentPatch parse_alignment_arg(PyObject* dict);
ProtectionPatch parse_protection_arg(PyObject* dict);

// The text between double quotes, with double quotes, backslashes and control characters escaped.
std::string quoted_text(std::string_view text);

}  // namespace vantrel::py
