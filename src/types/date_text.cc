// Text of day serials in the 1900 date system, and the reader of date and time texts.
// Reads the date through the shared calendar, so the cost is bounded for any serial and any text.
#include "types/date_text.h"

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>

#include "types/ascii.h"
#include "types/calendar.h"
#include "types/unicode.h"

namespace vantrel {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A whole number of digits only (an optional leading "+"), at most `high`.
std::optional<std::int64_t> whole_piece(std::string_view text, std::int64_t high) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        if (!is_digit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > high) return std::nullopt;
    }
    return value;
}

std::size_t digit_count(std::string_view text) { return text.size() - (text.starts_with('+') ? 1 : 0); }

// Month 1..12 of a name, whole or its first three letters (and "Sept"), in any letter case.
std::optional<std::int64_t> month_of_name(std::string_view name) {
    static constexpr std::array<std::string_view, 12> kNames = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",
                                                                  "MAY",     "JUNE",     "JULY",      "AUGUST",
                                                                  "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
    if (name.size() < 3) return std::nullopt;
    const std::string upper = ascii_uppered(name);
    for (std::size_t m = 0; m < kNames.size(); ++m) {
        if (upper == kNames[m] || upper == kNames[m].substr(0, 3) || (m == 8 && upper == "SEPT")) {
            return static_cast<std::int64_t>(m + 1);
        }
    }
    return std::nullopt;
}

// A year piece: four digits as they stand (1900 on), two as 1930 .. 2029.
std::optional<std::int64_t> year_piece(std::string_view text) {
    const std::optional<std::int64_t> year = whole_piece(text, 9999);
    if (!year) return std::nullopt;
    if (digit_count(text) <= 2) return *year + (*year < 30 ? 2000 : 1900);
    return year;
}

std::optional<std::int64_t> day_serial(std::optional<std::int64_t> year, std::optional<std::int64_t> month,
                                       std::optional<std::int64_t> day) {
    if (!year || !month || !day || *year < 1900 || *month < 1 || *month > 12 || *day < 1) return std::nullopt;
    // 1900-02-29 is the day the 1900 date system counts though it never was.
    const bool phantom = *year == 1900 && *month == 2 && *day == 29;
    if (*day > month_length(*year, static_cast<int>(*month)) && !phantom) return std::nullopt;
    return excel_date_serial(*year, *month, *day);
}

// A date's day serial and how it was written.
struct DatePart {
    std::int64_t day;
    DateTextForm form;
};

std::optional<DatePart> date_part(std::optional<std::int64_t> day, DateTextForm form) {
    if (!day) return std::nullopt;
    return DatePart{*day, form};
}

// Year first when the first piece has more than two digits, else month, day, year; a month and a day alone
// in year_of_none where one is given.
std::optional<DatePart> numeric_date(std::string_view text, std::optional<std::int64_t> year_of_none) {
    const char sep = text.find('/') != std::string_view::npos ? '/' : '-';
    std::array<std::string_view, 3> pieces;
    std::size_t count = 0;
    while (true) {
        const std::size_t at = text.find(sep);
        if (count == 2 || at == std::string_view::npos) {
            pieces[count++] = trim_white_space(text);
            break;
        }
        pieces[count++] = trim_white_space(text.substr(0, at));
        text.remove_prefix(at + 1);
    }
    if (count == 2 && year_of_none) {
        return date_part(day_serial(year_of_none, whole_piece(pieces[0], 12), whole_piece(pieces[1], 31)),
                         DateTextForm::DayMonth);
    }
    if (count != 3) return std::nullopt;
    const bool year_first = digit_count(pieces[0]) > 2;
    const std::string_view year_text = year_first ? pieces[0] : pieces[2];
    return date_part(day_serial(year_piece(year_text), whole_piece(year_first ? pieces[1] : pieces[0], 12),
                                whole_piece(year_first ? pieces[2] : pieces[1], 31)),
                     DateTextForm::Digits);
}

// A date with a month name: its other pieces are the day and the year (5-Jan-2024, January 5, 2024,
// 2024 Jan 5) or the year alone (Jan-2024, January 2024: the month's first day), or, given year_of_none,
// a day of the month alone (5-Jan, Jan-5; a number no day of the month is still a year: Feb-30 is 1930).
std::optional<DatePart> named_month_date(std::string_view text, std::optional<std::int64_t> year_of_none) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const bool cut = i == text.size() || text[i] == ' ' || text[i] == '-' || text[i] == '/' || text[i] == ',' ||
                         text[i] == '\t';
        if (!cut) continue;
        if (i > start) pieces.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    std::optional<std::int64_t> month;
    std::vector<std::string_view> numbers;
    for (const std::string_view piece : pieces) {
        if (is_letter(piece[0])) {
            if (month) return std::nullopt;
            month = month_of_name(piece);
            if (!month) return std::nullopt;
        } else {
            numbers.push_back(piece);
        }
    }
    if (!month) return std::nullopt;
    if (numbers.size() == 1) {
        if (digit_count(numbers[0]) <= 2 && whole_piece(numbers[0], 31)) {  // a day of no year
            if (!year_of_none) return std::nullopt;
            if (const auto day = day_serial(year_of_none, month, whole_piece(numbers[0], 31))) {
                return DatePart{*day, DateTextForm::DayMonth};
            }
        }
        return date_part(day_serial(year_piece(numbers[0]), month, 1), DateTextForm::MonthYear);
    }
    if (numbers.size() != 2) return std::nullopt;
    const bool year_first = digit_count(numbers[0]) > 2;
    return date_part(
        day_serial(year_piece(numbers[year_first ? 0 : 1]), month, whole_piece(numbers[year_first ? 1 : 0], 31)),
        DateTextForm::Named);
}

