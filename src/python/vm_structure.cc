// Vm methods that restructure a sheet or rename one: insert and delete rows and columns, move a range,
// rename a sheet. Every argument and bound is checked before the sheet is resolved, and all before a change.
#include <cstdint>
#include <optional>
#include <string>

#include "python/address.h"
#include "python/vm_object.h"
#include "vm/band_edits.h"
#include "vm/move_range.h"
#include "vm/rename.h"

namespace vantrel::py {
namespace {

using BandOperation = void (*)(Vm&, std::string_view, std::uint32_t, std::uint32_t);

// idx and amount are each held to the grid on their own; the band they make may run past its end.
PyObject* band_edit(PyObject* self, const Params& params, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames, std::uint32_t bound, const char* message, BandOperation operation) {
    // The order of steps is: read the arguments, check the bounds, resolve the sheet, then run the
    // operation. A bad number is therefore reported before a bad sheet name, and both are reported
    // before anything changes. With rows, idx kMaxRows and amount 5 pass these checks even though
    // the band reaches past the grid; only the insert path refuses what that would push off.
    return vm_edit(self, params, args, nargs, kwnames, [&](Vm& vm, const Args& a) {
        const std::uint32_t idx = a.u32(0);
        // amount defaults to 1 when it is not given. An explicit 0 is refused by the check below
        // rather than treated as a no-op.
        const std::uint32_t amount = a.u32_or(1, 1);
        const std::optional<std::string> sheet = a.opt_text(2);
        // idx and amount are each compared to bound on their own, so idx + amount is never
        // computed here and cannot overflow 32 bits.
        if (idx == 0 || idx > bound || amount == 0 || amount > bound) fail("{}", message);
        // Called after the bound check; the sheet argument may be None and is resolved by
        // resolve_sheet_key.
        const std::string key = vm.resolve_sheet_key(sheet);
        operation(vm, key, idx, amount);
        return py_none();
    });
}

// An insert that would push a non-empty cell, a merge or a table off the grid is refused before anything
// changes, as spreadsheet applications refuse it, rather than losing what it pushes off.
template <BandAxis axis>
void checked_insert(Vm& vm, std::string_view key, std::uint32_t at, std::uint32_t count) {
    // Chosen at compile time from the template argument, so one body serves both axes. It picks
    // the words of the message and the insert function.
    constexpr bool rows = axis == BandAxis::Rows;
    // A non-empty result names what would be pushed past the last row or column, and it becomes
    // the refusal. An empty result lets the insert go ahead.
    if (const auto what = insert_pushes_off_grid(vm, key, axis, at, count)) {
        // The message reports the count, the position, what was found and the grid limit, so the
        // caller can see how far over the insert would go.
        fail("Cannot insert {} {} at {} {}: {} would be pushed past the last {} ({})", count,
             rows ? "row(s)" : "column(s)", rows ? "row" : "column", at, *what, rows ? "row" : "column",
             rows ? kMaxRows : kMaxCols);
    }
    (rows ? vantrel::insert_rows : vantrel::insert_cols)(vm, key, at, count);
}

// The refusal texts band_edit reports when idx or amount fail the bound passed alongside them.
constexpr const char* kRowBound = "idx and amount must be between 1 and 1_048_576";
constexpr const char* kColumnBound = "idx and amount must be between 1 and 16_384";

// Passes checked_insert rather than vantrel::insert_rows, so the push-off check runs before any
// row moves.
PyObject* insert_rows(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.insert_rows()", {"idx", "amount", "sheet"}, 1};
    return band_edit(self, params, args, nargs, kwnames, kMaxRows, kRowBound, checked_insert<BandAxis::Rows>);
}

// Deletes go straight to vantrel::delete_rows, with no push-off check. Whatever band reaches past
// the grid is left to that function.
PyObject* delete_rows(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.delete_rows()", {"idx", "amount", "sheet"}, 1};
    return band_edit(self, params, args, nargs, kwnames, kMaxRows, kRowBound, vantrel::delete_rows);
}

// The column counterpart of insert_rows: kMaxCols is the bound, and the push-off check runs for
// columns.
PyObject* insert_cols(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.insert_cols()", {"idx", "amount", "sheet"}, 1};
    return band_edit(self, params, args, nargs, kwnames, kMaxCols, kColumnBound, checked_insert<BandAxis::Columns>);
}

// Column deletes likewise pass the shared bound check and then call vantrel::delete_cols directly.
PyObject* delete_cols(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.delete_cols()", {"idx", "amount", "sheet"}, 1};
    return band_edit(self, params, args, nargs, kwnames, kMaxCols, kColumnBound, vantrel::delete_cols);
}

// The order of steps is: parse the address, check the range against the grid, check the
// destination, and only then resolve the sheet and move.
PyObject* move_range(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.move_range()", {"addr", "rows", "cols", "sheet"}, 1};
    return vm_edit(self, params, args, nargs, kwnames, [](Vm& vm, const Args& a) {
        const std::string addr = a.text(0);
        // raw(1) is null when the argument was not passed, and then rows is 0. A passed value is
        // read as a signed 64-bit number, so it may be negative.
        const std::int64_t rows = a.raw(1) == nullptr ? 0 : a.i64(1);
        const std::int64_t cols = a.raw(2) == nullptr ? 0 : a.i64(2);
        const std::optional<std::string> sheet = a.opt_text(3);
        const CellRect source = parse_range_address(addr);
        // Ensures the corners are inside the grid. That keeps them small enough for the offset
        // comparisons below to be done without overflow.
        check_range_in_grid(source);
        // Compared as rows >= 1 - first_row and so on: the offsets may be any 64-bit number, the corners are small.
        const auto at_least = [](std::uint32_t corner, std::int64_t offset, std::int64_t floor) {
            // Rearranged from corner + offset >= floor so that a 64-bit offset near its limit
            // cannot overflow. For example, with first_row 3, rows -2 passes (-2 >= 1 - 3) and
            // lands on row 1, while rows -3 is refused.
            return offset >= floor - std::int64_t{corner};
        };
        if (!at_least(source.first_row, rows, 1) || !at_least(source.first_col, cols, 1)) {
            fail("move destination is out of bounds (row/col must stay >= 1)");
        }
        // This uses the same rearrangement on the far corner. With last_row at kMaxRows - 6, rows
        // 6 is allowed and puts the range on the last row, while rows 7 is refused.
        if (rows > std::int64_t{kMaxRows} - source.last_row || cols > std::int64_t{kMaxCols} - source.last_col) {
            fail("move destination exceeds sheet bounds (max row {}, max col {})", kMaxRows, kMaxCols);
        }
        const std::string key = vm.resolve_sheet_key(sheet);
        // After the checks above, first_row + rows lies between 1 and kMaxRows (and the column sum
        // between 1 and kMaxCols), so the casts keep the value.
        vantrel::move_range(vm, key, source, static_cast<std::uint32_t>(source.first_row + rows),
                            static_cast<std::uint32_t>(source.first_col + cols));
        return py_none();
    });
}

// Both names are read before the workbook is consulted, so an argument error comes first.
PyObject* rename_sheet(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.rename_sheet()", {"old_name", "new_name"}, 2};
    return vm_edit(self, params, args, nargs, kwnames, [](Vm& vm, const Args& a) {
        const std::string old_name = a.text(0);
        const std::string new_name = a.text(1);
        // The new name is checked only when old_name exists. Otherwise both names go to
        // vantrel::rename_sheet as given.
        if (vm.sheets.contains(sheet_key(old_name))) check_sheet_name_arg(new_name, "new_name");
        vantrel::rename_sheet(vm, old_name, new_name);
        return py_none();
    });
}

// The structural edits of Vm with their Python signatures and docstrings; vm_structure_methods
// exposes them.
const PyMethodDef methods[] = {
    fast_method("insert_rows", insert_rows,
                "insert_rows($self, idx, amount=1, sheet=None)\n--\n\n"
                "Inserts amount empty rows before row idx; everything below moves down and every formula "
                "reference follows; refused with ValueError, changing nothing, when a non-empty cell, merge, "
                "table, hidden row or row height would be pushed past row 1,048,576."),
    fast_method("delete_rows", delete_rows,
                "delete_rows($self, idx, amount=1, sheet=None)\n--\n\n"
                "Deletes amount rows from row idx; everything below moves up, and references into the "
                "deleted rows become #REF!; refused with ValueError, changing nothing, when the rows hold a "
                "table's header row or every data row but not the whole table; deleting a table's totals "
                "row turns its totals row off."),
    fast_method("insert_cols", insert_cols,
                "insert_cols($self, idx, amount=1, sheet=None)\n--\n\n"
                "Inserts amount empty columns before column idx; everything to the right moves right and "
                "every formula reference follows; refused with ValueError, changing nothing, when a non-empty "
                "cell, merge, table, hidden column or column width would be pushed past column 16,384."),
    fast_method("delete_cols", delete_cols,
                "delete_cols($self, idx, amount=1, sheet=None)\n--\n\n"
                "Deletes amount columns from column idx; everything to the right moves left, and "
                "references into the deleted columns become #REF!."),
    fast_method("move_range", move_range,
                "move_range($self, addr, rows=0, cols=0, sheet=None)\n--\n\n"
                "Moves a range by rows and cols, as cut and paste: cells, merges, tables, validations, "
                "links and notes inside it and cell formats move, formulas on every sheet follow the moved "
                "cells, and the destination ends holding exactly what the source held, blanks included; a "
                "reference to a cell the moved ones replaced becomes #REF!. A range reference with one corner "
                "among the moved cells follows it where a cut and paste plainly does (=SUM(A1:A5) with A5 "
                "moved to A10 reads =SUM(A1:A10)); any other refuses the move with ValueError."),
    fast_method("rename_sheet", rename_sheet,
                "rename_sheet($self, old_name, new_name)\n--\n\n"
                "Renames a sheet; formulas naming it on every sheet, and the workbook's defined names at "
                "the next save, follow the new name."),
};

}  // namespace

// A span over the static table, valid for the life of the module.
std::span<const PyMethodDef> vm_structure_methods() { return methods; }

}  // namespace vantrel::py
