// Matching cell values against filter criteria: the per-column tests of autofilters and table filters,
// the top-10 thresholds and the date decoding. Pure: reads cells it is given, never hides a row itself.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "records/autofilter.h"
#include "records/cell.h"
#include "records/cell_rect.h"
#include "types/hash_map.h"
#include "types/value.h"

namespace vantrel {

using Top10Thresholds = HashMap<std::uint32_t, double>;

// The cell's VBA number (Empty is 0, TRUE is -1, numeric text its number), or nothing when VBA could not
// convert it. A missing cell or sheet reads as Empty.
std::optional<double> filter_cell_number(const CellMap* cells, std::uint32_t row, std::uint32_t col);

// The comparison words a custom filter knows, as the file format spells them; the setters refuse others.
inline constexpr std::string_view kCustomFilterOperators[] = {
    "equal", "notEqual", "greaterThan", "greaterThanOrEqual", "lessThan", "lessThanOrEqual"};

// One comparison of a custom filter: numbers when both the cell and the value text read as numbers,
// otherwise the cell's VBA text against the value text without regard to case, "*" and "?" being
// wildcards under equal and notEqual ("~" escaping them). Unknown operator words match nothing.
bool custom_filter_matches(std::string_view operator_, std::string_view value, const Value& cell);

// The threshold of every Top10 column over the data rows of `range` (a later column with the same col_id
// replaces an earlier one); no entry for a column without numbers. NaN ranks past every number on the
// side the column drops, so a NaN never becomes a threshold while a number is left to take the place.
Top10Thresholds compute_top10_thresholds(const CellMap* cells, const CellRect& range,
                                         std::span<const FilterColumn> columns);

// Whether one cell passes one column's criteria.
bool filter_criteria_match(const FilterCriteria& criteria, std::uint32_t col_id, const Value& cell,
                           const Top10Thresholds& thresholds);

// For each data row of `range` (its first row + 1 to its last), in order: true when the row fails some
// column and is to be hidden. Empty when the range has no data rows.
std::vector<bool> rows_failing_filter(const CellMap* cells, const CellRect& range,
                                      std::span<const FilterColumn> columns);

// The calendar date and time a DateGroup test sees in a number; closed form for any number.
struct FilterDateTime {
    std::int64_t year = 1900;
    std::int64_t month = 1;
    std::int64_t day = 0;
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    std::int64_t second = 0;
};
FilterDateTime decode_filter_date(double x);

}  // namespace vantrel
