// Format patterns of TEXT and VBA's Format: the pattern is cut into sections and tokens, the number is
// rounded on its decimal digits (never on its binary value) and laid into the tokens. Nothing is guessed.
#include "formula/number_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "types/ascii.h"
#include "types/calendar.h"
#include "types/failure.h"
#include "types/number_text.h"

namespace vantrel {
namespace {

enum class Tok : std::uint8_t {
    Literal, Digit, Point, Comma, Percent, Exponent, General, Year, DayOfYear, Month, Day, Hour, Minute, Second,
    SecondFraction, AmPm
};

struct Token {
    Tok kind;
    std::string text;  // a literal's text; a placeholder's character; the exponent's letter and sign; AM and PM;
                       // "@" for the text placeholder (a General token)
    std::size_t count = 0;  // letters of a date or time code; digits of a fraction of a second; the fewest
                            // digits of an exponent
    bool elapsed = false;   // [h], [m], [s]: the whole time counted in that unit, days and all
};

struct Section {
    std::vector<Token> tokens;
    bool is_date = false;
};

struct Pattern {
    std::string_view text;
    std::string_view who;
    bool vba_codes = false;

    [[noreturn]] void unsupported() const { fail("{}: unsupported format '{}'", who, text); }
};

bool starts_with_word(std::string_view text, std::size_t at, std::string_view word) {
    if (text.size() - at < word.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k) {
        if (ascii_lower(text[at + k]) != word[k]) return false;
    }
    return true;
}

// The bytes of the character at `at` (a whole UTF-8 sequence).
std::size_t char_length(std::string_view text, std::size_t at) {
    std::size_t end = at + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    return end - at;
}

// Characters shown as they stand without quotes, in number and date sections alike.
bool is_bare_literal(char c) {
    return static_cast<unsigned char>(c) >= 0x80 || std::string_view("$-+():!^&'~{}<>= ").find(c) != std::string_view::npos;
}

// Sections split at ";" outside quotes, escapes and brackets.
std::vector<std::string_view> split_sections(const Pattern& pattern) {
    std::vector<std::string_view> sections;
    const std::string_view text = pattern.text;
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') {
            i = text.find('"', i + 1);
            if (i == std::string_view::npos) pattern.unsupported();
        } else if (text[i] == '\\' || text[i] == '_') {
            ++i;
        } else if (text[i] == '[') {
            i = text.find(']', i);
            if (i == std::string_view::npos) pattern.unsupported();
        } else if (text[i] == ';') {
            sections.push_back(text.substr(from, i - from));
            from = i + 1;
        }
    }
    sections.push_back(text.substr(from));
    if (sections.size() > 4) pattern.unsupported();
    return sections;
}

// VBA's Format also has "n" for minutes, where "m" would read as the month.
bool is_date_letter(char c, bool vba_codes) {
    return std::string_view(vba_codes ? "ymdhsn" : "ymdhs").find(ascii_lower(c)) != std::string_view::npos;
}

// [h], [mm], [sss] and the like: one of h, m or s repeated, any letter case.
bool is_elapsed_code(std::string_view body) {
    if (body.empty() || std::string_view("hms").find(ascii_lower(body[0])) == std::string_view::npos) return false;
    for (const char c : body) {
        if (ascii_lower(c) != ascii_lower(body[0])) return false;
    }
    return true;
}

// The date and time codes of a section, outside quotes, escapes and brackets; `vba_codes` reads "n" as
// minutes, as VBA's Format does.
struct DateCodes {
    bool year_or_day = false;
    bool month_or_minute = false;
    bool time = false;  // hours, seconds, AM/PM or elapsed counts
    bool any() const { return year_or_day || month_or_minute || time; }
};

