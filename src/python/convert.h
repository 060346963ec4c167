// Conversion of cell values between Python objects and Value, both ways, and of one sheet's cells to
// a dict. Both directions are exact: no text is ever read as a number, a date or a formula.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "python/py_ref.h"
#include "records/array_extent.h"
#include "records/cell.h"
#include "records/cell_rect.h"
#include "records/loaded_sheet.h"
#include "types/value.h"

namespace vantrel::py {

// Where a value given for a cell stands, as the call that took it names it: "value", "values[3]",
// "values[1][0]" (a name and an index into it), or "column 3" (`column`: the index counted from 1).
struct CellPlace {
    explicit CellPlace(std::string_view name, std::optional<std::size_t> index = std::nullopt, bool column = false)
        : name(name), index(index), column(column) {}

    std::string_view name;
    std::optional<std::size_t> index;
    bool column;
};

// A value for a cell, and what its number was given as when a save is to show it as a date and time, a time
// of day or a duration.
struct CellInput {
    CellInput() = default;
    CellInput(Value value, std::optional<DateTimeLook> look = std::nullopt) : value(std::move(value)), look(look) {}

    Value value;
    std::optional<DateTimeLook> look;
};

// The one conversion of a Python object to the value a cell stores, for every call that takes cell values.
// None, bool (NumPy's too), int (and __index__), float (and __float__), str, datetime.date as a Date,
// datetime.datetime as a Date at midnight and else as its serial number with the time of day as the
// fraction, datetime.time as the fraction of a day, datetime.timedelta as its length in days,
// numpy.datetime64 and numpy.timedelta64 as a datetime and a timedelta, and ExcelError. Raises naming the
// place: TypeError "values[1][0]: a bytes is not a cell value" for any other type; ValueError for what no
// cell holds (an infinity, a text longer than a cell holds, a date before `first_day`, a timezone-aware
// datetime or time; NaN and pandas' and NumPy's missing-value markers, with "write None for an empty
// cell"). `first_day` is the first day's serial in the 1900 date system: 0 (1899-12-31, as get_cell gives
// serial 0), or 1,462 (1904-01-01) in a workbook of the 1904 date system, where a date and time is held as
// its serial in that system.
CellInput py_to_cell_value(PyObject* object, const CellPlace& place, std::int64_t first_day = 0);
// A pandas DataFrame iterates as its column labels, which no caller means as rows or values: TypeError
// "{name} is a pandas DataFrame: {advice}". Recognised without importing pandas.
void refuse_data_frame(PyObject* object, std::string_view name, std::string_view advice);
// A new Python object for the value: None for Empty and Null, datetime.date for Date, ExcelError for
// errors, lists for arrays, dict for records.
PyRef value_to_py(const Value& value);
// {(row, col): value} over the stored cells whose value is not Empty; an array formula's cell gives its
// whole answer (its extent in `extents`, which may be null), as a flat list.
PyRef cells_to_py_dict(const CellMap& cells, const AnswerExtents* extents = nullptr);

enum class GridOrder { ByRow, ByColumn };
// The values of `rect` as a list of rows (or of columns), None where nothing or Empty is stored, an array
// formula's whole answer in its cell as cells_to_py_dict gives it; `cells` may be null (a sheet without
// cells). Fails "range too large ..." before allocating.
PyRef rect_to_py_lists(const CellMap* cells, const CellRect& rect, GridOrder order, const AnswerExtents* extents = nullptr);

}  // namespace vantrel::py
