// Decimal text of numbers: shortest round-trip float digits laid out positionally or in the debug form.
// std::to_chars supplies the digits; this file only lays them out.
#include "types/number_text.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace vantrel {
namespace {

// The shortest digits d1..dn of |x| (x finite, non-zero) and e such that |x| = 0.d1..dn × 10^e.
struct Digits {
    char buf[32];
    int count = 0;
    int exponent = 0;
};

// Scientific to_chars yields the shortest digits that round-trip, as "d.ddde+XX"; the point is
// dropped and the exponent raised by one for the 0.d1..dn form, so 1234.5 gives "1.2345e+03",
// digits 12345 and exponent 4.
Digits shortest_digits(double magnitude) {
    char sci[40];
    auto res = std::to_chars(sci, sci + sizeof sci, magnitude, std::chars_format::scientific);
    std::string_view text(sci, static_cast<std::size_t>(res.ptr - sci));  // "d.ddde+XX"
    Digits d;
    std::size_t i = 0;
    for (; i < text.size() && text[i] != 'e'; ++i) {
        if (text[i] != '.') d.buf[d.count++] = text[i];
    }
    int exp10 = 0;
    // from_chars does not take a leading '+', so it is skipped; a '-' is read as the sign.
    std::from_chars(text.data() + i + 1 + (text[i + 1] == '+' ? 1 : 0), text.data() + text.size(), exp10);
    d.exponent = exp10 + 1;
    return d;
}

bool append_special(std::string& out, double x) {
    if (std::isnan(x)) {
        out += "NaN";
        return true;
    }
    if (std::isinf(x)) {
        out += x < 0 ? "-inf" : "inf";
        return true;
    }
    return false;
}

}  // namespace

void append_float_text(std::string& out, double x) {
    if (append_special(out, x)) return;
    // The sign is written before the zero test so that -0.0 comes out as "-0".
    if (std::signbit(x)) out += '-';
    if (x == 0) {
        out += '0';
        return;
    }
    const Digits d = shortest_digits(std::fabs(x));
    const std::string_view digits(d.buf, static_cast<std::size_t>(d.count));
    // The value is under 1: 0.001 gives digits "1" and exponent -2, written "0." then two zeros
    // then "1".
    if (d.exponent <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-d.exponent), '0');
        out += digits;
    } else if (d.exponent < d.count) {
        out += digits.substr(0, static_cast<std::size_t>(d.exponent));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(d.exponent));
    } else {
        // 1.5e20 has digits "15" and exponent 21, so 19 zeros follow.
        out += digits;
        out.append(static_cast<std::size_t>(d.exponent - d.count), '0');
    }
}

std::string float_text(double x) {
    std::string out;
    append_float_text(out, x);
    return out;
}

std::string float_debug_text(double x) {
    std::string out;
    if (append_special(out, x)) return out;
    const double magnitude = std::fabs(x);
    // Inside this range the positional form is kept, with ".0" added so that a whole number still
    // reads as a float (-0.0 gives "-0.0").
    if (x == 0 || (magnitude >= 1e-4 && magnitude < 1e16)) {
        append_float_text(out, x);
        if (out.find('.') == std::string::npos) out += ".0";
        return out;
    }
    if (std::signbit(x)) out += '-';
    const Digits d = shortest_digits(magnitude);
    out += d.buf[0];
    if (d.count > 1) {
        out += '.';
        out.append(d.buf + 1, static_cast<std::size_t>(d.count - 1));
    }
    out += 'e';
    // The exponent goes back to d.ddd form: 1e20 gives "1e20".
    out += std::to_string(d.exponent - 1);
    return out;
}

std::string i64_to_decimal_string(std::int64_t n) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, n);
    return std::string(buf, res.ptr);
}

}  // namespace vantrel