DateCodes date_codes(std::string_view text, bool vba_codes = false) {
    DateCodes codes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = ascii_lower(text[i]);
        if (c == '"') {
            const std::size_t close = text.find('"', i + 1);
            i = close == std::string_view::npos ? text.size() : close;
        } else if (c == '\\' || c == '_' || c == '*') {
            ++i;
        } else if (c == '[') {
            const std::size_t close = text.find(']', i);
            if (close != std::string_view::npos && is_elapsed_code(text.substr(i + 1, close - i - 1))) codes.time = true;
            i = close == std::string_view::npos ? text.size() : close;
        } else if (starts_with_word(text, i, "general")) {
            i += 6;
        } else if (starts_with_word(text, i, "am/pm") || starts_with_word(text, i, "a/p") || c == 'h' || c == 's' ||
                   (vba_codes && c == 'n')) {
            codes.time = true;
        } else if (c == 'y' || c == 'd') {
            codes.year_or_day = true;
        } else if (c == 'm') {
            codes.month_or_minute = true;
        }
    }
    return codes;
}

// A date or time section holds a date letter or AM/PM outside quotes, escapes and brackets.
bool is_date_section(std::string_view text, bool vba_codes) { return date_codes(text, vba_codes).any(); }

// "[Red]" and the other colours are dropped; "[$€-407]" shows its currency text; "[h]", "[mm]", "[s]" are
// elapsed time; anything else (conditions, locales) is not understood.
void read_bracket(const Pattern& pattern, std::string_view body, std::vector<Token>& tokens) {
    static constexpr std::string_view kColours[] = {"black", "blue", "cyan", "green", "magenta", "red", "white", "yellow"};
    if (!body.empty() && body[0] == '$') {
        const std::string_view currency = body.substr(1, body.find('-') == std::string_view::npos ? std::string_view::npos : body.find('-') - 1);
        tokens.push_back({Tok::Literal, std::string(currency)});
        return;
    }
    for (const std::string_view colour : kColours) {
        if (body.size() == colour.size() && starts_with_word(body, 0, colour)) return;
    }
    if (starts_with_word(body, 0, "color")) return;
    if (is_elapsed_code(body)) {
        const char letter = ascii_lower(body[0]);
        const Tok kind = letter == 'h' ? Tok::Hour : letter == 'm' ? Tok::Minute : Tok::Second;
        tokens.push_back({kind, {}, body.size(), true});
        return;
    }
    pattern.unsupported();
}

