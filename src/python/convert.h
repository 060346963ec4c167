// Conversion of cell values between Python objects and Value, both ways, and of one sheet's cells to
// a dict. Both directions are exact: no text is ever read as a number, a date or a formula.
#pragma once

#include <cstddef>
#include <optional>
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
// The same for a value to be stored in a cell, which no file can hold as NaN or an infinity: ValueError.
// `where` and `index` name the value in that message ("value", "values[3]").
Value py_to_cell_value(PyObject* object, std::string_view where, std::optional<std::size_t> index = std::nullopt);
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
