// Vm methods that read and write cell values: one cell, a rectangle, a new row, a sheet's cells and the
// extent of its data. Every check runs before the first write, so a call that raises changes nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "python/address.h"
#include "python/convert.h"
#include "python/vm_object.h"
#include "vm/array_edits.h"
#include "vm/cell_window.h"
#include "vm/install.h"
#include "vm/merges.h"
#include "vm/table_headers.h"

namespace vantrel::py {
namespace {

// This takes 64 bits so append_row can return its 64-bit target without narrowing, and the 32-bit
// row and column numbers widen into it.
PyRef u32_object(std::uint64_t n) { return checked(PyLong_FromUnsignedLongLong(n)); }

// One row of values from any iterable; the lengths of all rows are the caller's to compare. `where`
// names the row in messages ("values" or "values[2]"). A text iterates as its characters, which no caller
// means as a row of one-letter cells. The values given as a date and time, a time or a duration join
// `date_times`, placed as in row `row_index` of a block whose first column is 1 (place_date_times moves
// them where the block goes).
std::vector<Value> row_from_py(PyObject* items, const std::string& where, std::uint32_t row_index,
                               std::vector<CellDateTime>& date_times, std::int64_t first_day) {
    // Bytes are refused too, since iterating them would yield integers, one per byte.
    if (PyUnicode_Check(items) || PyBytes_Check(items)) {
        raise(PyExc_TypeError, fmt::format("{} must be an iterable of cell values, not {}", where, type_name(items)));
    }
    PyRef iterator = checked(PyObject_GetIter(items));
    std::vector<Value> row;
    // PyIter_Next returns null both at the end and on error, so the loop stops in both cases. The
    // PyErr_Occurred test after it tells the two apart.
    while (PyRef item{PyIter_Next(iterator.get())}) {
        // The index passed is zero-based, counted before the push, so the first value of
        // "values[2]" is item 0 there.
        CellInput input = py_to_cell_value(item.get(), CellPlace{where, row.size()}, first_day);
        row.push_back(std::move(input.value));
        if (input.look) {
            // row.size() is read after the push, so columns count from 1. The third value of the
            // row is marked at column 3.
            const CellPos pos{row_index, static_cast<std::uint32_t>(row.size())};
            date_times.push_back({pos, DateTimeMark{row.back().number(), *input.look}});
        }
    }
    if (PyErr_Occurred()) throw PyErrorSet{};
    return row;
}

ValueRows rows_from_py(PyObject* rows, std::vector<std::size_t>& lengths, std::vector<CellDateTime>& date_times,
                       std::int64_t first_day) {
    // A text or bytes object is refused as the outer iterable for the same reason the rows are: it
    // would split into characters.
    if (PyUnicode_Check(rows) || PyBytes_Check(rows)) {
        raise(PyExc_TypeError, fmt::format("values must be an iterable of rows, not {}", type_name(rows)));
    }
    refuse_data_frame(rows, "values", "pass its rows (df.values.tolist())");
    PyRef iterator = checked(PyObject_GetIter(rows));
    ValueRows grid;
    while (PyRef item{PyIter_Next(iterator.get())}) {
        // The block row index is one-based while the name is zero-based, as Python indexes. The
        // third row is index 3 and named "values[2]".
        const auto index = static_cast<std::uint32_t>(grid.size() + 1);
        grid.push_back(row_from_py(item.get(), fmt::format("values[{}]", grid.size()), index, date_times, first_day));
        // Row lengths are only recorded here; ragged rows are left for the caller's shape check.
        lengths.push_back(grid.back().size());
    }
    if (PyErr_Occurred()) throw PyErrorSet{};
    return grid;
}

// The date and time cells of a block, counted from row 1 and column 1, moved to the block at (row, col).
void place_date_times(std::vector<CellDateTime>& date_times, std::uint32_t row, std::uint32_t col) {
    // Example: for a block placed at (5, 3), a mark at (1, 1) moves to (5, 3) and one at (2, 4)
    // moves to (6, 6).
    for (CellDateTime& cell : date_times) cell.pos = CellPos{row + cell.pos.row - 1, col + cell.pos.col - 1};
}

PyObject* cells(PyObject* self, PyObject*) {
    return vm_query_noargs(self, [](const Vm& vm) {
        return cells_to_py_dict(vm.active_cells(), sheet_array_extents(vm, vm.active_sheet));
    });
}

PyObject* get_cell(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.get_cell()", {"row", "col"}, 2};
    return vm_query(self, params, args, nargs, kwnames, [](const Vm& vm, const Args& a) {
        const std::uint32_t row = a.u32(0);
        const std::uint32_t col = a.u32(1);
        // Both coordinates are checked before reading, so an address outside the grid raises
        // instead of reading as an empty cell.
        check_grid_row(row, "row");
        check_grid_col(col, "col");
        return value_to_py(whole_cell_value(vm, vm.active_sheet, CellPos{row, col}, vm.get_cell(row, col)));
    });
}

PyObject* set_cell(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.set_cell()", {"row", "col", "value"}, 3};
    return vm_edit(self, params, args, nargs, kwnames, [](Vm& vm, const Args& a) {
        const std::uint32_t row = a.u32(0);
        const std::uint32_t col = a.u32(1);
        check_grid_row(row, "row");
        check_grid_col(col, "col");
        // The refusal names its place ("value: ..."), so no note on the argument follows it.
        CellInput input = py_to_cell_value(a.raw(2), CellPlace{"value"}, first_date_serial(vm));
        Value& value = input.value;
        // `given` is built even without a look, with a zero serial. value.number() is read only
        // when a look exists, and the span below is then empty.
        const CellDateTime given{CellPos{row, col}, DateTimeMark{input.look ? value.number() : 0,
                                                                 input.look.value_or(DateTimeLook::DateTime)}};
        // Only a non-empty value is checked against merges. Both checks run before the insert, so
        // a refusal leaves the cell as it was.
        if (!value.is_empty()) check_merge_write(vm, vm.active_sheet, CellRect{row, col, row, col}, [](CellPos) { return true; });
        release_array_cells(vm, vm.active_sheet, CellRect{row, col, row, col}, value.is_empty());
        // An empty value is stored as a Cell too, replacing whatever was there.
        vm.active_cells_mut().insert_or_assign(CellPos{row, col}, Cell(std::move(value)));
        // The span holds one mark when the value was a date, time or duration, and none otherwise.
        vm.note_date_times(vm.active_sheet, CellRect{row, col, row, col}, std::span(&given, input.look ? 1 : 0));
        // Table headers are synced after the store, so they read the new value.
        sync_table_headers(vm, vm.active_sheet, CellRect{row, col, row, col});
        return py_none();
    });
}

PyObject* get_sheet(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.get_sheet()", {"name"}, 1};
    return vm_query(self, params, args, nargs, kwnames, [](const Vm& vm, const Args& a) {
        const std::string name = a.text(0);
        const CellMap* cells = vm.sheet_cells(name);
        // An unknown name yields an empty dict rather than an error, unlike the methods that
        // resolve an optional sheet argument.
        return cells == nullptr ? checked(PyDict_New()) : cells_to_py_dict(*cells, sheet_array_extents(vm, sheet_key(name)));
    });
}

PyObject* max_row(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.max_row()", {"sheet"}, 0};
    return vm_query(self, params, args, nargs, kwnames, [](const Vm& vm, const Args& a) {
        // used_range gives no rectangle for a sheet without non-empty cells, which is reported as
        // None.
        const std::optional<CellRect> used = used_range(resolved_cells(vm, a.opt_text(0)));
        return used ? u32_object(used->last_row) : py_none();
    });
}

PyObject* max_column(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.max_column()", {"sheet"}, 0};
    return vm_query(self, params, args, nargs, kwnames, [](const Vm& vm, const Args& a) {
        const std::optional<CellRect> used = used_range(resolved_cells(vm, a.opt_text(0)));
        return used ? u32_object(used->last_col) : py_none();
    });
}

PyObject* calculate_dimension(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.calculate_dimension()", {"sheet"}, 0};
    return vm_query(self, params, args, nargs, kwnames, [](const Vm& vm, const Args& a) {
        const std::optional<CellRect> used = used_range(resolved_cells(vm, a.opt_text(0)));
        if (!used) return py_none();
        const std::string text = format_range_a1(*used);
        // The A1 text, such as "B2:D10", is handed over with its explicit byte length.
        return checked(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
    });
}

PyObject* get_range(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.get_range()", {"addr", "sheet"}, 1};
    return vm_query(self, params, args, nargs, kwnames, [](const Vm& vm, const Args& a) {
        const std::string addr = a.text(0);
        const std::optional<std::string> sheet = a.opt_text(1);
        const CellRect rect = parse_range_address(addr);  // a bad address is reported before a bad sheet
        return rect_to_py_lists(&resolved_cells(vm, sheet), rect, GridOrder::ByRow, resolved_extents(vm, sheet));
    });
}

PyObject* set_range(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.set_range()", {"addr", "values", "sheet"}, 2};
    return vm_edit(self, params, args, nargs, kwnames, [](Vm& vm, const Args& a) {
        const std::string addr = a.text(0);
        const std::optional<std::string> sheet = a.opt_text(2);
        const CellRect rect = parse_range_address(addr);
        // The sheet is resolved before the values are converted, so an unknown sheet is reported
        // before a bad value.
        const std::string key = vm.resolve_sheet_key(sheet);
        std::vector<std::size_t> lengths;
        std::vector<CellDateTime> date_times;
        ValueRows grid = rows_from_py(a.raw(1), lengths, date_times, first_date_serial(vm));
        // Height and width are inclusive: "A1:C2" gives 2 rows and 3 columns. They are checked
        // against the recorded row lengths before anything is written.
        check_range_shape(rect.last_row - rect.first_row + 1, rect.last_col - rect.first_col + 1, lengths);
        vm.write_value_block(key, rect.first_row, rect.first_col, std::move(grid));
        // The marks were counted from (1, 1) by rows_from_py and are moved to the range's corner
        // only now.
        place_date_times(date_times, rect.first_row, rect.first_col);
        vm.note_date_times(key, rect, date_times);
        return py_none();
    });
}

PyObject* append_row(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.append_row()", {"values", "sheet"}, 1};
    return vm_edit(self, params, args, nargs, kwnames, [](Vm& vm, const Args& a) {
        const std::optional<std::string> sheet = a.opt_text(1);
        std::vector<CellDateTime> date_times;
        // A DataFrame is refused with a hint before it is iterated as a row.
        refuse_data_frame(a.raw(0), "values", "append its rows one by one (for row in df.values.tolist())");
        std::vector<Value> row = row_from_py(a.raw(0), "values", 1, date_times, first_date_serial(vm));
        // An empty row would write nothing and leave no row to return, so it is refused.
        if (row.empty()) fail("append_row: values must not be empty");
        // The row starts at column A, so more values than kMaxCols would run past the sheet's last
        // column.
        if (row.size() > kMaxCols) fail("append_row: values holds {} values, more than the {} columns of a sheet", row.size(), kMaxCols);
        const std::string key = vm.resolve_sheet_key(sheet);
        // The target is 64-bit and compared with kMaxRows before the cast below, so a sheet
        // already filled to its last row is refused rather than wrapped.
        const std::uint64_t target = vm.next_append_row(key);
        if (target > kMaxRows) fail("append_row would write past row {}, the last of a sheet", kMaxRows);
        const auto first = static_cast<std::uint32_t>(target);
        // Example: target 8 with three values covers row 8, columns 1 to 3.
        const CellRect written{first, 1, first, static_cast<std::uint32_t>(row.size())};
        ValueRows block;
        block.push_back(std::move(row));
        vm.write_value_block(key, first, 1, std::move(block));
        place_date_times(date_times, first, 1);
        vm.note_date_times(key, written, date_times);
        // The returned number is the row just written.
        return u32_object(target);
    });
}

// `cells` takes no arguments and is registered through noargs_method; every other entry is a
// fast_method.
const PyMethodDef methods[] = {
    noargs_method("cells", cells,
                  "cells($self)\n--\n\n"
                  "Every non-empty cell of the active sheet as a dict {(row, col): value}, row by row."),
    fast_method("get_cell", get_cell,
                "get_cell($self, row, col)\n--\n\n"
                "The value of one cell of the active sheet; None for an empty cell."),
    fast_method("set_cell", set_cell,
                "set_cell($self, row, col, value)\n--\n\n"
                "Stores one value in the active sheet (a text is stored as text, never as a formula)."),
    fast_method("get_sheet", get_sheet,
                "get_sheet($self, name)\n--\n\n"
                "Every non-empty cell of the named sheet as a dict {(row, col): value}, row by row; {} "
                "when there is no such sheet."),
    fast_method("max_row", max_row,
                "max_row($self, sheet=None)\n--\n\n"
                "The last row holding a non-empty cell, or None."),
    fast_method("max_column", max_column,
                "max_column($self, sheet=None)\n--\n\n"
                "The last column holding a non-empty cell, or None."),
    fast_method("calculate_dimension", calculate_dimension,
                "calculate_dimension($self, sheet=None)\n--\n\n"
                "The range holding every non-empty cell as A1 text (\"B2:D10\"), or None."),
    fast_method("get_range", get_range,
                "get_range($self, addr, sheet=None)\n--\n\n"
                "The values of a range such as \"A1:C3\" as a list of rows."),
    fast_method("set_range", set_range,
                "set_range($self, addr, values, sheet=None)\n--\n\n"
                "Writes a grid of values (an iterable of rows) exactly filling a range such as \"A1:C3\"."),
    fast_method("append_row", append_row,
                "append_row($self, values, sheet=None)\n--\n\n"
                "Writes values from column A in the row below the last non-empty row; returns that row."),
};

}  // namespace

// The span views the static `methods` array, which lives for the whole program.
std::span<const PyMethodDef> vm_cell_methods() { return methods; }

}  // namespace vantrel::py
