// Working-day worksheet functions: weekend masks, holiday sets and counting or stepping over working
// days. Whole weeks are taken arithmetically, never day by day; results beyond 64 bits are #NUM!.
#include "formula/functions_workdays.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "formula/args.h"
#include "formula/convert.h"
#include "formula/functions_dates.h"
#include "types/calendar.h"
#include "types/failure.h"
#include "types/hash_map.h"
#include "types/unicode.h"

namespace vantrel {
namespace {

using Wide = __int128;

// Seven flags, Monday first; true marks a weekend day.
using WeekendMask = std::array<bool, 7>;

constexpr WeekendMask kSaturdaySunday = {false, false, false, false, false, true, true};

// Mask position of a serial: 0 = Monday ... 6 = Sunday.
int mask_position(Wide serial) {
    const int w = static_cast<int>((serial - 1) % 7);
    return ((w < 0 ? w + 7 : w) + 6) % 7;
}

bool is_weekend(const WeekendMask& mask, Wide serial) { return mask[mask_position(serial)]; }

int working_days_per_week(const WeekendMask& mask) {
    return static_cast<int>(std::count(mask.begin(), mask.end(), false));
}

std::optional<WeekendMask> weekend_of_code(std::uint32_t code) {
    WeekendMask mask{};
    if (code >= 1 && code <= 7) {
        // Code 1 is Saturday and Sunday; each next code moves the pair one day back.
        mask[(code + 4) % 7] = true;
        mask[(code + 5) % 7] = true;
        return mask;
    }
    if (code >= 11 && code <= 17) {
        mask[(code - 11 + 6) % 7] = true;  // 11 is Sunday, then Monday ... Saturday
        return mask;
    }
    return std::nullopt;
}

// A weekend code, or seven characters 0 and 1 from Monday (1 a weekend day); any other text is #VALUE!,
// an unknown code #NUM!.
WeekendMask parse_weekend_mask(const Value& value) {
    if (value.is(ValueTag::Str)) {
        const std::string_view text = value.text();
        if (text.size() != 7 || text.find_first_not_of("01") != std::string_view::npos) answer_error(ErrorKind::Value);
        WeekendMask mask{};
        for (int day = 0; day < 7; ++day) mask[day] = text[day] == '1';
        return mask;
    }
    const auto code = truncate_to<std::uint32_t>(formula_value_to_number(value));
    const std::optional<WeekendMask> mask = weekend_of_code(code);
    if (!mask) answer_error(ErrorKind::Num);  // no such weekend code
    return *mask;
}

using HolidaySet = HashSet<std::int64_t>;

// Values that do not convert to a number are skipped; an empty cell is serial 0; an error value among
// them is the answer.
HolidaySet collect_holiday_serials(const std::vector<Value>& values) {
    if (const std::optional<ErrorKind> error = first_error(values)) answer_error(*error);
    HolidaySet set;
    for (const Value& value : values) {
        if (const std::optional<double> x = number_if_convertible(value)) set.insert(truncate_to<std::int64_t>(*x));
    }
    return set;
}

// The holidays that fall on working days of the mask, ascending: only these change a count or a step.
std::vector<std::int64_t> working_holidays(const HolidaySet& set, const WeekendMask& mask) {
    std::vector<std::int64_t> days;
    for (const std::int64_t day : set) {
        if (!is_weekend(mask, day)) days.push_back(day);
    }
    std::sort(days.begin(), days.end());
    return days;
}

// Working days of the mask in [first, last], holidays not taken out; 0 when last < first.
Wide count_mask_days(Wide first, Wide last, const WeekendMask& mask) {
    if (last < first) return 0;
    const Wide span = last - first + 1;
    Wide count = span / 7 * working_days_per_week(mask);
    for (Wide day = first + span / 7 * 7; day <= last; ++day) {
        if (!is_weekend(mask, day)) ++count;
    }
    return count;
}

Wide count_working_days(std::int64_t first, std::int64_t last, const WeekendMask& mask,
                        const std::vector<std::int64_t>& holidays) {
    const Wide count = count_mask_days(first, last, mask);
    const auto low = std::lower_bound(holidays.begin(), holidays.end(), first);
    const auto high = std::upper_bound(holidays.begin(), holidays.end(), last);
    return count - (high - low);
}

// The n-th working day of the mask after (step +1) or before (step -1) from, holidays not considered;
// n >= 1 and the mask has at least one working day.
Wide advance_mask_days(Wide from, Wide n, int step, const WeekendMask& mask) {
    const int per_week = working_days_per_week(mask);
    const Wide weeks = (n - 1) / per_week;
    Wide at = from + step * weeks * 7;
    n -= weeks * per_week;  // now 1 .. per_week, all reached within the next seven days
    while (n > 0) {
        at += step;
        if (!is_weekend(mask, at)) --n;
    }
    return at;
}

// WORKDAY's walk: each pass steps over the remaining working days as if there were no holidays, then
// owes one more day for every working-day holiday it passed. Passes cover disjoint spans, so the
// holidays are visited once in all.
Value step_working_days(std::int64_t start, std::int64_t days, const WeekendMask& mask,
                        const std::vector<std::int64_t>& holidays) {
    if (days == 0) return sheet_date_or_num_error(start);
    // A week without working days has none to reach.
    if (working_days_per_week(mask) == 0) return Value(ErrorKind::Value);
    const int step = days > 0 ? 1 : -1;
    Wide at = start;
    Wide owed = days > 0 ? Wide{days} : -Wide{days};
    if (step > 0) {
        auto next = std::upper_bound(holidays.begin(), holidays.end(), start);
        while (owed > 0) {
            const Wide reached = advance_mask_days(at, owed, step, mask);
            owed = 0;
            for (; next != holidays.end() && *next <= reached; ++next) ++owed;
            at = reached;
        }
    } else {
        // Holidays below start, nearest first: start itself never counts.
        auto next = std::upper_bound(holidays.rbegin(), holidays.rend(), start, std::greater<>());
        while (owed > 0) {
            const Wide reached = advance_mask_days(at, owed, step, mask);
            owed = 0;
            for (; next != holidays.rend() && *next >= reached; ++next) ++owed;
            at = reached;
        }
    }
    return sheet_date_or_num_error(at);
}

// The weekend argument of the .INTL functions.
[[gnu::noinline]] WeekendMask weekend_arg(const FunctionCall& call, std::size_t i) {
    return parse_weekend_mask(scalar_arg(call, i));
}

[[gnu::noinline]] HolidaySet holidays_arg(const FunctionCall& call, std::size_t i) {
    if (i >= call.args.size()) return {};
    return collect_holiday_serials(expand_arg_values(call.args[i], call.cells));
}

// Arguments in order: start, days, then the weekend (when has_weekend and given) and the holidays.
Value workday(const FunctionCall& call, bool has_weekend) {
    const std::optional<std::int64_t> start = sheet_day_arg(call, 0);
    const std::int64_t days = whole_serial_arg(call, 1);
    const WeekendMask mask = has_weekend && call.args.size() >= 3 ? weekend_arg(call, 2) : kSaturdaySunday;
    const HolidaySet set = holidays_arg(call, has_weekend ? 3 : 2);
    if (!start) return Value(ErrorKind::Num);
    return step_working_days(*start, days, mask, working_holidays(set, mask));
}

Value networkdays(const FunctionCall& call, bool has_weekend) {
    const std::optional<std::int64_t> first = sheet_day_arg(call, 0);
    const std::optional<std::int64_t> last = sheet_day_arg(call, 1);
    const WeekendMask mask = has_weekend && call.args.size() >= 3 ? weekend_arg(call, 2) : kSaturdaySunday;
    const HolidaySet set = holidays_arg(call, has_weekend ? 3 : 2);
    if (!first || !last) return Value(ErrorKind::Num);
    const std::int64_t start = *first;
    const std::int64_t end = *last;
    // A week without working days is no weekend Excel accepts.
    if (working_days_per_week(mask) == 0) return Value(ErrorKind::Value);
    const Wide count = count_working_days(std::min(start, end), std::max(start, end), mask, working_holidays(set, mask));
    return whole_or_num_error(end < start ? -count : count);
}

Value workday_function(const FunctionCall& call) {
    check_count(call, 2, 3, "WORKDAY requires 2 or 3 arguments");
    return workday(call, false);
}

Value workday_intl_function(const FunctionCall& call) {
    check_count(call, 2, 4, "WORKDAY.INTL requires 2 to 4 arguments");
    return workday(call, true);
}

Value networkdays_function(const FunctionCall& call) {
    check_count(call, 2, 3, "NETWORKDAYS requires 2 or 3 arguments");
    return networkdays(call, false);
}

Value networkdays_intl_function(const FunctionCall& call) {
    check_count(call, 2, 4, "NETWORKDAYS.INTL requires 2 to 4 arguments");
    return networkdays(call, true);
}

}  // namespace

std::span<const FunctionEntry> workday_functions() {
    static constexpr FunctionEntry entries[] = {
        {"NETWORKDAYS", networkdays_function},
        {"NETWORKDAYS.INTL", networkdays_intl_function},
        {"WORKDAY", workday_function},
        {"WORKDAY.INTL", workday_intl_function},
    };
    return entries;
}

}  // namespace vantrel
