// Conversion of cell values between Python objects and Value, both ways, and of one sheet's cells to
// a dict. Both directions are exact: no text is ever read as a number, a date or a formula.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "python/py_ref.h"
#include "records/array_extent.h"
#include "records/cell.h"
#include "records/cell_rect.h"
#include "types/value.h"

namespace vantrel::py {

// None, bool (and NumPy's), int (and __index__), float (and __float__), str, datetime.date and
// datetime.datetime, and ExcelError; anything else raises TypeError "Unsupported cell value type" and
// throws PyErrorSet.
Value py_to_value(PyObject* object);
// The same for a value to be stored in a cell, which no file can hold as NaN or an infinity, nor as a date
// before the first day of the workbook's date system: ValueError. `where` and `index` name the value in
// that message ("value", "values[3]"). `first_day` is that day's serial in the 1900 date system: 0 for
// 1899-12-31 (as get_cell gives serial 0), 1,462 for 1904-01-01 in a workbook of the 1904 date system,
// where a datetime with a time of day is held as its serial in that system. `date_time`, when given, tells
// whether the value was a datetime with a time of day (held as its serial number).
Value py_to_cell_value(PyObject* object, std::string_view where, std::optional<std::size_t> index = std::nullopt,
                       bool* date_time = nullptr, std::int64_t first_day = 0);
// Why no cell holds what converts or looks like a value, for a ValueError that names the value first; nothing
// for a value a cell holds. Before conversion: pandas' and NumPy's markers of a missing value (NaT, NA),
// which are not the empty cell that None is; after it: a text longer than the kMaxCellText characters of a
// cell.
std::optional<std::string> missing_marker_refusal(PyObject* object);
std::optional<std::string> cell_text_refusal(const Value& value);
// For an object converted to `value` that is a datetime.date or datetime.datetime: its serial in the 1900
// date system and whether it has a time of day. Nothing for any other object.
struct DateInput {
    double serial = 0;
    bool with_time = false;
};
std::optional<DateInput> date_input(PyObject* object, const Value& value);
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
