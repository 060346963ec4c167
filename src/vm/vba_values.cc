// VBA conversions, equality and ordering of values: the one place where the interpreter turns a Value
// into a number, a text or a truth value. Pure; the only allocations are result and case-folded texts.
#include "vm/vba_values.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "formula/convert.h"
#include "types/ascii.h"
#include "types/failure.h"
#include "types/unicode.h"

namespace vantrel {
namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The number of a value, or false when vba_value_to_f64 would fail.
bool try_to_f64(const Value& value, double& out) {
    switch (value.tag()) {
        case ValueTag::Integer: out = static_cast<double>(value.integer()); return true;
        case ValueTag::Float: out = value.number(); return true;
        case ValueTag::Boolean: out = value.boolean() ? -1.0 : 0.0; return true;
        case ValueTag::Date: out = value.date_serial(); return true;
        case ValueTag::Empty: out = 0.0; return true;
        case ValueTag::Str: {
            const std::optional<double> parsed = parse_vba_number_text(value.text());
            if (!parsed) return false;
            out = *parsed;
            return true;
        }
        default: return false;
    }
}

bool is_ascii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// Byte order of the two texts after full Unicode upper-casing; ASCII texts are compared in place.
std::strong_ordering compare_upper(std::string_view a, std::string_view b) {
    if (is_ascii(a) && is_ascii(b)) {
        const std::size_t n = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < n; ++i) {
            const auto x = static_cast<unsigned char>(ascii_upper(a[i]));
            const auto y = static_cast<unsigned char>(ascii_upper(b[i]));
            if (x != y) return x <=> y;
        }
        return a.size() <=> b.size();
    }
    const int order = to_upper(a).compare(to_upper(b));
    return order <=> 0;
}

bool is_number_kind(ValueTag tag) {
    return tag == ValueTag::Integer || tag == ValueTag::Float || tag == ValueTag::Boolean || tag == ValueTag::Date;
}

// A value as a comparison sees a number: the number kinds and Empty, and a text that reads as a number
// once the blanks around it are dropped ("5" = 5 holds). Other values are none.
bool comparison_number(const Value& value, double& out) {
    if (value.is(ValueTag::Str)) {
        const std::optional<double> parsed = parse_vba_number_text(trim_white_space(value.text()));
        if (!parsed) return false;
        out = *parsed;
        return true;
    }
    if (!is_number_kind(value.tag()) && !value.is_empty()) return false;
    return try_to_f64(value, out);
}

bool is_zero(const Value& value) {
    double x = 0;
    return try_to_f64(value, x) && x == 0.0;
}

// The text that stands for a value when ordering falls back to texts.
std::string ordering_text(const Value& value) {
    return value.is(ValueTag::Str) ? value.text() : debug_value(value);
}

// The characters Val reads: those of the text without its blanks, tabs and line feeds.
class ValScanner {
public:
    explicit ValScanner(std::string_view text) {
        kept_.reserve(text.size());
        for (const char c : text) {
            if (c != ' ' && c != '\t' && c != '\n') kept_.push_back(c);
        }
    }

    double read() const {
        if (kept_.size() >= 2 && kept_[0] == '&') {
            const char radix = ascii_lower(kept_[1]);
            if (radix == 'h') return read_radix(16);
            if (radix == 'o') return read_radix(8);
        }
        return read_decimal();
    }

private:
    std::string kept_;

    bool is_digit(std::size_t k) const { return k < kept_.size() && kept_[k] >= '0' && kept_[k] <= '9'; }

