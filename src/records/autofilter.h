// AutoFilter, FilterColumn, FilterCriteria and DateGroupItem: a sheet's autofilter and the filter
// columns that tables carry too. Plain data; evaluating criteria against cells belongs to the model.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "records/cell_rect.h"

namespace vantrel {

// One date-group entry of a filter column; an absent field matches anything.
struct DateGroupItem {
    std::string grouping;  // the file's dateTimeGrouping label; kept for writing, not used in matching
    std::optional<std::int32_t> year;
    std::optional<std::uint32_t> month;
    std::optional<std::uint32_t> day;
    std::optional<std::uint32_t> hour;
    std::optional<std::uint32_t> minute;
    std::optional<std::uint32_t> second;
    friend bool operator==(const DateGroupItem&, const DateGroupItem&) = default;
};

// What one filter column keeps. The variant order is part of the interface.
struct FilterCriteria {
    struct Values {
        std::vector<std::string> values;  // a cell passes when its text equals one of them, case aside
        friend bool operator==(const Values&, const Values&) = default;
    };
    struct Custom {
        std::string operator_;  // "equal", "notEqual", "lessThan", "greaterThan", "lessThanOrEqual", "greaterThanOrEqual"
        std::string value;
        std::optional<std::string> operator2;
        std::optional<std::string> value2;
        bool and_ = false;  // both comparisons must hold, rather than either
        friend bool operator==(const Custom&, const Custom&) = default;
    };
    struct Blank {
        friend bool operator==(const Blank&, const Blank&) = default;
    };
    struct Top10 {
        double val = 0;
        bool top = false;
        bool percent = false;
        friend bool operator==(const Top10&, const Top10&) = default;
    };
    struct DateGroup {
        std::vector<DateGroupItem> items;  // a cell passes when any item matches
        friend bool operator==(const DateGroup&, const DateGroup&) = default;
    };

    std::variant<Values, Custom, Blank, Top10, DateGroup> kind;
    friend bool operator==(const FilterCriteria&, const FilterCriteria&) = default;
};

// One filter column of an autofilter or of a table's own autoFilter.
struct FilterColumn {
    std::optional<std::string> source_xml;  // the loaded filterColumn element; absent once criteria are set here
    FilterCriteria criteria;
    std::uint32_t col_id = 0;  // offset from the filter range's first column, 0-based
    bool hidden_button = false;
    bool show_button = false;
    bool col_id_changed = false;  // a row or column edit renumbered it: the writer patches colId into source_xml
    friend bool operator==(const FilterColumn&, const FilterColumn&) = default;
};

// A sheet's standalone autofilter. The first row of ref is the header row; the rows below are data.
struct AutoFilter {
    CellRect ref;
    std::vector<FilterColumn> columns;  // in the order first set; loaded columns first, in file order
    friend bool operator==(const AutoFilter&, const AutoFilter&) = default;
};

}  // namespace vantrel
