// Value: the one dynamic value of cells, formulas and VBA variables, and its error kinds.
// Pure data and pure functions; knows nothing of sheets, the workbook or Python.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "types/box.h"

namespace vantrel {

// Every error value Excel has; the numeric codes are part of the interface (the first seven are the
// classic ones, the rest came with dynamic arrays and data types).
enum class ErrorKind : std::uint8_t {
    DivZero = 0, NA = 1, Value = 2, Ref = 3, Name = 4, Num = 5, Null = 6,
    GettingData = 7, Spill = 8, Calc = 9, Field = 10, Blocked = 11, Connect = 12, Busy = 13, Unknown = 14
};
inline constexpr int kErrorKindCount = 15;

// Days since 1899-12-30, the 1900 date system's serial number. Cells and formulas hold whole days only (a
// cell keeps a date and time as a number, marked); a VBA Date may also carry the time of day as the fraction.
struct Date {
    double serial = 0;

    constexpr Date() = default;
    constexpr explicit Date(std::int64_t days) : serial(static_cast<double>(days)) {}
    static constexpr Date with_time(double serial) {
        Date date;
        date.serial = serial;
        return date;
    }
    friend bool operator==(Date, Date) = default;
};
struct Empty {
    friend bool operator==(Empty, Empty) = default;
};
struct Null {
    friend bool operator==(Null, Null) = default;
};

struct Value;

// A formula's array: its elements row by row, and how many columns a row has (an array made from a plain
// list is one column). Invariant: size() is a multiple of cols, and cols is at least 1.
struct Array : std::vector<Value> {
    std::uint32_t cols = 1;

    Array() = default;
    Array(std::vector<Value> items, std::uint32_t columns = 1);
    Array(std::initializer_list<Value> items);
    std::size_t rows() const;
    const Value& at(std::size_t row, std::size_t col) const;
    friend bool operator==(const Array& a, const Array& b);
};

// One dimension of a VBA array; inclusive bounds, empty when upper < lower.
struct ArrayBound {
    std::int64_t lower = 0;
    std::int64_t upper = -1;
    friend bool operator==(const ArrayBound&, const ArrayBound&) = default;
};

// Invariant: elements.size() equals the product of the dimension lengths;
// elements are row-major (the last subscript varies fastest).
struct VbaArray {
    std::vector<ArrayBound> bounds;
    std::vector<Value> elements;
    friend bool operator==(const VbaArray&, const VbaArray&);
};

// A VBA user-defined type's value. Field names are unique; iteration order is insertion order,
// which callers must not rely on.
struct Record {
    std::vector<std::pair<std::string, Value>> fields;
    friend bool operator==(const Record&, const Record&);
    Value* find(std::string_view name);
    const Value* find(std::string_view name) const;
};

// Variant order is the interface's variant numbering (Integer is 0, Record is 10).
using ValueVariant = std::variant<std::int64_t, double, Box<std::string>, bool, Date, ErrorKind, Empty, Null,
                                  Box<Array>, Box<VbaArray>, Box<Record>>;

enum class ValueTag : std::uint8_t {
    Integer = 0, Float, Str, Boolean, Date, Error, Empty, Null, Array, VbaArray, Record
};

struct Value : ValueVariant {
    using ValueVariant::ValueVariant;
    Value() : ValueVariant(Empty{}) {}
    Value(std::string text) : ValueVariant(Box<std::string>(std::move(text))) {}
    Value(std::string_view text) : Value(std::string(text)) {}
    Value(const char* text) : Value(std::string(text)) {}
    Value(Array items) : ValueVariant(Box<Array>(std::move(items))) {}
    Value(VbaArray array) : ValueVariant(Box<VbaArray>(std::move(array))) {}
    Value(Record record) : ValueVariant(Box<Record>(std::move(record))) {}
    // Keep integer literals from picking bool or double.
    Value(int n) : ValueVariant(std::int64_t{n}) {}

    ValueTag tag() const { return static_cast<ValueTag>(index()); }
    bool is(ValueTag t) const { return tag() == t; }
    bool is_empty() const { return tag() == ValueTag::Empty; }

    // Typed access; the caller has checked the tag.
    std::int64_t integer() const { return std::get<std::int64_t>(*this); }
    double number() const { return std::get<double>(*this); }
    const std::string& text() const { return *std::get<Box<std::string>>(*this); }
    bool boolean() const { return std::get<bool>(*this); }
    // The whole days of a date (the day of a VBA date and time); date_serial() keeps the time of day.
    std::int64_t date() const { return static_cast<std::int64_t>(std::get<Date>(*this).serial); }
    double date_serial() const { return std::get<Date>(*this).serial; }
    bool date_has_time() const { return date_serial() != static_cast<double>(date()); }
    ErrorKind error() const { return std::get<ErrorKind>(*this); }
    const Array& array() const { return *std::get<Box<Array>>(*this); }
    const VbaArray& vba_array() const { return *std::get<Box<VbaArray>>(*this); }
    const Record& record() const { return *std::get<Box<Record>>(*this); }

    const ValueVariant& variant() const { return *this; }
    friend bool operator==(const Value& a, const Value& b) { return a.variant() == b.variant(); }
};

inline Array::Array(std::vector<Value> items, std::uint32_t columns) : std::vector<Value>(std::move(items)), cols(columns) {}
inline Array::Array(std::initializer_list<Value> items) : std::vector<Value>(items) {}
inline std::size_t Array::rows() const { return size() / cols; }
inline const Value& Array::at(std::size_t row, std::size_t col) const { return (*this)[row * cols + col]; }

static_assert(sizeof(Value) == 16, "Value must stay a 16-byte tagged union");

std::string_view display_error_kind(ErrorKind kind);
std::string_view error_kind_name(ErrorKind kind);  // DivZero, NA, ...
std::optional<ErrorKind> parse_error_kind(std::string_view text);

// The text form users see ("&" concatenation, messages).
std::string display_value(const Value& value);
void append_display_value(std::string& out, const Value& value);
// One "{}: {}" text per field, in the record's own order.
std::vector<std::string> format_record_entries(const Record& record);
// The debug form, used only for ordering values that are neither numbers nor text.
std::string debug_value(const Value& value);

}  // namespace vantrel
