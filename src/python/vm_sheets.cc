// Vm methods on the workbook's list of sheets: list, activate or add, delete, copy and move a sheet, and
// read a sheet's visibility. Every check runs before the workbook changes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "python/vm_object.h"
#include "vm/sheets.h"

namespace vantrel::py {
namespace {

// Builds a fresh list and appends one str per key, in the order sorted_sheet_keys gives them. If
// an append fails, check_status ends the query before the list is returned.
PyObject* sheet_names(PyObject* self, PyObject*) {
    return vm_query_noargs(self, [](const Vm& vm) {
        PyRef list = checked(PyList_New(0));
        for (const std::string& key : vm.sorted_sheet_keys()) check_status(PyList_Append(list.get(), py_text(key).get()));
        return list;
    });
}

// Read-only query that hands back the stored active_sheet text as a str.
PyObject* active_sheet(PyObject* self, PyObject*) {
    return vm_query_noargs(self, [](const Vm& vm) { return py_text(vm.active_sheet); });
}

// Needs an exclusive edit because it may both add a sheet and change which sheet is active. The
// name is taken as given, and the sheet is looked up through sheet_key.
PyObject* set_sheet(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.set_sheet()", {"name", "index"}, 1};
    return vm_edit(self, params, args, nargs, kwnames, [](Vm& vm, const Args& a) {
        const std::string name = a.text(0);
        const std::optional<std::uint64_t> index = a.opt_u64(1);
        // The name check runs only for a sheet that does not exist yet. An existing sheet is found
        // through its sheet_key and activated whatever its name, and a refused new name fails
        // here, before ensure_sheet has added anything.
        if (!vm.sheets.contains(sheet_key(name))) check_sheet_name_arg(name, "name");
        // Must come before activate_sheet so that the sheet exists when it is activated. The
        // optional index goes through unchanged, and None means no position was given.
        vm.ensure_sheet(name, index);
        vm.activate_sheet(name);
        return py_none();
    });
}

// No checks are made here. The name goes straight to vantrel::delete_sheet, which decides what a
// missing name or the only sheet leads to.
PyObject* delete_sheet(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.delete_sheet()", {"name"}, 1};
    return vm_edit(self, params, args, nargs, kwnames, [](Vm& vm, const Args& a) {
        vantrel::delete_sheet(vm, a.text(0));
        return py_none();
    });
}

// Both names are read before any check, so a missing argument fails before the workbook is
// consulted.
PyObject* copy_sheet(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.copy_sheet()", {"source_name", "new_name"}, 2};
    return vm_edit(self, params, args, nargs, kwnames, [](Vm& vm, const Args& a) {
        const std::string source = a.text(0);
        const std::string target = a.text(1);
        // The new name is checked only when the source key is present. When it is absent, both
        // names go to vantrel::copy_sheet as given.
        if (vm.sheets.contains(sheet_key(source))) check_sheet_name_arg(target, "new_name");
        vantrel::copy_sheet(vm, source, target);
        return py_none();
    });
}

// new_index is read as an unsigned 64-bit value and is not bounded here. Clamping a value past the
// end is left to vantrel::move_sheet.
PyObject* move_sheet(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.move_sheet()", {"name", "new_index"}, 2};
    return vm_edit(self, params, args, nargs, kwnames, [](Vm& vm, const Args& a) {
        const std::string name = a.text(0);
        const std::uint64_t index = a.u64(1);
        vantrel::move_sheet(vm, name, index);
        return py_none();
    });
}

// A read-only query: the state vm.sheet_state returns for the name is turned into its text form by
// sheet_state_text.
PyObject* sheet_state(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.sheet_state()", {"name"}, 1};
    return vm_query(self, params, args, nargs, kwnames, [](const Vm& vm, const Args& a) {
        return py_text(sheet_state_text(vm.sheet_state(a.text(0))));
    });
}

// The sheet methods of Vm, each with its Python signature and docstring. vm_sheet_methods exposes
// this table.
const PyMethodDef methods[] = {
    noargs_method("sheet_names", sheet_names,
                  "sheet_names($self)\n--\n\n"
                  "The sheet names, lower-cased and sorted alphabetically (not in workbook order)."),
    noargs_method("active_sheet", active_sheet,
                  "active_sheet($self)\n--\n\n"
                  "The lower-cased name of the active sheet."),
    fast_method("set_sheet", set_sheet,
                "set_sheet($self, name, index=None)\n--\n\n"
                "Makes the named sheet active, first adding it at position index (0 first; default: last) "
                "when it does not exist."),
    fast_method("delete_sheet", delete_sheet,
                "delete_sheet($self, name)\n--\n\n"
                "Deletes a sheet and everything kept for it; formulas on other sheets that named it read "
                "#REF! in its place (=Data!B3*2 becomes =#REF!B3*2), so a sheet added later under the name "
                "takes none over. Deleting the active sheet activates the sheet that takes its place; the "
                "only sheet cannot be deleted."),
    fast_method("copy_sheet", copy_sheet,
                "copy_sheet($self, source_name, new_name)\n--\n\n"
                "Appends a copy of a sheet under a new name, whole, as Excel copies it: cells, formulas, "
                "merges, layout, validations and, from a loaded sheet, conditional formats, hyperlinks, notes, "
                "views, print settings and sheet-local names; its tables under fresh names, which the copy's "
                "formulas take."),
    fast_method("move_sheet", move_sheet,
                "move_sheet($self, name, new_index)\n--\n\n"
                "Moves a sheet to position new_index of the workbook order (0 first; past the end: last)."),
    fast_method("sheet_state", sheet_state,
                "sheet_state($self, name)\n--\n\n"
                "The visibility of a sheet: \"visible\", \"hidden\" or \"veryHidden\"."),
};

}  // namespace

// Returns a span over the static table, so its entries live as long as the module.
std::span<const PyMethodDef> vm_sheet_methods() { return methods; }

}  // namespace vantrel::py
