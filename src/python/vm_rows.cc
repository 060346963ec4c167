// Vm methods that hand a window of a sheet to Python in one piece: iter_rows, iter_cols (plain nested
// lists, despite their names) and cells_df (a pandas DataFrame). Read-only.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "python/address.h"
#include "python/convert.h"
#include "python/vm_object.h"
#include "vm/array_edits.h"
#include "vm/cell_window.h"

namespace vantrel::py {
namespace {

using WindowOf = std::optional<CellRect> (*)(const CellMap*, std::uint32_t, std::optional<std::uint32_t>,
                                             std::uint32_t, std::optional<std::uint32_t>);

// iter_rows and iter_cols differ only in how the open bounds fill and in the order of the result.
PyRef window_lists(const Vm& vm, const Args& a, WindowOf window_of, GridOrder order) {
    const std::uint32_t min_row = a.u32_or(0, 1);
    const std::optional<std::uint32_t> max_row = a.opt_u32(1);
    const std::uint32_t min_col = a.u32_or(2, 1);
    const std::optional<std::uint32_t> max_col = a.opt_u32(3);
    const std::optional<std::string> sheet = a.opt_text(4);
    check_grid_row(min_row, "min_row");
    if (max_row) check_grid_row(*max_row, "max_row");
    check_grid_col(min_col, "min_col");
    if (max_col) check_grid_col(*max_col, "max_col");
    const CellMap& cells = resolved_cells(vm, sheet);
    const std::optional<CellRect> window = window_of(&cells, min_row, max_row, min_col, max_col);
    if (!window) return checked(PyList_New(0));
    return rect_to_py_lists(&cells, *window, order, resolved_extents(vm, sheet));
}

PyObject* iter_rows(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.iter_rows()", {"min_row", "max_row", "min_col", "max_col", "sheet"}, 0};
    return vm_query(self, params, args, nargs, kwnames, [](const Vm& vm, const Args& a) {
        return window_lists(vm, a, row_major_window, GridOrder::ByRow);
    });
}

PyObject* iter_cols(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.iter_cols()", {"min_row", "max_row", "min_col", "max_col", "sheet"}, 0};
    return vm_query(self, params, args, nargs, kwnames, [](const Vm& vm, const Args& a) {
        return window_lists(vm, a, column_major_window, GridOrder::ByColumn);
    });
}

PyRef labels(std::uint32_t count) {
    PyRef list = checked(PyList_New(count));
    for (std::uint32_t i = 0; i < count; ++i) {
        PyList_SET_ITEM(list.get(), i, checked(PyLong_FromUnsignedLong(i + 1)).release());
    }
    return list;
}

PyObject* cells_df(PyObject* self, PyObject*) {
    return vm_query_noargs(self, [](const Vm& vm) {
        PyRef pandas(PyImport_ImportModule("pandas"));
        if (!pandas) {
            // Whatever the import raised, the caller learns only what to install.
            PyErr_Clear();
            raise(PyExc_ImportError, "pandas is required for cells_df(); install it with: pip install pandas");
        }
        PyRef frame_type = checked(PyObject_GetAttrString(pandas.get(), "DataFrame"));
        const CellMap& cells = vm.active_cells();
        if (cells.empty()) return checked(PyObject_CallNoArgs(frame_type.get()));
        // The frame spans row 1 to the last stored row and column 1 to the last stored column, counting
        // cells stored with an empty value, unlike the used range.
        std::uint32_t last_row = 0;
        std::uint32_t last_col = 0;
        for (const auto& [pos, cell] : cells) {
            last_row = std::max(last_row, pos.row);
            last_col = std::max(last_col, pos.col);
        }
        PyRef data;
        if (last_row == 0 || last_col == 0) {
            // Cells only in row or column 0: the frame has rows without columns, or nothing. Its row labels
            // still cost one object each, so the size limit counts every row.
            check_window_size(CellRect{1, 1, std::max(last_row, 1u), 1});
            data = checked(PyList_New(last_row));
            for (std::uint32_t i = 0; i < last_row; ++i) PyList_SET_ITEM(data.get(), i, checked(PyList_New(0)).release());
        } else {
            data = rect_to_py_lists(&cells, CellRect{1, 1, last_row, last_col}, GridOrder::ByRow,
                                    sheet_array_extents(vm, vm.active_sheet));
        }
        PyRef keywords = checked(PyDict_New());
        check_status(PyDict_SetItemString(keywords.get(), "columns", labels(last_col).get()));
        check_status(PyDict_SetItemString(keywords.get(), "index", labels(last_row).get()));
        PyRef positional = checked(PyTuple_Pack(1, data.get()));
        return checked(PyObject_Call(frame_type.get(), positional.get(), keywords.get()));
    });
}

const PyMethodDef methods[] = {
    fast_method("iter_rows", iter_rows,
                "iter_rows($self, min_row=1, max_row=None, min_col=1, max_col=None, sheet=None)\n--\n\n"
                "The values of a window as a list of rows; open bounds end at the last non-empty row or "
                "column."),
    fast_method("iter_cols", iter_cols,
                "iter_cols($self, min_row=1, max_row=None, min_col=1, max_col=None, sheet=None)\n--\n\n"
                "The values of a window as a list of columns; open bounds end at the last non-empty row "
                "or column."),
    noargs_method("cells_df", cells_df,
                  "cells_df($self)\n--\n\n"
                  "The active sheet as a pandas DataFrame labelled from 1, None where a cell is empty."),
};

}  // namespace

std::span<const PyMethodDef> vm_row_methods() { return methods; }

}  // namespace vantrel::py
