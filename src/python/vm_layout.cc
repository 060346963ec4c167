// Vm methods on a sheet's layout: merged ranges, range sort, hidden rows and columns, row heights and
// column widths. Addresses and bounds are checked before the sheet is resolved, and all before a change.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "python/address.h"
#include "python/vm_object.h"
#include "vm/merges.h"
#include "vm/row_col_props.h"
#include "vm/sort.h"

namespace vantrel::py {
namespace {

// Builds the list at its final length and fills each slot in place. If a conversion throws
// part-way, the PyRef still owns the partly filled list.
PyRef index_list(const std::vector<std::uint32_t>& numbers) {
    PyRef list = checked(PyList_New(static_cast<Py_ssize_t>(numbers.size())));
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        // PyList_SET_ITEM steals the reference, so release() hands the new int to the list rather
        // than leaving the PyRef to drop it.
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), checked(PyLong_FromUnsignedLong(numbers[i])).release());
    }
    return list;
}

// An explicit size of 15.0 comes back as the float 15.0. An absent std::optional, meaning no
// explicit size is stored, comes back as None.
PyRef size_object(std::optional<double> size) { return size ? checked(PyFloat_FromDouble(*size)) : py_none(); }

// The range argument of the merge and sort methods: parsed, then held to the grid.
CellRect grid_range(const std::string& addr) {
    // Parsing comes first, so malformed text is reported as such before any grid bound is tested.
    const CellRect rect = parse_range_address(addr);
    check_range_in_grid(rect);
    return rect;
}

using MergeEdit = void (*)(Vm&, std::string_view, const CellRect&);

// Both merge and unmerge use this body. The range is parsed and held to the grid before the sheet
// is resolved, so a bad address is reported even when the sheet name is bad too. `edit` then runs
// under the exclusive borrow that vm_edit takes.
PyObject* edit_merges(PyObject* self, const Params& params, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames, MergeEdit edit) {
    return vm_edit(self, params, args, nargs, kwnames, [&](Vm& vm, const Args& a) {
        const std::string addr = a.text(0);
        const std::optional<std::string> sheet = a.opt_text(1);
        const CellRect rect = grid_range(addr);
        // The key is resolved only after all argument checks pass. The edit receives the resolved
        // key, never the name as given.
        const std::string key = vm.resolve_sheet_key(sheet);
        edit(vm, key, rect);
        return py_none();
    });
}

PyObject* merge_cells(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.merge_cells()", {"addr", "sheet"}, 1};
    // The vantrel:: prefix is needed: the unqualified name would find this wrapper, which hides
    // the engine function of the same name.
    return edit_merges(self, params, args, nargs, kwnames, vantrel::merge_cells);
}

PyObject* unmerge_cells(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.unmerge_cells()", {"addr", "sheet"}, 1};
    return edit_merges(self, params, args, nargs, kwnames, vantrel::unmerge_cells);
}

