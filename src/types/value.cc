// Text forms of Value (display and debug) and the error-kind texts.
// Both forms are total: every value has one, and nothing here fails.
#include "types/value.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "types/date_text.h"
#include "types/number_text.h"

namespace vantrel {
namespace {

// Indexed by the numeric code of ErrorKind, so the order must follow the enum: Spill (8) reads
// entry 8, "#SPILL!". parse_error_kind casts the index it finds back to ErrorKind, so a moved
// entry would also misname parsed errors.
constexpr std::array<std::string_view, kErrorKindCount> kErrorTexts = {
    "#DIV/0!", "#N/A",     "#VALUE!",  "#REF!",    "#NAME?", "#NUM!",  "#NULL!",   "#GETTING_DATA",
    "#SPILL!", "#CALC!",   "#FIELD!",  "#BLOCKED!", "#CONNECT!", "#BUSY!", "#UNKNOWN!"};
// Same order as kErrorTexts; these are the bare enum names the debug form prints, as in
// "Error(Spill)".
constexpr std::array<std::string_view, kErrorKindCount> kErrorNames = {
    "DivZero", "NA",   "Value", "Ref",     "Name",    "Num",  "Null",   "GettingData",
    "Spill",   "Calc", "Field", "Blocked", "Connect", "Busy", "Unknown"};

// Separates items with ", " and shows each in display form. A nested array recurses through
// append_display_value, so an array holding {1, 2} and 3 reads "[[1, 2], 3]".
template <typename Range>
void append_joined(std::string& out, const Range& items) {
    bool first = true;
    for (const Value& item : items) {
        if (!first) out += ", ";
        first = false;
        append_display_value(out, item);
    }
}

void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '\\': out += "\\\\"; ++i; continue;
            case '"': out += "\\\""; ++i; continue;
            case '\n': out += "\\n"; ++i; continue;
            case '\r': out += "\\r"; ++i; continue;
            case '\t': out += "\\t"; ++i; continue;
            case '\0': out += "\\0"; ++i; continue;
            default: break;
        }
        // Only the controls without a named escape above reach this point.
        if (c < 0x20 || c == 0x7f) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "\\u{%x}", c);
            out += buf;
            ++i;
            continue;
        }
        // Multi-byte sequences pass through whole; only the C0/C1 controls are escaped.
        if (c == 0xC2 && i + 1 < text.size()) {
            const unsigned char c2 = static_cast<unsigned char>(text[i + 1]);
            if (c2 >= 0x80 && c2 <= 0x9F) {
                char buf[16];
                std::snprintf(buf, sizeof buf, "\\u{%x}", c2);
                out += buf;
                i += 2;
                continue;
            }
        }
        // A lone 0xC2 at the end, or one followed by any other byte, falls through to here and is
        // copied as a single byte.
        out += static_cast<char>(c);
        ++i;
    }
    out += '"';
}

// Declared ahead because append_debug_list and append_debug call each other for nested arrays.
void append_debug(std::string& out, const Value& value);

template <typename Range>
void append_debug_list(std::string& out, const Range& items) {
    bool first = true;
    for (const Value& item : items) {
        if (!first) out += ", ";
        first = false;
        append_debug(out, item);
    }
}

// Shows each value as its tag name around its payload. A Date prints its full serial only when it
// has a time of day: serial 45000.5 gives "Date(45000.5)", while 45000.0 gives "Date(45000)".
// Record fields keep their stored order here, whereas the display form sorts them.
void append_debug(std::string& out, const Value& value) {
    switch (value.tag()) {
        case ValueTag::Integer:
            out += "Integer(" + i64_to_decimal_string(value.integer()) + ")";
            return;
        case ValueTag::Float:
            out += "Float(" + float_debug_text(value.number()) + ")";
            return;
        case ValueTag::Str:
            out += "Str(";
            append_quoted(out, value.text());
            out += ')';
            return;
        case ValueTag::Boolean:
            out += value.boolean() ? "Boolean(true)" : "Boolean(false)";
            return;
        case ValueTag::Date:
            out += "Date(";
            out += value.date_has_time() ? float_debug_text(value.date_serial()) : i64_to_decimal_string(value.date());
            out += ')';
            return;
        case ValueTag::Error:
            out += "Error(";
            out += error_kind_name(value.error());
            out += ')';
            return;
        case ValueTag::Empty: out += "Empty"; return;
        case ValueTag::Null: out += "Null"; return;
        case ValueTag::Array:
            out += "Array([";
            append_debug_list(out, value.array());
            out += "])";
            return;
        case ValueTag::VbaArray: {
            const VbaArray& array = value.vba_array();
            out += "VbaArray(VbaArray { bounds: [";
            bool first = true;
            for (const ArrayBound& b : array.bounds) {
                if (!first) out += ", ";
                first = false;
                out += "ArrayBound { lower: " + i64_to_decimal_string(b.lower) +
                       ", upper: " + i64_to_decimal_string(b.upper) + " }";
            }
            out += "], elements: [";
            append_debug_list(out, array.elements);
            out += "] })";
            return;
        }
        case ValueTag::Record: {
            out += "Record({";
            bool first = true;
            for (const auto& [name, field] : value.record().fields) {
                if (!first) out += ", ";
                first = false;
                append_quoted(out, name);
                out += ": ";
                append_debug(out, field);
            }
            out += "})";
            return;
        }
    }
}

}  // namespace

