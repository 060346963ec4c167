// Vm methods that give cells formulas and recalculate the active sheet. A batch applies its entries one
// by one and keeps those stored before a failure; every other failing call leaves the workbook as it was.
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "python/vm_object.h"

namespace vantrel::py {
namespace {

PyObject* as_dict(PyObject* object) {
    if (PyDict_Check(object)) return object;
    raise_not_instance(object, "dict");
}

// A batch key: a tuple of two ints that fit 32 bits, anything else refused with one message.
CellPos batch_key(PyObject* key) {
    try {
        if (!PyTuple_Check(key) || PyTuple_GET_SIZE(key) != 2) throw PyErrorSet{};
        PyObject* row = PyTuple_GET_ITEM(key, 0);
        PyObject* col = PyTuple_GET_ITEM(key, 1);
        if (!PyLong_Check(row) || !PyLong_Check(col)) throw PyErrorSet{};
        return CellPos{to_u32(row), to_u32(col)};
    } catch (const PyErrorSet&) {
        PyErr_Clear();
        raise(PyExc_TypeError, "keys must be (row, col) tuples of integers");
    }
}

std::string batch_formula(PyObject* value) {
    try {
        return to_text(value);
    } catch (const PyErrorSet&) {
        PyErr_Clear();
        raise(PyExc_TypeError, "values must be formula strings");
    }
}

PyObject* set_cell_formula(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.set_cell_formula()", {"row", "col", "formula"}, 3};
    return vm_edit(self, params, args, nargs, kwnames, [](Vm& vm, const Args& a) {
        const std::uint32_t row = a.u32(0);
        const std::uint32_t col = a.u32(1);
        vm.set_cell_formula(row, col, a.text(2));
        return py_none();
    });
}

PyObject* set_cell_formula_batch(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.set_cell_formula_batch()", {"formulas"}, 1};
    return vm_edit(self, params, args, nargs, kwnames, [](Vm& vm, const Args& a) {
        PyObject* formulas = a.convert(0, as_dict);
        // Nothing below runs Python code, so the dict cannot change while it is walked.
        Py_ssize_t pos = 0;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        while (PyDict_Next(formulas, &pos, &key, &value)) {
            const CellPos cell = batch_key(key);
            vm.set_cell_formula(cell.row, cell.col, batch_formula(value));
        }
        return py_none();
    });
}

PyObject* recalculate(PyObject* self, PyObject*) {
    return guarded(PyExc_RuntimeError, [&] {
        BorrowGuard guard(as_vm(self)->borrow, Borrow::Exclusive);
        as_vm(self)->state.recalculate();
        return py_none();
    });
}

const PyMethodDef methods[] = {
    fast_method("set_cell_formula", set_cell_formula,
                "set_cell_formula($self, row, col, formula)\n--\n\n"
                "Stores a formula in the active sheet and evaluates it at once against the sheet as it "
                "stands; a formula that fails to parse or evaluate raises ValueError and stores nothing."),
    fast_method("set_cell_formula_batch", set_cell_formula_batch,
                "set_cell_formula_batch($self, formulas)\n--\n\n"
                "Stores {(row, col): formula} entries one by one in dict order, each evaluated after the "
                "ones before it; the first failure raises, keeping the entries already stored."),
    noargs_method("recalculate", recalculate,
                  "recalculate($self)\n--\n\n"
                  "Re-evaluates the formulas of the active sheet, each after the formula cells it reads; "
                  "a failure raises RuntimeError, keeping the values stored before it."),
};

}  // namespace

std::span<const PyMethodDef> vm_formula_methods() { return methods; }

}  // namespace vantrel::py