PyObject* merged_cells(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.merged_cells()", {"sheet"}, 0};
    return vm_query(self, params, args, nargs, kwnames, [](const Vm& vm, const Args& a) {
        // The shared borrow keeps the workbook unchanged while the key and the merges are read.
        const std::string& key = vm.resolve_sheet_key(a.opt_text(0));
        PyRef list = checked(PyList_New(0));
        const auto found = vm.merges.find(key);
        // A sheet that has never had a merge has no entry in vm.merges. Such a sheet gives an
        // empty list, not a failure.
        if (found == vm.merges.end()) return list;
        for (const CellRect& merge : found->second) {
            const std::string text = format_range_a1(merge);
            PyRef item = checked(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
            // PyList_Append takes its own reference, unlike PyList_SET_ITEM above. So `item` keeps
            // its reference and drops it at the end of each iteration.
            check_status(PyList_Append(list.get(), item.get()));
        }
        return list;
    });
}

PyObject* sort_range(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // The trailing 2 makes addr and key_col required, matching the docstring's signature;
    // descending, header and sheet are optional.
    static constexpr Params params{"Vm.sort_range()", {"addr", "key_col", "descending", "header", "sheet"}, 2};
    return vm_edit(self, params, args, nargs, kwnames, [](Vm& vm, const Args& a) {
        const std::string addr = a.text(0);
        const std::uint32_t key_col = a.u32(1);
        const bool descending = a.flag_or(2, false);
        const bool header = a.flag_or(3, false);
        const std::optional<std::string> sheet = a.opt_text(4);
        const CellRect rect = grid_range(addr);
        // key_col is a sheet column, not an offset inside the range. For C2:E9 the columns are 3
        // to 5, so key_col 4 (D) passes and key_col 2 fails. This check also runs before the sheet
        // is resolved.
        if (key_col < rect.first_col || key_col > rect.last_col) {
            fail("key_col {} is outside the range's columns {} to {}", key_col, rect.first_col, rect.last_col);
        }
        const std::string key = vm.resolve_sheet_key(sheet);
        vantrel::sort_range(vm, key, rect, key_col, descending, header);
        return py_none();
    });
}

using SizeOf = std::optional<double> (*)(const Vm&, std::string_view, std::uint32_t);
using HiddenOf = std::vector<std::uint32_t> (*)(const Vm&, std::string_view);
using SetHidden = void (*)(Vm&, std::string_view, std::uint32_t, bool);

// This body serves row_height and column_width. check_index is check_grid_row or check_grid_col,
// and it gets params.names[0] ("row" or "col") so its failure names the argument the caller
// passed.
PyObject* size_query(PyObject* self, const Params& params, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames, SizeOf size_of, void (*check_index)(std::uint64_t, std::string_view)) {
    return vm_query(self, params, args, nargs, kwnames, [&](const Vm& vm, const Args& a) {
        const std::uint32_t index = a.u32(0);
        const std::optional<std::string> sheet = a.opt_text(1);
        check_index(index, params.names[0]);
        // The index is checked before the sheet is resolved, matching the order of the edit
        // methods.
        return size_object(size_of(vm, vm.resolve_sheet_key(sheet), index));
    });
}

PyObject* hidden_query(PyObject* self, const Params& params, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames, HiddenOf hidden_of) {
    return vm_query(self, params, args, nargs, kwnames, [&](const Vm& vm, const Args& a) {
        // The engine function returns the indexes. The docstrings promise them ascending, and
        // index_list keeps their order.
        return index_list(hidden_of(vm, vm.resolve_sheet_key(a.opt_text(0))));
    });
}

// The bound is tested before the sheet is resolved, so a bad number is reported even with a bad sheet.
PyObject* hidden_edit(PyObject* self, const Params& params, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames, std::uint32_t bound, const char* message, SetHidden set_hidden) {
    return vm_edit(self, params, args, nargs, kwnames, [&](Vm& vm, const Args& a) {
        const std::uint32_t index = a.u32(0);
        // `hidden` defaults to true, so set_row_hidden(5) hides row 5, while set_row_hidden(5,
        // False) shows it again.
        const bool hidden = a.flag_or(1, true);
        const std::optional<std::string> sheet = a.opt_text(2);
        // Indexes are 1-based: 0 fails, as does anything above `bound`. The message goes through
        // "{}" so its text is never read as a format string.
        if (index == 0 || index > bound) fail("{}", message);
        const std::string key = vm.resolve_sheet_key(sheet);
        // set_hidden gets the already-validated 1-based index and the resolved sheet key.
        set_hidden(vm, key, index, hidden);
        return py_none();
    });
}

PyObject* row_height(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.row_height()", {"row", "sheet"}, 1};
    // The grid check is passed as a plain function pointer, and size_query calls it with "row" as
    // the argument name.
    return size_query(self, params, args, nargs, kwnames, vantrel::row_height, check_grid_row);
}

PyObject* column_width(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.column_width()", {"col", "sheet"}, 1};
    // Same path as row_height, with column bounds and "col" in the failure text.
    return size_query(self, params, args, nargs, kwnames, vantrel::column_width, check_grid_col);
}

PyObject* hidden_rows(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.hidden_rows()", {"sheet"}, 0};
    return hidden_query(self, params, args, nargs, kwnames, vantrel::hidden_rows);
}

PyObject* hidden_columns(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.hidden_columns()", {"sheet"}, 0};
    return hidden_query(self, params, args, nargs, kwnames, vantrel::hidden_columns);
}

PyObject* set_row_hidden(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.set_row_hidden()", {"row", "hidden", "sheet"}, 1};
    // The bound and its message travel separately: kMaxRows decides the test, while the string is
    // only the text raised.
    return hidden_edit(self, params, args, nargs, kwnames, kMaxRows, "row must be between 1 and 1_048_576",
                       vantrel::set_row_hidden);
}

PyObject* set_column_hidden(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.set_column_hidden()", {"col", "hidden", "sheet"}, 1};
    return hidden_edit(self, params, args, nargs, kwnames, kMaxCols, "col must be between 1 and 16_384",
                       vantrel::set_column_hidden);
}

// Each docstring opens with "name($self, ...)\n--\n\n", the form from which Python takes
// __text_signature__ for inspect and help. Each entry here is built with fast_method, so Python
// passes arguments by vectorcall with keywords.
const PyMethodDef methods[] = {
    fast_method("merge_cells", merge_cells,
                "merge_cells($self, addr, sheet=None)\n--\n\n"
                "Merges a range such as \"A1:B2\"; it must span two cells and overlap no existing merge. "
                "Only its upper-left cell keeps its value, as in Excel: the others are emptied, and a value "
                "or formula written into one of them later is refused with ValueError."),
    fast_method("unmerge_cells", unmerge_cells,
                "unmerge_cells($self, addr, sheet=None)\n--\n\n"
                "Removes the merge that is exactly the given range."),
    fast_method("merged_cells", merged_cells,
                "merged_cells($self, sheet=None)\n--\n\n"
                "The merged ranges of a sheet as \"A1:B2\" texts, in the order they were added."),
    fast_method("sort_range", sort_range,
                "sort_range($self, addr, key_col, descending=False, header=False, sheet=None)\n--\n\n"
                "Sorts the rows of a range stably by the column key_col (1 = A): numbers, texts (ignoring "
                "case), FALSE, TRUE, then error values, descending the reverse, and empty keys last either "
                "way, as in Excel. With header the first row stays. Each cell "
                "moves with its row, formula, format, link and note included; a moved formula's relative "
                "row references move with it, as in Excel."),
    fast_method("row_height", row_height,
                "row_height($self, row, sheet=None)\n--\n\n"
                "The explicit height of a row in points, or None."),
    fast_method("column_width", column_width,
                "column_width($self, col, sheet=None)\n--\n\n"
                "The explicit width of a column in characters, or None."),
    fast_method("hidden_rows", hidden_rows,
                "hidden_rows($self, sheet=None)\n--\n\n"
                "The hidden rows, ascending."),
    fast_method("hidden_columns", hidden_columns,
                "hidden_columns($self, sheet=None)\n--\n\n"
                "The hidden columns, ascending."),
    fast_method("set_row_hidden", set_row_hidden,
                "set_row_hidden($self, row, hidden=True, sheet=None)\n--\n\n"
                "Hides or shows one row."),
    fast_method("set_column_hidden", set_column_hidden,
                "set_column_hidden($self, col, hidden=True, sheet=None)\n--\n\n"
                "Hides or shows one column."),
};

}  // namespace

// The span views this file's static table. method_table in vm_object.cc copies the entries into
// the class's joined table and adds the null sentinel there, so none is needed here.
std::span<const PyMethodDef> vm_layout_methods() { return methods; }

}  // namespace vantrel::py
