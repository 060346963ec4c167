// Parsing of the style dicts: one reader per key kind, one parser per dict, messages exactly as callers see
// them. Must never record anything: the method records the parsed edit only once every dict has passed.
#include "python/style_args.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

#include <fmt/format.h>

#include "types/ascii.h"
#include "types/text_length.h"

namespace vantrel::py {
namespace {

// The value of a key, held strongly; null when the key is missing. A failing key comparison propagates.
PyRef dict_item(PyObject* dict, const char* key) {
    PyRef name = checked(PyUnicode_FromString(key));
    PyObject* value = PyDict_GetItemWithError(dict, name.get());
    // Null with no error set means the key is absent and comes back as an empty reference; null
    // with an error set is a failed hash or comparison of the key, raised as it stands.
    if (value == nullptr && PyErr_Occurred()) throw PyErrorSet{};
    return PyRef::borrow(value);
}

std::optional<std::string> dict_get_opt_str(PyObject* dict, const char* key) {
    const PyRef value = dict_item(dict, key);
    if (!value) return std::nullopt;
    // Any str subclass passes this check; anything else is refused with the key in double quotes,
    // as in "name" must be a string.
    if (!PyUnicode_Check(value.get())) raise(PyExc_TypeError, fmt::format("{} must be a string", quoted_text(key)));
    return to_text(value.get());
}

TriState dict_get_opt_bool(PyObject* dict, const char* key) {
    const PyRef value = dict_item(dict, key);
    if (!value) return kTriUnchanged;
    // Only the True and False singletons pass by identity, so the ints 0 and 1 are refused. NumPy
    // bools are read through their truth value, and a failure there raises through check_status.
    if (value.get() == Py_True) return kTriTrue;
    if (value.get() == Py_False) return kTriFalse;
    if (is_numpy_bool(value.get())) {
        const int truth = PyObject_IsTrue(value.get());
        check_status(truth);
        return tri_state(truth != 0);
    }
    raise(PyExc_TypeError, fmt::format("{} must be a bool", quoted_text(key)));
}

// The numbers Excel takes: a file holding others is one Excel repairs and other readers refuse.
constexpr double kSmallestFontSize = 1;
// Both bounds are inclusive and compared as floats, so 409 passes and 409.5 is refused.
constexpr double kLargestFontSize = 409;
// A character outside the Basic Multilingual Plane counts as two units, so 16 such characters (32
// units) are too long.
constexpr std::size_t kLongestFontName = 31;  // in UTF-16 units, as Excel counts
constexpr std::uint32_t kLargestIndent = 250;

// Keys a dict may hold and texts a key may take: what the styles part knows. Anything else would either
// be dropped without a word (a misspelt key) or written where no application reads it.
using Names = std::span<const std::string_view>;
constexpr std::string_view kFontKeys[] = {"bold", "italic", "underline", "strike", "size", "color", "name"};
constexpr std::string_view kFillKeys[] = {"type", "color"};
constexpr std::string_view kBorderKeys[] = {"left", "right", "top", "bottom", "diagonal"};
constexpr std::string_view kBorderSideKeys[] = {"style", "color"};
constexpr std::string_view kAlignmentKeys[] = {"horizontal", "vertical", "wrap_text", "indent"};
constexpr std::string_view kProtectionKeys[] = {"locked", "hidden"};
// Names are matched exactly and case-sensitively by is_one_of, so "Thin" or "thin " is refused.
constexpr std::string_view kBorderStyles[] = {"none",   "thin",         "medium",  "dashed",        "dotted",
                                              "thick",  "double",       "hair",    "mediumDashed",  "dashDot",
                                              "mediumDashDot", "dashDotDot", "mediumDashDotDot", "slantDashDot"};
constexpr std::string_view kHorizontalAlignments[] = {"general", "left",    "center",           "right",
                                                      "fill",    "justify", "centerContinuous", "distributed"};
constexpr std::string_view kVerticalAlignments[] = {"top", "center", "bottom", "justify", "distributed"};

// Joins in array order: the fill keys give "type, color". An empty span gives an empty text.
std::string listed(Names names) {
    std::string out;
    for (const std::string_view name : names) {
        if (!out.empty()) out += ", ";
        out += name;
    }
    return out;
}

bool is_one_of(std::string_view text, Names names) {
    return std::find(names.begin(), names.end(), text) != names.end();
}

// Keys are visited in insertion order, and the first unknown one raises, shown by its repr. A key
// that is not a str is always unknown. A str key that cannot be encoded as UTF-8 leaves an error
// set; that error is cleared and the key is reported as unknown.
void check_keys(PyObject* dict, const std::string& what, Names known) {
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(dict, &pos, &key, &value)) {
        if (PyUnicode_Check(key)) {
            Py_ssize_t size = 0;
            const char* data = PyUnicode_AsUTF8AndSize(key, &size);
            if (data != nullptr && is_one_of(std::string_view(data, static_cast<std::size_t>(size)), known)) continue;
            PyErr_Clear();
        }
        const PyRef shown = checked(PyObject_Repr(key));
        raise(PyExc_ValueError,
              fmt::format("{} has no key {}; its keys are {}", what, to_text(shown.get()), listed(known)));
    }
}

// A missing key gives nullopt, and a non-string value raises TypeError through dict_get_opt_str. A
// bad choice reads, for example, alignment["horizontal"] must be one of general, left, ..., got
// "middle".
std::optional<std::string> dict_get_opt_choice(PyObject* dict, const char* key, const std::string& what,
                                               Names choices) {
    std::optional<std::string> text = dict_get_opt_str(dict, key);
    if (text && !is_one_of(*text, choices)) {
        raise(PyExc_ValueError,
              fmt::format("{}[{}] must be one of {}, got {}", what, quoted_text(key), listed(choices), quoted_text(*text)));
    }
    return text;
}

// ASCII digits only, so a full-width digit or any other non-ASCII character is refused.
bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Leading '#' dropped; six digits become opaque ARGB, eight are taken as they are; upper case either way.
std::optional<std::string> parse_color_arg(PyObject* dict) {
    const auto given = dict_get_opt_str(dict, "color");
    if (!given) return std::nullopt;
    std::string_view digits = *given;
    while (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
    const bool valid = (digits.size() == 6 || digits.size() == 8) &&
                       std::all_of(digits.begin(), digits.end(), is_hex_digit);
    if (!valid) {
        raise(PyExc_ValueError,
              fmt::format("color must be a 6-digit RGB or 8-digit ARGB hex string, got {}", quoted_text(*given)));
    }
    std::string color = digits.size() == 6 ? "FF" : "";
    color += ascii_uppered(digits);
    return color;
}

// Any number, as a float; not-a-number and the infinities would write a size no reader takes.
std::optional<double> dict_get_opt_size(PyObject* dict, const char* key) {
    const PyRef value = dict_item(dict, key);
    if (!value) return std::nullopt;
    // PyFloat_AsDouble takes floats, ints and objects with __float__ or __index__, so True gives
    // 1.0. An int too large for a double fails here and is reported as "must be a number".
    const double size = PyFloat_AsDouble(value.get());
    // A real -1.0 leaves no error set and passes on, to be refused by the caller's range check.
    if (size == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        raise(PyExc_TypeError, fmt::format("{} must be a number", quoted_text(key)));
    }
    if (!std::isfinite(size)) {
        // float("nan") gives "size" must be a finite number, got nan.
        raise(PyExc_ValueError, fmt::format("{} must be a finite number, got {}", quoted_text(key),
                                            std::isnan(size) ? "nan" : size > 0 ? "inf" : "-inf"));
    }
    return size;
}

std::optional<std::uint32_t> dict_get_opt_index(PyObject* dict, const char* key) {
    const PyRef value = dict_item(dict, key);
    if (!value) return std::nullopt;
    const auto refuse = [&] {
        PyErr_Clear();
        raise(PyExc_TypeError, fmt::format("{} must be a non-negative integer", quoted_text(key)));
    };
    // PyNumber_Index refuses floats, so 2.0 is a TypeError while 2 passes.
    PyRef index(PyNumber_Index(value.get()));
    if (!index) refuse();
    const unsigned long long number = PyLong_AsUnsignedLongLong(index.get());
    // A negative int makes PyLong_AsUnsignedLongLong raise OverflowError, which is cleared here
    // and reported as not a non-negative integer.
    if (number == static_cast<unsigned long long>(-1) && PyErr_Occurred()) refuse();
    // Values above 4294967295 are refused the same way, so the cast below never truncates.
    if (number > std::numeric_limits<std::uint32_t>::max()) refuse();
    return static_cast<std::uint32_t>(number);
}

std::optional<BorderSidePatch> parse_border_side_arg(PyObject* dict, const char* side) {
    const PyRef value = dict_item(dict, side);
    if (!value) return std::nullopt;
    // The value must be a dict or a subclass of one. An empty dict gives a side that is present
    // with neither style nor colour set.
    if (!PyDict_Check(value.get())) raise(PyExc_TypeError, fmt::format("border[{}] must be a dict", quoted_text(side)));
    const std::string what = fmt::format("border[{}]", quoted_text(side));
    // Keys are checked before values, so a misspelt key is reported ahead of a bad style in the
    // same dict.
    check_keys(value.get(), what, kBorderSideKeys);
    BorderSidePatch patch;
    patch.style = dict_get_opt_choice(value.get(), "style", what, kBorderStyles);
    patch.color = parse_color_arg(value.get());
    return patch;
}

// A dict argument: a dict or a subclass of one, or None for not given.
PyObject* dict_arg(const Args& args, std::size_t i) {
    // Only dict and its subclasses pass the conversion. Any other mapping is refused by
    // raise_not_instance.
    if (!args.given(i)) return nullptr;
    return args.convert(i, [](PyObject* object) {
        if (!PyDict_Check(object)) raise_not_instance(object, "dict");
        return object;
    });
}

}  // namespace

// Bytes are copied one at a time, so a valid multi-byte UTF-8 character passes unchanged. For
// example, a"b becomes "a\"b" and a byte 0x01 becomes \x01.
std::string quoted_text(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            default: break;
        }
        // Control bytes other than the three named escapes, and DEL, are shown as two lowercase
        // hex digits.
        if (c < 0x20 || c == 0x7F) {
            fmt::format_to(std::back_inserter(out), "\\x{:02x}", c);
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080 to U+009F, the second control block, in its two UTF-8 bytes.
            fmt::format_to(std::back_inserter(out), "\\x{:02x}", static_cast<unsigned char>(text[++i]));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out += '"';
}

// A dict given empty still counts, as does a named style given as an empty text.
bool StyleArgs::any() const {
    return font != nullptr || fill != nullptr || border != nullptr || alignment != nullptr || protection != nullptr ||
           named_style.has_value();
}

// The edit is a local returned only at the end, so a refused protection dict also discards a font
// already parsed. The named style is copied without a check.
StyleEdit StyleArgs::parse() const {
    StyleEdit edit;
    if (font != nullptr) edit.font = parse_font_arg(font);
    if (fill != nullptr) edit.fill_color = parse_fill_arg(fill);
    if (border != nullptr) edit.border = parse_border_arg(border);
    if (alignment != nullptr) edit.alignment = parse_alignment_arg(alignment);
    if (protection != nullptr) edit.protection = parse_protection_arg(protection);
    edit.named_style = named_style;
    return edit;
}

// Positions are relative to first: with first = 1, font is argument 1 and the named style is
// argument 6.
StyleArgs style_args(const Args& args, std::size_t first) {
    StyleArgs style;
    style.font = dict_arg(args, first);
    style.fill = dict_arg(args, first + 1);
    style.border = dict_arg(args, first + 2);
    style.alignment = dict_arg(args, first + 3);
    style.protection = dict_arg(args, first + 4);
    style.named_style = args.opt_text(first + 5);
    return style;
}

FontPatch parse_font_arg(PyObject* dict) {
    // Unknown keys are reported before any value is read, and values are then checked in the order
    // below, so that order decides which error a caller sees.
    check_keys(dict, "font", kFontKeys);
    FontPatch patch;
    patch.bold = dict_get_opt_bool(dict, "bold");
    patch.italic = dict_get_opt_bool(dict, "italic");
    patch.underline = dict_get_opt_bool(dict, "underline");
    patch.strike = dict_get_opt_bool(dict, "strike");
    patch.size = dict_get_opt_size(dict, "size");
    // 0.5 and 410 are refused here. A size that is not a number has already raised TypeError.
    if (patch.size && (*patch.size < kSmallestFontSize || *patch.size > kLargestFontSize)) {
        raise(PyExc_ValueError, fmt::format("font[\"size\"] must be from {} to {}, got {}", kSmallestFontSize,
                                            kLargestFontSize, *patch.size));
    }
    patch.color = parse_color_arg(dict);
    patch.name = dict_get_opt_str(dict, "name");
    if (patch.name) {
        // "Arial" measures 5. An empty name measures 0 and is refused.
        const std::size_t length = utf16_length(*patch.name);
        if (length == 0 || length > kLongestFontName) {
            raise(PyExc_ValueError, fmt::format("font[\"name\"] must be 1 to {} characters long, got {}",
                                                kLongestFontName, length));
        }
    }
    return patch;
}

std::string parse_fill_arg(PyObject* dict) {
    check_keys(dict, "fill", kFillKeys);
    // A missing type means solid, and any other type is refused.
    if (const auto type = dict_get_opt_str(dict, "type"); type && *type != "solid") {
        raise(PyExc_ValueError,
              fmt::format("fill['type'] {} not supported -- only \"solid\" is implemented", quoted_text(*type)));
    }
    auto color = parse_color_arg(dict);
    // The colour is required: both {} and {"type": "solid"} raise here.
    if (!color) raise(PyExc_ValueError, "fill requires a 'color'");
    return std::move(*color);
}

BorderPatch parse_border_arg(PyObject* dict) {
    // Every side is optional, so an empty border dict gives a patch with no sides set.
    check_keys(dict, "border", kBorderKeys);
    BorderPatch patch;
    patch.left = parse_border_side_arg(dict, "left");
    patch.right = parse_border_side_arg(dict, "right");
    patch.top = parse_border_side_arg(dict, "top");
    patch.bottom = parse_border_side_arg(dict, "bottom");
    patch.diagonal = parse_border_side_arg(dict, "diagonal");
    return patch;
}

AlignmentPatch parse_alignment_arg(PyObject* dict) {
    check_keys(dict, "alignment", kAlignmentKeys);
    AlignmentPatch patch;
    // The label "alignment" makes the message read alignment["vertical"] must be one of top,
    // center, ...
    patch.horizontal = dict_get_opt_choice(dict, "horizontal", "alignment", kHorizontalAlignments);
    patch.vertical = dict_get_opt_choice(dict, "vertical", "alignment", kVerticalAlignments);
    patch.wrap_text = dict_get_opt_bool(dict, "wrap_text");
    patch.indent = dict_get_opt_index(dict, "indent");
    // 250 passes and 251 is refused here. A negative indent never reaches this check, since
    // dict_get_opt_index already refuses it with TypeError.
    if (patch.indent && *patch.indent > kLargestIndent) {
        raise(PyExc_ValueError, fmt::format("alignment[\"indent\"] must be from 0 to {}, got {}", kLargestIndent, *patch.indent));
    }
    return patch;
}

ProtectionPatch parse_protection_arg(PyObject* dict) {
    // An unknown key is refused first; then each of the two flags stays unchanged when absent.
    check_keys(dict, "protection", kProtectionKeys);
    ProtectionPatch patch;
    patch.locked = dict_get_opt_bool(dict, "locked");
    patch.hidden = dict_get_opt_bool(dict, "hidden");
    return patch;
}

}  // namespace vantrel::py