// Hours, minutes and optional seconds (with a fraction), or a bare hour when AM or PM follows; the time in
// seconds, whole days kept (25:00 is 1:00 of day 1). With carry, the last field may run past 59, up to 9999,
// into the unit before it, provided every field before it is in range (an hour under 24, minutes under 60):
// 23:99 is 24:39, while 24:99 and 23:60:99 read as nothing.
std::optional<double> time_of_day(std::string_view text, std::optional<bool> pm, bool carry) {
    // A point that ends the text stands for no fraction: 23:59. is 23:59.
    if (text.ends_with('.')) text.remove_suffix(1);
    std::array<std::string_view, 3> pieces;
    std::size_t count = 0;
    while (true) {
        const std::size_t at = text.find(':');
        if (at == std::string_view::npos) {
            pieces[count++] = trim_white_space(text);
            break;
        }
        if (count == 2) return std::nullopt;
        pieces[count++] = trim_white_space(text.substr(0, at));
        text.remove_prefix(at + 1);
    }
    if (count == 1 && !pm) return std::nullopt;
    // Two fields with a fraction of a second are minutes and seconds (75:30.5), the minutes any number
    // up to 9999 as the hours are elsewhere.
    const bool minutes_first = count == 2 && !pm && pieces[1].find('.') != std::string_view::npos;
    std::optional<std::int64_t> hours = 0;
    std::optional<std::int64_t> minutes = 0;
    if (minutes_first) {
        minutes = whole_piece(pieces[0], 9999);
    } else {
        hours = whole_piece(pieces[0], pm ? 12 : 9999);
    }
    if (!hours || !minutes) return std::nullopt;
    const bool may_carry = carry && *hours < 24 && *minutes < 60;
    const std::int64_t last_high = may_carry ? 9999 : 59;
    if (!minutes_first && count >= 2) {
        minutes = whole_piece(pieces[1], count == 2 ? last_high : 59);
        if (!minutes) return std::nullopt;
    }
    double seconds = 0;
    if (count == 3 || minutes_first) {
        const std::string_view s = pieces[count - 1];
        const std::size_t point = s.find('.');
        const std::optional<std::int64_t> whole = whole_piece(s.substr(0, point), last_high);
        if (!whole) return std::nullopt;
        seconds = static_cast<double>(*whole);
        if (point != std::string_view::npos) {
            double scale = 0.1;
            for (const char c : s.substr(point + 1)) {
                if (!is_digit(c)) return std::nullopt;
                seconds += (c - '0') * scale;
                scale /= 10;
            }
        }
    }
    std::int64_t h = *hours;
    if (pm) h = h % 12 + (*pm ? 12 : 0);
    return static_cast<double>(h) * 3600 + static_cast<double>(*minutes) * 60 + seconds;
}

}  // namespace

std::string serial_to_date_text(std::int64_t serial) {
    const YearMonthDay date = serial_to_ymd(serial);
    return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

std::optional<DateTimeText> read_date_time_text(std::string_view text, bool carry,
                                                std::optional<std::int64_t> year_of_none) {
    text = trim_white_space(text);
    // AM or PM ends a time.
    std::optional<bool> pm;
    if (text.size() >= 2) {
        const char a = ascii_upper(text[text.size() - 2]);
        if ((a == 'A' || a == 'P') && ascii_upper(text.back()) == 'M' &&
            (text.size() == 2 || !is_letter(text[text.size() - 3]))) {
            pm = a == 'P';
            text = trim_white_space(text.substr(0, text.size() - 2));
        }
    }
    // The time starts at the hour before the first colon (or, with AM or PM and no colon, at the last
    // number); the date is what stands before it.
    std::size_t time_start = text.size();
    const std::size_t colon = text.find(':');
    if (colon != std::string_view::npos || pm) {
        std::size_t i = colon != std::string_view::npos ? colon : text.size();
        while (i > 0 && text[i - 1] == ' ') --i;
        while (i > 0 && is_digit(text[i - 1])) --i;
        time_start = i;
        if (time_start > 0 && text[time_start - 1] != ' ') return std::nullopt;
    }
    DateTimeText out;
    if (time_start < text.size()) {
        const std::string_view time = text.substr(time_start);
        out.seconds = time_of_day(time, pm, carry);
        if (!out.seconds) return std::nullopt;
        const auto colons = std::count(time.begin(), time.end(), ':');
        const std::size_t point = time.find('.');
        out.with_seconds = colons == 2 || (colons == 1 && !pm && point != std::string_view::npos && point + 1 < time.size());
        out.twelve_hour = pm.has_value();
    }
    const std::string_view date = trim_white_space(text.substr(0, time_start));
    if (!date.empty()) {
        bool named = false;
        for (const char c : date) named = named || is_letter(c);
        const std::optional<DatePart> part = named ? named_month_date(date, year_of_none) : numeric_date(date, year_of_none);
        if (!part) return std::nullopt;
        out.day = part->day;
        out.form = part->form;
    }
    if (!out.day && !out.seconds) return std::nullopt;
    return out;
}

std::optional<double> date_time_text_serial(std::string_view text, bool carry,
                                           std::optional<std::int64_t> year_of_none) {
    const std::optional<DateTimeText> read = read_date_time_text(text, carry, year_of_none);
    if (!read) return std::nullopt;
    return static_cast<double>(read->day.value_or(0)) + read->seconds.value_or(0.0) / 86400;
}

}  // namespace vantrel