Section read_section(const Pattern& pattern, std::string_view text) {
    Section section;
    section.is_date = is_date_section(text, pattern.vba_codes);
    std::vector<Token>& tokens = section.tokens;
    bool point_seen = false;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '"') {
            const std::size_t close = text.find('"', i + 1);
            if (close == std::string_view::npos) pattern.unsupported();
            tokens.push_back({Tok::Literal, std::string(text.substr(i + 1, close - i - 1))});
            i = close + 1;
        } else if (c == '\\' || c == '_') {
            if (i + 1 >= text.size()) pattern.unsupported();
            const std::size_t length = char_length(text, i + 1);
            // "_x" leaves the room of x: one space.
            tokens.push_back({Tok::Literal, c == '_' ? std::string(" ") : std::string(text.substr(i + 1, length))});
            i += 1 + length;
        } else if (c == '[') {
            const std::size_t close = text.find(']', i);
            if (close == std::string_view::npos) pattern.unsupported();
            read_bracket(pattern, text.substr(i + 1, close - i - 1), tokens);
            i = close + 1;
        } else if (starts_with_word(text, i, "general")) {
            if (section.is_date) pattern.unsupported();
            tokens.push_back({Tok::General, {}});
            i += 7;
        } else if (section.is_date && starts_with_word(text, i, "am/pm")) {
            tokens.push_back({Tok::AmPm, std::string{text[i], text[i + 1], text[i + 3], text[i + 4]}});
            i += 5;
        } else if (section.is_date && starts_with_word(text, i, "a/p")) {
            tokens.push_back({Tok::AmPm, std::string{text[i], text[i + 2]}});
            i += 3;
        } else if (section.is_date && is_date_letter(c, pattern.vba_codes)) {
            std::size_t end = i;
            while (end < text.size() && ascii_lower(text[end]) == ascii_lower(c)) ++end;
            const char letter = ascii_lower(c);
            Tok kind = letter == 'y'   ? Tok::Year
                       : letter == 'm' ? Tok::Month
                       : letter == 'd' ? Tok::Day
                       : letter == 'h' ? Tok::Hour
                       : letter == 'n' ? Tok::Minute
                                       : Tok::Second;
            const std::size_t count = end - i;
            if (pattern.vba_codes) {
                // VBA's own date codes: "y" is the day of the year; "yyy", five or more y, d or m (the
                // system's short and long dates among them) mean nothing the worksheet codes do.
                if (kind == Tok::Year && count == 1) kind = Tok::DayOfYear;
                const bool long_run = count > 4 && (kind == Tok::Year || kind == Tok::Day || kind == Tok::Month);
                if ((kind == Tok::Year && count == 3) || long_run || (kind == Tok::Minute && count > 2)) {
                    pattern.unsupported();
                }
            }
            tokens.push_back({kind, {}, count});
            i = end;
        } else if (section.is_date && c == '.' && i + 1 < text.size() && text[i + 1] == '0') {
            // ".0" to ".000": tenths, hundredths and thousandths of a second.
            std::size_t end = i + 1;
            while (end < text.size() && text[end] == '0') ++end;
            if (end - i - 1 > 3) pattern.unsupported();
            tokens.push_back({Tok::SecondFraction, {}, end - i - 1});
            i = end;
        } else if (section.is_date && (c == '.' || c == ',' || c == '/' || is_bare_literal(c))) {
            tokens.push_back({Tok::Literal, std::string(text.substr(i, char_length(text, i)))});
            i += char_length(text, i);
        } else if (section.is_date) {
            pattern.unsupported();  // fractions of seconds, stray letters
        } else if (c == '0' || c == '#' || c == '?') {
            tokens.push_back({Tok::Digit, std::string(1, c)});
            ++i;
        } else if (c == '.' && !point_seen) {
            point_seen = true;
            tokens.push_back({Tok::Point, {}});
            ++i;
        } else if (c == ',') {
            // A comma groups or scales only after a placeholder, a point or such a comma; after anything
            // else it is written as it stands ("0 ,00" gives "1 ,23").
            const bool placed = !tokens.empty() && (tokens.back().kind == Tok::Digit || tokens.back().kind == Tok::Point ||
                                                    tokens.back().kind == Tok::Comma);
            tokens.push_back(placed ? Token{Tok::Comma, {}} : Token{Tok::Literal, ","});
            ++i;
        } else if (c == '%') {
            tokens.push_back({Tok::Percent, {}});
            ++i;
        } else if (c == '@') {
            tokens.push_back({Tok::General, "@"});
            ++i;
        } else if ((c == 'E' || c == 'e') && i + 1 < text.size() && (text[i + 1] == '+' || text[i + 1] == '-')) {
            // "0" digits of the exponent are always written, "#" ones only when needed: E+00 gives 1E+07,
            // E+## gives 1E+7.
            std::size_t end = i + 2;
            std::size_t zeros = 0;
            for (; end < text.size() && (text[end] == '0' || text[end] == '#'); ++end) {
                if (text[end] == '0') ++zeros;
            }
            if (end == i + 2) pattern.unsupported();
            tokens.push_back({Tok::Exponent, std::string{c, text[i + 1]}, std::max<std::size_t>(zeros, 1)});
            i = end;
        } else if (c != '/' && is_bare_literal(c)) {
            tokens.push_back({Tok::Literal, std::string(text.substr(i, char_length(text, i)))});
            i += char_length(text, i);
        } else {
            pattern.unsupported();  // fractions, fills, text placeholders, stray letters and digits
        }
    }
    return section;
}

// |value| = digits × 10^exponent, digits without leading zeros; no digits for 0.
struct Decimal {
    std::string digits;
    std::int64_t exponent = 0;
};

Decimal decimal_of(const FormatNumber& number) {
    Decimal d;
    if (number.exact) {
        const std::int64_t n = *number.exact;
        const std::uint64_t magnitude = n < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
        if (magnitude != 0) d.digits = std::to_string(magnitude);
    } else if (number.value != 0) {
        // d.dddddddddddddde±x: the 15 significant digits a cell keeps.
        char text[32];
        const auto written = std::to_chars(text, text + sizeof text, std::fabs(number.value), std::chars_format::scientific, 14);
        int exponent = 0;
        for (const char* c = text; c != written.ptr; ++c) {
            if (*c == 'e') {
                std::from_chars(c + 1 + (c[1] == '+' ? 1 : 0), written.ptr, exponent);
                break;
            }
            if (*c != '.') d.digits += *c;
        }
        d.exponent = exponent - 14;
    }
    while (!d.digits.empty() && d.digits.back() == '0') {
        d.digits.pop_back();
        ++d.exponent;
    }
    return d;
}