    // Sign, digits, an optional point with digits after it, then an exponent marked by E or D (Val reads
    // both) with an optional sign; a marker without digits after it ends the number before the marker.
    double read_decimal() const {
        std::string number;
        std::size_t i = 0;
        if (i < kept_.size() && (kept_[i] == '+' || kept_[i] == '-')) number += kept_[i++];
        const std::size_t first_digit = i;
        while (is_digit(i)) number += kept_[i++];
        if (i < kept_.size() && kept_[i] == '.' && is_digit(i + 1)) {
            number += kept_[i++];
            while (is_digit(i)) number += kept_[i++];
        }
        if (i == first_digit) return 0.0;
        if (i < kept_.size() && (ascii_lower(kept_[i]) == 'e' || ascii_lower(kept_[i]) == 'd')) {
            std::size_t k = i + 1;
            const bool signed_exponent = k < kept_.size() && (kept_[k] == '+' || kept_[k] == '-');
            if (signed_exponent) ++k;
            if (is_digit(k)) {
                number += 'e';
                if (signed_exponent) number += kept_[k - 1];
                while (is_digit(k)) number += kept_[k++];
            }
        }
        const double x = parse_number_text(number).value_or(0.0);
        // VBA's Double has no infinity: a number past the largest one overflows.
        if (!std::isfinite(x)) fail("Overflow");
        return x;
    }

    // &H and &O numbers are Integer literals up to FFFF (so &HFFFF is -1) and Long ones up to FFFFFFFF,
    // as in VBA source; a trailing "&" makes a Long of any of them (&HFFFF& is 65535).
    double read_radix(unsigned base) const {
        std::uint64_t value = 0;
        std::size_t i = 2;
        for (; i < kept_.size(); ++i) {
            const char c = ascii_lower(kept_[i]);
            unsigned digit = base;
            if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
            if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
            if (digit >= base) break;
            value = value * base + digit;
            if (value > 0xFFFFFFFFu) fail("Overflow");
        }
        const bool long_suffix = i < kept_.size() && kept_[i] == '&';
        if (value <= 0xFFFF && !long_suffix) return static_cast<double>(static_cast<std::int16_t>(value));
        return static_cast<double>(static_cast<std::int32_t>(value));
    }
};

// "1,234.5" and "-1,234": a number whose whole part groups its digits with commas, each between two
// digits, read without them; nothing for any other text.
std::optional<double> grouped_number_text(std::string_view text) {
    const std::size_t start = text.starts_with('-') || text.starts_with('+') ? 1 : 0;
    const std::size_t whole_end = std::min(text.find_first_of(".eE", start), text.size());
    std::string digits(text.substr(0, start));
    for (std::size_t i = start; i < whole_end; ++i) {
        const bool between_digits =
            i > start && i + 1 < whole_end && is_ascii_digit(text[i - 1]) && is_ascii_digit(text[i + 1]);
        if (text[i] != ',') {
            digits += text[i];
        } else if (!between_digits) {
            return std::nullopt;
        }
    }
    if (text.find(',', whole_end) != std::string_view::npos) return std::nullopt;
    digits.append(text.substr(whole_end));
    return parse_number_text(digits);
}

}  // namespace

std::optional<double> parse_vba_number_text(std::string_view text) {
    std::optional<double> parsed = parse_number_text(text);
    // VBA reads the United States thousands separator in every conversion (Val alone stops at it).
    if (!parsed && text.find(',') != std::string_view::npos) parsed = grouped_number_text(text);
    if (!parsed || !std::isfinite(*parsed)) return std::nullopt;
    return parsed;
}

double vba_value_to_f64(const Value& value) {
    double x = 0;
    if (try_to_f64(value, x)) return x;
    switch (value.tag()) {
        case ValueTag::Str: fail("Cannot convert '{}' to number", value.text());
        case ValueTag::Error: fail("Type mismatch");  // an Error value is no number to VBA
        case ValueTag::Null: fail("Invalid use of Null");
        case ValueTag::Record: fail("Cannot convert record to number");
        default: fail("Type mismatch");  // an array, a range's several cells among them, is no number either
    }
}

std::optional<double> vba_value_number(const Value& value) {
    double x = 0;
    if (!try_to_f64(value, x)) return std::nullopt;
    return x;
}

