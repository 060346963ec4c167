// Declared VBA types: names, zero values and the conversion on assignment. Whole-number types round
// half to even and check their range; nothing here touches the Vm state.
#include "vm/vba_types.h"

#include <array>
#include <cmath>
#include <utility>

#include "formula/convert.h"
#include "types/failure.h"
#include "types/unicode.h"
#include "vm/vba_ops.h"
#include "vm/vba_values.h"

namespace vantrel {
namespace {

struct TypeName {
    std::string_view name;
    VbaType type;
};

// Lookup is by exact match, so a caller must pass the name in lower case; any name not listed
// here, "variant" included, comes back as Variant.
constexpr std::array<TypeName, 10> kTypeNames = {{
    {"byte", VbaType::Byte},
    {"integer", VbaType::Integer},
    {"long", VbaType::Long},
    {"longlong", VbaType::LongLong},
    {"single", VbaType::Single},
    {"double", VbaType::Double},
    {"currency", VbaType::Currency},
    {"boolean", VbaType::Boolean},
    {"string", VbaType::String},
    {"date", VbaType::Date},
}};

// The number a value stands for when a number type takes it: text must read as a number (blanks
// around it allowed, as VBA's own conversions allow them).
double number_for_type(const Value& value) {
    switch (value.tag()) {
        case ValueTag::Integer: return static_cast<double>(value.integer());
        case ValueTag::Float: return value.number();
        // VBA's True stands for -1, so a Long assigned True stores -1 and a Date assigned True
        // gets serial -1.
        case ValueTag::Boolean: return value.boolean() ? -1.0 : 0.0;
        case ValueTag::Date: return value.date_serial();
        case ValueTag::Empty: return 0.0;
        case ValueTag::Null: fail("Invalid use of Null");
        case ValueTag::Str: {
            const std::optional<double> parsed = parse_vba_number_text(trim_white_space(value.text()));
            if (!parsed) fail("Type mismatch");
            return *parsed;
        }
        // Arrays, VBA arrays, records and error values have no number.
        default: fail("Type mismatch");
    }
}

// NaN is rejected up front, and the negated range test also rejects infinities. Rounding is half
// to even: 2.5 gives 2 and 3.5 gives 4, while 255.5 rounds to 256 and overflows Byte.
Value whole_in_range(double x, double low, double high) {
    if (std::isnan(x)) fail("Overflow");
    const double rounded = std::nearbyint(x);  // the default rounding mode: half to even
    if (!(rounded >= low && rounded <= high)) fail("Overflow");
    return Value(static_cast<std::int64_t>(rounded));
}

// Integer values pass through unchanged, so whole numbers above 2^53 keep every bit that a trip
// through double would lose.
Value long_long_value(const Value& value) {
    if (value.is(ValueTag::Integer)) return value;
    const double x = number_for_type(value);
    // 2^63 itself does not fit; everything below it does.
    if (std::isnan(x) || std::nearbyint(x) >= 9223372036854775808.0 || std::nearbyint(x) < -9223372036854775808.0) {
        fail("Overflow");
    }
    return Value(static_cast<std::int64_t>(std::nearbyint(x)));
}

// Infinities and NaN pass through to float unchecked. Any other value is rounded to the nearest
// float, so 0.1 no longer equals the Double 0.1.
Value single_value(double x) {
    if (std::isfinite(x) && std::fabs(x) > 3.4028234663852886e38) fail("Overflow");
    return Value(static_cast<double>(static_cast<float>(x)));
}

// NaN fails here too, since every comparison with it is false.
Value currency_value(double x) {
    // Four decimal places, ties to even, within the 64-bit range of ten-thousandths.
    const double scaled = std::nearbyint(x * 10000.0);
    if (!(std::fabs(scaled) < 9223372036854775807.0)) fail("Overflow");
    return vba_number_result(scaled / 10000.0);
}

// Text reads as "True" or "False" in any letter case, blanks trimmed. Any other text must read as
// a number, so "2" gives True and "abc" fails Type mismatch.
Value boolean_value(const Value& value) {
    if (value.is(ValueTag::Boolean)) return value;
    if (value.is(ValueTag::Str)) {
        const std::string upper = to_upper(trim_white_space(value.text()));
        if (upper == "TRUE") return Value(true);
        if (upper == "FALSE") return Value(false);
    }
    return Value(number_for_type(value) != 0.0);
}

// A non-date goes through the number rules first, so text must read as a number before it becomes
// a serial.
Value date_value(const Value& value) {
    if (value.is(ValueTag::Date)) return value;
    return vba_date_of_serial(number_for_type(value));
}

}  // namespace

Value vba_date_of_serial(double serial) {
    // Serials from -657434 up to, but not including, 2958466 are accepted; NaN fails the negated
    // test.
    if (!(serial >= -657434.0 && serial < 2958466.0)) fail("Overflow");
    // A whole serial is stored as a bare day, so its text shows no time. A fractional serial keeps
    // its time of day.
    if (serial == std::trunc(serial)) return Value(Date{static_cast<std::int64_t>(serial)});
    return Value(Date::with_time(serial));
}

VbaType vba_type_from_name(std::string_view name) {
    for (const TypeName& entry : kTypeNames) {
        if (entry.name == name) return entry.type;
    }
    return VbaType::Variant;
}

Value vba_zero_value(VbaType type) {
    switch (type) {
        case VbaType::Variant: return Value();
        case VbaType::Date: return Value(Date{0});  // 12:00:00 AM of day 0
        case VbaType::Boolean: return Value(false);
        case VbaType::String: return Value("");
        case VbaType::Single:
        case VbaType::Double: return Value(0.0);
        // Byte, Integer, Long, LongLong and Currency all start as the Integer 0.
        default: return Value(0);
    }
}

Value vba_convert_to_type(VbaType type, Value value) {
    switch (type) {
        // Variant keeps the value and its tag as given.
        case VbaType::Variant: return value;
        case VbaType::Byte: return whole_in_range(number_for_type(value), 0.0, 255.0);
        case VbaType::Integer: return whole_in_range(number_for_type(value), -32768.0, 32767.0);
        case VbaType::Long: return whole_in_range(number_for_type(value), -2147483648.0, 2147483647.0);
        case VbaType::LongLong: return long_long_value(value);
        case VbaType::Single: return single_value(number_for_type(value));
        case VbaType::Double: return Value(number_for_type(value));
        case VbaType::Currency: return currency_value(number_for_type(value));
        case VbaType::Boolean: return boolean_value(value);
        case VbaType::String:
            if (value.is(ValueTag::Str)) return value;
            if (value.is(ValueTag::Null)) fail("Invalid use of Null");
            if (value.is(ValueTag::Array) || value.is(ValueTag::VbaArray) || value.is(ValueTag::Record) ||
                value.is(ValueTag::Error)) {
                fail("Type mismatch");
            }
            // Empty becomes "", and a Double is written to 15 significant digits, so 0.1 + 0.2
            // stores "0.3".
            return Value(vba_value_to_string(value));
        case VbaType::Date: return date_value(value);
    }
    // Reached only for a value outside the enumerators, which is returned unconverted.
    return value;
}

}  // namespace vantrel