// The column count takes part, so a one-row array of four elements differs from a 2x2 array with
// the same four elements.
bool operator==(const Array& a, const Array& b) {
    return a.cols == b.cols && static_cast<const std::vector<Value>&>(a) == static_cast<const std::vector<Value>&>(b);
}

bool operator==(const VbaArray& a, const VbaArray& b) {
    return a.bounds == b.bounds && a.elements == b.elements;
}

// Field order does not matter. After the counts match, each field of a is looked up by name in b
// and its value compared.
bool operator==(const Record& a, const Record& b) {
    if (a.fields.size() != b.fields.size()) return false;
    for (const auto& [name, field] : a.fields) {
        const Value* other = b.find(name);
        if (other == nullptr || !(*other == field)) return false;
    }
    return true;
}

// Scans in stored order and returns the first field whose name matches byte for byte, so the
// lookup is case-sensitive.
Value* Record::find(std::string_view name) {
    for (auto& [key, field] : fields) {
        if (key == name) return &field;
    }
    return nullptr;
}

// Reuses the non-const search; the pointer it hands back is const, so the record is not changed
// through it.
const Value* Record::find(std::string_view name) const {
    return const_cast<Record*>(this)->find(name);
}

// Indexes by the enum's numeric code, the same way error_kind_name does below.
std::string_view display_error_kind(ErrorKind kind) { return kErrorTexts[static_cast<std::size_t>(kind)]; }

std::string_view error_kind_name(ErrorKind kind) { return kErrorNames[static_cast<std::size_t>(kind)]; }

// Matches the display texts exactly and scans them in enum order. The match is case-sensitive, so
// "#n/a" gives nothing.
std::optional<ErrorKind> parse_error_kind(std::string_view text) {
    for (std::size_t i = 0; i < kErrorTexts.size(); ++i) {
        if (kErrorTexts[i] == text) return static_cast<ErrorKind>(i);
    }
    return std::nullopt;
}

// Empty appends nothing. A Date shows only its whole days, since serial_to_date_text gets date()
// and any time of day is dropped. Floats use the positional round-trip digits.
void append_display_value(std::string& out, const Value& value) {
    switch (value.tag()) {
        case ValueTag::Integer: out += i64_to_decimal_string(value.integer()); return;
        case ValueTag::Float: append_float_text(out, value.number()); return;
        case ValueTag::Str: out += value.text(); return;
        case ValueTag::Boolean: out += value.boolean() ? "True" : "False"; return;
        case ValueTag::Date: out += serial_to_date_text(value.date()); return;
        case ValueTag::Error: out += display_error_kind(value.error()); return;
        case ValueTag::Empty: return;
        case ValueTag::Null: out += "Null"; return;
        case ValueTag::Array:
            out += '[';
            append_joined(out, value.array());
            out += ']';
            return;
        case ValueTag::VbaArray:
            out += '[';
            append_joined(out, value.vba_array().elements);
            out += ']';
            return;
        // Sorting the whole "name: value" strings makes the output independent of insertion order.
        // Fields b = 1 and a = 2 always read "{a: 2, b: 1}".
        case ValueTag::Record: {
            std::vector<std::string> entries = format_record_entries(value.record());
            std::sort(entries.begin(), entries.end());
            out += '{';
            for (std::size_t i = 0; i < entries.size(); ++i) {
                if (i > 0) out += ", ";
                out += entries[i];
            }
            out += '}';
            return;
        }
    }
}

std::string display_value(const Value& value) {
    std::string out;
    append_display_value(out, value);
    return out;
}

// Builds each entry as the name, then ": ", then the field's display text, keeping the record's
// order; sorting is left to the caller.
std::vector<std::string> format_record_entries(const Record& record) {
    std::vector<std::string> entries;
    entries.reserve(record.fields.size());
    for (const auto& [name, field] : record.fields) {
        std::string entry = name;
        entry += ": ";
        append_display_value(entry, field);
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Fresh string for the debug form; append_debug handles every tag, so the result is never left
// unset.
std::string debug_value(const Value& value) {
    std::string out;
    append_debug(out, value);
    return out;
}

}  // namespace vantrel