bool vba_is_truthy(const Value& value) {
    // VBA's truth of a value is the formula engine's: zero, empty text, errors, Empty and Null are false.
    // An array has none: VBA refuses it as a condition.
    if (value.is(ValueTag::Array) || value.is(ValueTag::VbaArray) || value.is(ValueTag::Error)) fail("Type mismatch");
    return formula_value_truthy(value);
}

std::int64_t vba_round_half_even(double x) {
    if (std::isnan(x)) return 0;
    double r = std::round(x);  // halves away from zero; pulled back to the even neighbour below
    if (std::fabs(x - std::trunc(x)) == 0.5 && std::trunc(r * 0.5) * 2.0 != r) r -= std::copysign(1.0, x);
    // 2^63 is exact as a double; every double below it converts without overflow.
    if (r >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (r < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

std::int64_t vba_truncate(double x) {
    if (std::isnan(x)) return 0;
    const double whole = std::trunc(x);
    if (whole >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (whole < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(whole);
}

std::int64_t vba_round_to_integer(const Value& value) {
    if (value.is(ValueTag::Boolean)) return value.boolean() ? -1 : 0;
    return vba_round_half_even(vba_value_to_f64(value));
}

double vba_val(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t next = i;
        if (!is_white_space(next_code_point(text, next))) break;
        i = next;
    }
    // Val drops blanks, tabs and line feeds wherever they stand ("1 2" reads as 12), so the reader works
    // on the characters left between them.
    const ValScanner scan{text.substr(i)};
    return scan.read();
}

bool vba_values_equal(const Value& a, const Value& b, bool text_compare) {
    const ValueTag ta = a.tag();
    const ValueTag tb = b.tag();
    if (ta == ValueTag::Str && tb == ValueTag::Str) {
        return text_compare ? compare_upper(a.text(), b.text()) == 0 : a.text() == b.text();
    }
    if (ta == ValueTag::Error || tb == ValueTag::Error) fail("Type mismatch");
    if (ta == ValueTag::Empty || tb == ValueTag::Empty) {
        const Value& other = ta == ValueTag::Empty ? b : a;
        if (other.is(ValueTag::Str)) return other.text().empty();
        return (other.is_empty() || is_number_kind(other.tag())) && is_zero(other);
    }
    if (ta == ValueTag::Integer && tb == ValueTag::Integer) return a.integer() == b.integer();
    double x = 0;
    double y = 0;
    return comparison_number(a, x) && comparison_number(b, y) && x == y;
}

std::strong_ordering vba_compare_values(const Value& a, const Value& b, bool text_compare) {
    const ValueTag ta = a.tag();
    const ValueTag tb = b.tag();
    if (ta == ValueTag::Error || tb == ValueTag::Error) fail("Type mismatch");
    if ((ta == ValueTag::Str || ta == ValueTag::Empty) && (tb == ValueTag::Str || tb == ValueTag::Empty) &&
        ta != tb) {
        // Empty against a text counts as the empty text.
        return ta == ValueTag::Empty ? (b.text().empty() ? std::strong_ordering::equal : std::strong_ordering::less)
                                     : (a.text().empty() ? std::strong_ordering::equal : std::strong_ordering::greater);
    }
    if (ta == ValueTag::Str && tb == ValueTag::Str) {
        if (text_compare) return compare_upper(a.text(), b.text());
        return a.text().compare(b.text()) <=> 0;
    }
    double x = 0;
    double y = 0;
    const bool x_number = comparison_number(a, x);
    const bool y_number = comparison_number(b, y);
    if (x_number && y_number) {
        if (std::isnan(x) || std::isnan(y)) fail("Cannot compare NaN values");
        if (x < y) return std::strong_ordering::less;
        if (x > y) return std::strong_ordering::greater;
        return std::strong_ordering::equal;
    }
    // A number is less than a text that reads as no number.
    if (ta == ValueTag::Str && y_number) return std::strong_ordering::greater;
    if (tb == ValueTag::Str && x_number) return std::strong_ordering::less;
    return compare_upper(ordering_text(a), ordering_text(b));
}

}  // namespace vantrel