// Rounded to `places` decimals, half away from zero.
void round_decimal(Decimal& d, std::int64_t places) {
    if (d.digits.empty() || d.exponent >= -places) return;
    const std::int64_t drop = -places - d.exponent;
    const auto length = static_cast<std::int64_t>(d.digits.size());
    if (drop > length) {
        d = Decimal{};
        return;
    }
    const bool bump = d.digits[static_cast<std::size_t>(length - drop)] >= '5';
    d.digits.resize(static_cast<std::size_t>(length - drop));
    d.exponent += drop;
    if (bump) {
        std::size_t i = d.digits.size();
        while (i > 0 && d.digits[i - 1] == '9') d.digits[--i] = '0';
        if (i == 0) {
            d.digits.insert(d.digits.begin(), '1');
        } else {
            ++d.digits[i - 1];
        }
    }
    while (!d.digits.empty() && d.digits.back() == '0') {
        d.digits.pop_back();
        ++d.exponent;
    }
    if (d.digits.empty()) d.exponent = 0;
}

// The whole part's digits (empty for 0) and exactly `places` decimals of an already rounded number.
void split_decimal(const Decimal& d, std::size_t places, std::string& whole, std::string& fraction) {
    whole.clear();
    fraction.assign(places, '0');
    if (d.digits.empty()) return;
    std::string units = d.digits;
    units.append(static_cast<std::size_t>(d.exponent + static_cast<std::int64_t>(places)), '0');
    if (units.size() > places) {
        whole = units.substr(0, units.size() - places);
        fraction = units.substr(units.size() - places);
    } else {
        fraction.replace(places - units.size(), units.size(), units);
    }
}

std::string general_text(const Decimal& d) {
    std::string whole;
    std::string fraction;
    const std::size_t places = d.exponent < 0 ? static_cast<std::size_t>(-d.exponent) : 0;
    split_decimal(d, places, whole, fraction);
    if (whole.empty()) whole = "0";
    return fraction.empty() ? whole : whole + "." + fraction;
}

