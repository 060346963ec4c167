// The tests behind autofilter and table filtering. Each data row is read once per filter column; a
// conversion that fails only fails that test and is never an error of the operation.
#include "vm/filter_criteria.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <string>

#include "formula/convert.h"
#include "formula/wildcard.h"
#include "types/calendar.h"
#include "types/collation.h"
#include "types/hash_map.h"
#include "types/unicode.h"
#include "vm/vba_values.h"

namespace vantrel {
namespace {

// Absent cells are returned by reference, so they need one shared Empty value that lives beyond
// any call.
const Value kEmpty{};

// Rows and columns come in 64 bits because callers add a colId to a first column; anything past
// the 32-bit range reads as Empty instead of wrapping onto a real cell.
const Value& cell_at(const CellMap* cells, std::uint64_t row, std::uint64_t col) {
    if (cells == nullptr || row > std::numeric_limits<std::uint32_t>::max() ||
        col > std::numeric_limits<std::uint32_t>::max()) {
        return kEmpty;
    }
    const auto found = cells->find(CellPos{static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(col)});
    return found == cells->end() ? kEmpty : found->second.value;
}

// Saturating conversion toward zero; NaN gives 0.
std::int64_t saturate_i64(double x) {
    if (std::isnan(x)) return 0;
    // 9223372036854775808.0 is 2^63, the first double past the int64 range, so the cast below only
    // sees values it can represent.
    if (x >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (x < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(x);
}

template <typename T>
bool compare_with(std::string_view op, const T& a, const T& b) {
    if (op == "equal") return a == b;
    if (op == "notEqual") return a != b;
    if (op == "lessThan") return a < b;
    if (op == "greaterThan") return a > b;
    if (op == "lessThanOrEqual") return a <= b;
    if (op == "greaterThanOrEqual") return a >= b;
    // An operator outside the six listed never matches.
    return false;
}

bool date_item_matches(const DateGroupItem& item, const FilterDateTime& when) {
    const auto same = [](const auto& field, std::int64_t decoded) {
        // A field the item leaves unset matches anything, so an item of year 2020 and month 3
        // takes every day and time in March 2020.
        return !field || static_cast<std::int64_t>(*field) == decoded;
    };
    return same(item.year, when.year) && same(item.month, when.month) && same(item.day, when.day) &&
           same(item.hour, when.hour) && same(item.minute, when.minute) && same(item.second, when.second);
}

// The threshold among the numbers of one column, ranked in a total order: NaN counts in n (it is a
// number the cell holds) but ranks past every other number on the dropped side.
std::optional<double> top10_threshold(std::vector<double>& numbers, const FilterCriteria::Top10& top10) {
    if (numbers.empty()) return std::nullopt;
    const std::size_t n = numbers.size();
    // As a percentage, 10 of 7 numbers gives ceil(0.7) = 1 place; otherwise val is the count of
    // places.
    const double wanted = top10.percent ? std::ceil(static_cast<double>(n) * (top10.val / 100.0)) : top10.val;
    const std::int64_t raw = saturate_i64(wanted);
    // The count is clamped to 1..n, so val 0 or a negative val still keeps one number.
    const std::size_t k = raw < 1 ? 1 : std::min<std::uint64_t>(static_cast<std::uint64_t>(raw), n);
    // NaNs move to the back and are left out of the ranking, though they were counted in n above.
    const auto nan_end = std::partition(numbers.begin(), numbers.end(), [](double x) { return !std::isnan(x); });
    const std::size_t ranked = static_cast<std::size_t>(nan_end - numbers.begin());
    if (ranked == 0) return std::nullopt;  // nothing but NaN: no test can hold anyway
    // With more places than ranked numbers, every number keeps its row: the threshold is the far end.
    const std::size_t position = std::min(k, ranked) - 1;  // 0-based rank from the kept end
    if (top10.top) {
        // For top, sorting descending up to position leaves the k-th largest there: with 10
        // numbers and val 3, numbers[2] is the third largest, and rows at or above it pass, ties
        // included.
        std::nth_element(numbers.begin(), numbers.begin() + static_cast<std::ptrdiff_t>(position), nan_end,
                         std::greater<double>());
    } else {
        std::nth_element(numbers.begin(), numbers.begin() + static_cast<std::ptrdiff_t>(position), nan_end);
    }
    return numbers[position];
}

}  // namespace

std::optional<double> filter_cell_number(const CellMap* cells, std::uint32_t row, std::uint32_t col) {
    // Missing cells, null maps and out-of-range positions read as Empty before the conversion.
    return vba_value_number(cell_at(cells, row, col));
}

bool custom_filter_matches(std::string_view operator_, std::string_view value, const Value& cell) {
    const std::optional<double> cell_number = vba_value_number(cell);
    const std::optional<double> value_number = parse_number_text(value);
    // The comparison is numeric only when both the cell and the criterion text convert to numbers;
    // otherwise both sides are compared as text.
    if (cell_number && value_number) return compare_with(operator_, *cell_number, *value_number);
    // Texts compare without regard to case, and equal and notEqual read "*" and "?" as wildcards; the
    // others order texts as a sort does.
    const std::string text = vba_value_to_string(cell);
    if (operator_ == "equal" || operator_ == "notEqual") {
        const bool equal = holds_wildcard(value) ? WildcardPattern(to_upper(value)).matches(to_upper(text))
                                                 : same_text_ignoring_case(text, value);
        return equal == (operator_ == "equal");
    }
    const std::strong_ordering order = collate_texts(text, value);
    // The ordering is reduced to -1, 0 or 1 and compared with 0, so lessThan holds exactly when
    // the cell's text sorts before the value.
    return compare_with(operator_, order < 0 ? -1 : (order > 0 ? 1 : 0), 0);
}

FilterDateTime decode_filter_date(double x) {
    const double whole = std::floor(x);
    // The whole part is the day serial and the fraction is the time of day.
    std::int64_t serial = saturate_i64(whole);
    FilterDateTime out;
    // Serial 60 reads as the phantom 29 February 1900, as the sheet shows it.
    const YearMonthDay date = serial_to_ymd(serial);
    out.year = date.year;
    out.month = date.month;
    out.day = date.day;
    // The time is rounded to the nearest whole second before being split into hours, minutes and
    // seconds.
    const std::int64_t seconds = saturate_i64(std::round((x - whole) * 86400.0));
    out.hour = seconds / 3600;
    out.minute = (seconds % 3600) / 60;
    out.second = seconds % 60;
    return out;
}

Top10Thresholds compute_top10_thresholds(const CellMap* cells, const CellRect& range,
                                         std::span<const FilterColumn> columns) {
    Top10Thresholds thresholds;
    std::vector<double> numbers;
    for (const FilterColumn& column : columns) {
        const auto* top10 = std::get_if<FilterCriteria::Top10>(&column.criteria.kind);
        if (top10 == nullptr) continue;
        numbers.clear();
        const std::uint64_t col = std::uint64_t{range.first_col} + column.col_id;
        // The loop starts one row below first_row, so the header row never enters the ranking.
        for (std::uint64_t row = std::uint64_t{range.first_row} + 1; row <= range.last_row; ++row) {
            if (const auto number = vba_value_number(cell_at(cells, row, col))) numbers.push_back(*number);
        }
        if (const auto threshold = top10_threshold(numbers, *top10)) {
            thresholds.insert_or_assign(column.col_id, *threshold);
        } else {
            // Erasing drops any threshold stored by an earlier column with the same col_id, so a
            // column with no ranked number leaves none and all of its rows fail.
            thresholds.erase(column.col_id);
        }
    }
    return thresholds;
}

bool filter_criteria_match(const FilterCriteria& criteria, std::uint32_t col_id, const Value& cell,
                           const Top10Thresholds& thresholds) {
    return std::visit(
        [&](const auto& kind) -> bool {
            using Kind = std::decay_t<decltype(kind)>;
            // A Values list matches when the cell's text equals any listed text, ignoring case.
            if constexpr (std::is_same_v<Kind, FilterCriteria::Values>) {
                const std::string text = vba_value_to_string(cell);
                return std::any_of(kind.values.begin(), kind.values.end(),
                                   [&](const std::string& wanted) { return same_text_ignoring_case(text, wanted); });
            } else if constexpr (std::is_same_v<Kind, FilterCriteria::Custom>) {
                const bool first = custom_filter_matches(kind.operator_, kind.value, cell);
                // A second condition counts only when both its operator and its value are present.
                if (!kind.operator2 || !kind.value2) return first;
                const bool second = custom_filter_matches(*kind.operator2, *kind.value2, cell);
                return kind.and_ ? first && second : first || second;
            } else if constexpr (std::is_same_v<Kind, FilterCriteria::Blank>) {
                // A cell counts as blank when it is Empty or when its text form is empty.
                return cell.is(ValueTag::Empty) || vba_value_to_string(cell).empty();
            } else if constexpr (std::is_same_v<Kind, FilterCriteria::Top10>) {
                const std::optional<double> number = vba_value_number(cell);
                const auto threshold = thresholds.find(col_id);
                // Without a number or a threshold for this column, the row fails.
                if (!number || threshold == thresholds.end()) return false;
                return kind.top ? *number >= threshold->second : *number <= threshold->second;
            } else {
                // The remaining kind is the date-group list, tested on the cell's number read as a
                // serial date and time.
                const std::optional<double> number = vba_value_number(cell);
                if (!number) return false;
                const FilterDateTime when = decode_filter_date(*number);
                return std::any_of(kind.items.begin(), kind.items.end(),
                                   [&](const DateGroupItem& item) { return date_item_matches(item, when); });
            }
        },
        criteria.kind);
}

std::vector<bool> rows_failing_filter(const CellMap* cells, const CellRect& range,
                                      std::span<const FilterColumn> columns) {
    std::vector<bool> failing;
    // A range holding only its header row has no data rows and yields an empty list.
    if (range.last_row <= range.first_row) return failing;
    const Top10Thresholds thresholds = compute_top10_thresholds(cells, range, columns);
    // Entry i stands for row first_row + 1 + i: for rows 4..10 there are 6 entries, and row 5 is
    // entry 0.
    failing.resize(range.last_row - range.first_row, false);
    if (columns.empty()) return failing;
    // A long list of texts is looked up through a set of the texts folded, so each row costs one lookup
    // whatever its length.
    std::vector<HashSet<std::string>> text_sets(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const auto* values = std::get_if<FilterCriteria::Values>(&columns[i].criteria.kind);
        // Lists of 8 texts or fewer stay with the linear scan in filter_criteria_match.
        if (values == nullptr || values->values.size() <= 8) continue;
        for (const std::string& wanted : values->values) text_sets[i].insert(fold_case(wanted));
    }
    std::string text;
    for (std::uint64_t row = std::uint64_t{range.first_row} + 1; row <= range.last_row; ++row) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const FilterColumn& column = columns[i];
            const Value& cell = cell_at(cells, row, std::uint64_t{range.first_col} + column.col_id);
            bool passes = false;
            if (!text_sets[i].empty()) {
                text.clear();
                // One text buffer is reused across rows so that each lookup needs no new string of
                // its own.
                append_vba_value_text(text, cell);
                passes = text_sets[i].contains(fold_case(text));
            } else {
                passes = filter_criteria_match(column.criteria, column.col_id, cell, thresholds);
            }
            if (!passes) {
                failing[row - range.first_row - 1] = true;
                // A row fails on its first failing column, and the remaining columns are not read.
                break;
            }
        }
    }
    return failing;
}

}  // namespace vantrel
