// The Python class Vm: its instance layout, the class object, and the helpers its method families use
// to run in the method frame. A query never gets a writable workbook; only an edit borrows exclusively.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <utility>

#include "python/frame.h"
#include "vm/state.h"

namespace vantrel::py {

struct VmObject {
    PyObject_HEAD
    BorrowCounter borrow;
    Vm state;
};

// The class object, created on first use and kept for the life of the process.
PyObject* vm_type();
// A new Vm object owning `state`.
PyRef wrap_vm(Vm state);

// The signature of the vectorcall methods, and their table entry.
using FastMethod = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyMethodDef fast_method(const char* name, FastMethod fn, const char* doc);
PyMethodDef noargs_method(const char* name, PyCFunction fn, const char* doc);

// Method tables by family; vm_object.cc joins them into the class.
std::span<const PyMethodDef> vm_cell_methods();
std::span<const PyMethodDef> vm_row_methods();
std::span<const PyMethodDef> vm_formula_methods();
std::span<const PyMethodDef> vm_sheet_methods();
std::span<const PyMethodDef> vm_layout_methods();
std::span<const PyMethodDef> vm_load_methods();
std::span<const PyMethodDef> vm_save_methods();
std::span<const PyMethodDef> vm_run_methods();
std::span<const PyMethodDef> vm_validation_methods();
std::span<const PyMethodDef> vm_structure_methods();
std::span<const PyMethodDef> vm_style_methods();
std::span<const PyMethodDef> vm_autofilter_methods();
std::span<const PyMethodDef> vm_table_methods();

// The module function run_macro (it builds a Vm state of its own).
PyMethodDef run_macro_function();

inline VmObject* as_vm(PyObject* self) { return reinterpret_cast<VmObject*>(self); }

// The cells of the sheet a `sheet` argument names (absent: the active sheet); fails "Sheet '{}' not
// found" with the name as given.
const CellMap& resolved_cells(const Vm& vm, const std::optional<std::string>& sheet);
// And its array extents, or null when it has none (vm/array_edits.h).
const AnswerExtents* resolved_extents(const Vm& vm, const std::optional<std::string>& sheet);

// check_sheet_name, failing with the argument named first ("new_name: Sheet name ...").
void check_sheet_name_arg(std::string_view name, const char* argument);

// body(const Vm&, const Args&) under a shared borrow.
template <typename Body>
PyObject* vm_query(PyObject* self, const Params& params, PyObject* const* args, Py_ssize_t nargs,
                   PyObject* kwnames, Body&& body) noexcept {
    VmObject* object = as_vm(self);
    return method(object, Borrow::Shared, params, args, nargs, kwnames,
                  [&](const Args& bound) { return body(std::as_const(object->state), bound); });
}

// body(Vm&, const Args&) under an exclusive borrow.
template <typename Body>
PyObject* vm_edit(PyObject* self, const Params& params, PyObject* const* args, Py_ssize_t nargs,
                  PyObject* kwnames, Body&& body) noexcept {
    VmObject* object = as_vm(self);
    return method(object, Borrow::Exclusive, params, args, nargs, kwnames,
                  [&](const Args& bound) { return body(object->state, bound); });
}

// body(const Vm&) under a shared borrow, for methods without parameters.
template <typename Body>
PyObject* vm_query_noargs(PyObject* self, Body&& body) noexcept {
    return guarded([&] {
        BorrowGuard guard(as_vm(self)->borrow, Borrow::Shared);
        return body(std::as_const(as_vm(self)->state));
    });
}

}  // namespace vantrel::py