std::string render_number(const Pattern& pattern, const std::vector<Token>& tokens, Decimal value, std::size_t max_places) {
    const std::size_t end = tokens.size();
    std::size_t point = end;
    std::size_t exponent_at = end;
    for (std::size_t i = 0; i < end; ++i) {
        if (tokens[i].kind == Tok::Point && point == end) point = i;
        if (tokens[i].kind == Tok::Exponent) exponent_at = i;
    }
    const std::size_t whole_end = std::min(point, exponent_at);
    // A comma with a placeholder after it in the whole part groups; one without scales by a thousand.
    bool grouping = false;
    std::int64_t shift = 0;
    std::size_t whole_slots = 0;
    std::size_t places = 0;
    bool general = false;
    for (std::size_t i = 0; i < end; ++i) {
        const Token& t = tokens[i];
        if (t.kind == Tok::Percent) shift += 2;
        if (t.kind == Tok::General) general = true;
        if (t.kind == Tok::Digit) (i < whole_end ? whole_slots : places) += 1;
        if (t.kind == Tok::Comma && i < exponent_at) {
            bool in_whole = false;
            bool anywhere = false;
            for (std::size_t k = i + 1; k < exponent_at; ++k) {
                if (tokens[k].kind != Tok::Digit) continue;
                anywhere = true;
                in_whole = in_whole || k < whole_end;
            }
            if (i < whole_end && in_whole) {
                grouping = true;
            } else if (!anywhere) {
                shift -= 3;
            }
        }
    }
    places = std::min(places, max_places);
    if (general && (whole_slots > 0 || places > 0 || point != end || exponent_at != end)) pattern.unsupported();
    if (!value.digits.empty()) value.exponent += shift;
    const std::string general_digits = general ? general_text(value) : std::string();

    // Scientific: the whole part holds as many digits as it has placeholders, the rest goes to the exponent.
    std::int64_t power = 0;
    if (exponent_at != end) {
        if (whole_slots == 0) pattern.unsupported();
        for (std::size_t i = 0; i < whole_end; ++i) {
            if (tokens[i].kind == Tok::Digit && tokens[i].text != "0" && whole_slots > 1) pattern.unsupported();
        }
        Decimal mantissa = value;
        if (!value.digits.empty()) {
            const std::int64_t lead = static_cast<std::int64_t>(value.digits.size()) - 1 + value.exponent;
            power = lead - static_cast<std::int64_t>(whole_slots - 1);
            mantissa.exponent -= power;
            round_decimal(mantissa, static_cast<std::int64_t>(places));
            // 9.99 to one decimal is 10.0: one more power of ten.
            if (static_cast<std::int64_t>(mantissa.digits.size()) + mantissa.exponent > static_cast<std::int64_t>(whole_slots)) {
                ++power;
                mantissa = value;
                mantissa.exponent -= power;
                round_decimal(mantissa, static_cast<std::int64_t>(places));
            }
        }
        value = mantissa;
    } else {
        round_decimal(value, static_cast<std::int64_t>(places));
    }
    std::string whole;
    std::string fraction;
    split_decimal(value, places, whole, fraction);
    const std::size_t last_significant = fraction.find_last_not_of('0');

    std::string out;
    const std::size_t length = whole.size();
    auto put_whole = [&](char c, std::size_t position) {
        out += c;
        if (grouping && position > 0 && position % 3 == 0) out += ',';
    };
    auto put_all_whole = [&] {
        for (std::size_t q = 0; q < length; ++q) put_whole(whole[q], length - 1 - q);
    };
    std::size_t slot = 0;
    std::size_t place = 0;
    for (std::size_t i = 0; i < end; ++i) {
        const Token& t = tokens[i];
        switch (t.kind) {
            case Tok::Literal: out += t.text; break;
            case Tok::Percent: out += '%'; break;
            case Tok::General: out += general_digits; break;
            case Tok::Point:
                if (whole_slots == 0) put_all_whole();
                out += '.';
                break;
            case Tok::Digit:
                if (i < whole_end) {
                    const std::size_t position = whole_slots - 1 - slot;
                    if (slot == 0 && length > whole_slots) {
                        for (std::size_t q = 0; q + whole_slots < length; ++q) put_whole(whole[q], length - 1 - q);
                    }
                    if (position < length) {
                        put_whole(whole[length - 1 - position], position);
                    } else if (t.text == "0") {
                        put_whole('0', position);
                    } else if (t.text == "?") {
                        out += ' ';
                    }
                    ++slot;
                } else {
                    if (place >= places) break;
                    const bool significant = last_significant != std::string::npos && place <= last_significant;
                    if (significant || t.text == "0") {
                        out += fraction[place];
                    } else if (t.text == "?") {
                        out += ' ';
                    }
                    ++place;
                }
                break;
            case Tok::Exponent: {
                out += t.text[0];
                if (power < 0) {
                    out += '-';
                } else if (t.text[1] == '+') {
                    out += '+';
                }
                out += fmt::format("{:0{}}", power < 0 ? -power : power, t.count);
                break;
            }
            default: break;
        }
    }
    return out;
}

constexpr std::string_view kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
constexpr std::string_view kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Elapsed counts of this many days and more would leave 64 bits of milliseconds.
constexpr double kElapsedDayLimit = 1e12;

// A section of elapsed counts alone ([h], [mm]:[ss].00) needs no calendar: it lays out any number of days.
bool elapsed_only(const std::vector<Token>& tokens) {
    return std::all_of(tokens.begin(), tokens.end(), [](const Token& t) {
        return t.elapsed || t.kind == Tok::Literal || t.kind == Tok::SecondFraction;
    });
}

// A serial outside the calendar (negative, or past 9999-12-31) has no text, as the sheet shows none, unless
// the section counts elapsed time alone.
std::optional<std::string> render_date(const std::vector<Token>& tokens, double serial_value) {
    const bool calendar = !elapsed_only(tokens);
    const double limit = calendar ? static_cast<double>(kLastSheetDateSerial + 1) : kElapsedDayLimit;
    if (!(serial_value >= 0) || serial_value >= limit) return std::nullopt;
    // To the nearest second, or to the finest fraction of one the section shows; a time that rounds up
    // to midnight moves to the next day.
    std::size_t places = 0;
    for (const Token& t : tokens) places = t.kind == Tok::SecondFraction ? std::max(places, t.count) : places;
    const std::int64_t scale = places == 0 ? 1 : places == 1 ? 10 : places == 2 ? 100 : 1000;
    const double whole_days = std::floor(serial_value);
    std::int64_t serial = static_cast<std::int64_t>(whole_days);
    const double day_fraction = serial_value - whole_days;
    auto ticks = static_cast<std::int64_t>(std::llround(day_fraction * 86400.0 * static_cast<double>(scale)));
    if (ticks >= 86400 * scale) {
        ++serial;
        ticks -= 86400 * scale;
    }
    const std::int64_t of_day = ticks / scale;
    const std::int64_t elapsed_seconds = serial * 86400 + of_day;
    // Serial 60 is the 29 February 1900 that the 1900 date system counts.
    const YearMonthDay date = calendar ? serial_to_ymd(serial) : YearMonthDay{1900, 1, 0};
    const std::int64_t hour = of_day / 3600;
    bool twelve_hours = false;
    for (const Token& t : tokens) twelve_hours = twelve_hours || t.kind == Tok::AmPm;
    std::string out;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        const auto number = [&](std::int64_t n) {
            // An elapsed count is written with at least as many digits as its code has letters.
            const std::size_t width = t.elapsed ? t.count : t.count >= 2 ? 2 : 1;
            out += fmt::format("{:0{}}", n, width);
        };
        switch (t.kind) {
            case Tok::Literal: out += t.text; break;
            case Tok::Year:
                out += t.count <= 2 ? fmt::format("{:02}", date.year % 100) : fmt::format("{:04}", date.year);
                break;
            case Tok::DayOfYear:
                out += fmt::format("{}", serial - date_to_serial_checked(date.year, 1, 1).value_or(serial) + 1);
                break;
            case Tok::Month: {
                // m and mm mean minutes right after an hour or right before seconds.
                bool minutes = false;
                if (t.count <= 2) {
                    for (std::size_t k = i; k-- > 0;) {
                        if (tokens[k].kind == Tok::Literal) continue;
                        minutes = tokens[k].kind == Tok::Hour;
                        break;
                    }
                    for (std::size_t k = i + 1; !minutes && k < tokens.size(); ++k) {
                        if (tokens[k].kind == Tok::Literal) continue;
                        minutes = tokens[k].kind == Tok::Second;
                        break;
                    }
                }
                const std::string_view name = kMonths[date.month - 1];
                if (minutes) {
                    number(of_day / 60 % 60);
                } else if (t.count <= 2) {
                    number(date.month);
                } else {
                    // mmmmm is the initial; four letters or six and more the whole name.
                    out += t.count == 3 ? name.substr(0, 3) : t.count == 5 ? name.substr(0, 1) : name;
                }
                break;
            }
            case Tok::Day: {
                const std::string_view name = kWeekdays[weekday_index(serial)];
                if (t.count <= 2) {
                    number(date.day);
                } else {
                    out += t.count == 3 ? name.substr(0, 3) : name;
                }
                break;
            }
            case Tok::Hour:
                if (t.elapsed) {
                    number(elapsed_seconds / 3600);
                } else {
                    number(twelve_hours ? (hour % 12 == 0 ? 12 : hour % 12) : hour);
                }
                break;
            case Tok::Minute: number(t.elapsed ? elapsed_seconds / 60 : of_day / 60 % 60); break;
            case Tok::Second: number(t.elapsed ? elapsed_seconds : of_day % 60); break;
            case Tok::SecondFraction:
                out += '.';
                out += fmt::format("{:0{}}", ticks % scale, places).substr(0, t.count);
                break;
            case Tok::AmPm: {
                const std::size_t half = t.text.size() / 2;
                out += hour < 12 ? t.text.substr(0, half) : t.text.substr(half);
                break;
            }
            default: break;
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> format_number_pattern(const FormatNumber& number, std::string_view text, std::string_view who,
                                                 std::size_t max_places, bool vba_codes) {
    const Pattern pattern{text, who, vba_codes};
    if (!number.exact && !std::isfinite(number.value)) return float_text(number.value);
    // A fourth section is for text, which never reaches here: it is not read.
    const std::vector<std::string_view> parts = split_sections(pattern);
    const std::size_t count = std::min<std::size_t>(parts.size(), 3);
    std::vector<Section> sections;
    for (std::size_t k = 0; k < count; ++k) sections.push_back(read_section(pattern, parts[k]));
    const bool negative = number.exact ? *number.exact < 0 : number.value < 0;
    const bool zero = number.exact ? *number.exact == 0 : number.value == 0;
    const Section* section = &sections[0];
    bool minus = false;
    if (negative && count >= 2) {
        section = &sections[1];  // written without its sign
    } else if (zero && count == 3) {
        section = &sections[2];
    } else {
        minus = negative;
    }
    if (section->is_date) {
        // A negative time has a sheet text only as elapsed counts alone ([h] of -1 is -24; [h]:mm has
        // none). VBA's Format is no sheet function: a negative number is a date there, and elapsed hours
        // keep their sign beside minutes too ([h]:mm of -1 is -24:00).
        const auto elapsed = [](const Token& t) { return t.elapsed; };
        const bool signed_count = pattern.vba_codes ? std::ranges::any_of(section->tokens, elapsed)
                                                    : elapsed_only(section->tokens);
        if (minus && !signed_count) return std::nullopt;
        const double magnitude = number.exact ? static_cast<double>(*number.exact) : number.value;
        std::optional<std::string> text = render_date(section->tokens, std::fabs(magnitude));
        if (text && minus) text->insert(0, "-");
        return text;
    }
    std::string out = render_number(pattern, section->tokens, decimal_of(number), max_places);
    return minus ? "-" + out : out;
}

NumberFormatShows number_format_shows(std::string_view pattern) {
    // The first section, up to a ";" outside quotes, escapes and brackets.
    std::size_t end = 0;
    while (end < pattern.size() && pattern[end] != ';') {
        const char c = pattern[end];
        if (c == '"' || c == '[') {
            const std::size_t close = pattern.find(c == '"' ? '"' : ']', end + 1);
            end = close == std::string_view::npos ? pattern.size() : close + 1;
        } else {
            end += c == '\\' || c == '_' || c == '*' ? 2 : 1;
        }
    }
    const DateCodes codes = date_codes(pattern.substr(0, end));
    // "m" beside no hour or second is the month (mmm yy); beside one, minutes (h:mm).
    return NumberFormatShows{codes.year_or_day || (codes.month_or_minute && !codes.time), codes.time};
}

bool format_pattern_well_formed(std::string_view text) {
    std::size_t sections = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') {
            i = text.find('"', i + 1);
        } else if (text[i] == '\\') {
            if (i + 1 == text.size()) return false;
            ++i;
        } else if (text[i] == '[') {
            i = text.find(']', i);
        } else if (text[i] == ';') {
            ++sections;
        }
        if (i == std::string_view::npos) return false;
    }
    return sections <= 4;
}

std::string format_text_pattern(std::string_view text, std::string_view pattern_text, std::string_view who) {
    const Pattern pattern{pattern_text, who};
    const std::vector<std::string_view> parts = split_sections(pattern);
    if (parts.size() != 1 && parts.size() != 4) return std::string(text);
    const Section section = read_section(pattern, parts.back());
    bool placeholder = false;
    for (const Token& t : section.tokens) placeholder = placeholder || (t.kind == Tok::General && t.text == "@");
    // A single section without "@" is for numbers only: the text shows as it is.
    if (parts.size() == 1 && !placeholder) return std::string(text);
    std::string out;
    for (const Token& t : section.tokens) {
        if (t.kind == Tok::Literal) {
            out += t.text;
        } else if (t.kind == Tok::General && t.text == "@") {
            out += text;
        } else {
            pattern.unsupported();
        }
    }
    return out;
}

}  // namespace vantrel
