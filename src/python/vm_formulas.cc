// Vm methods that give cells formulas and recalculate the active sheet. A batch applies its entries one
// by one and keeps those stored before a failure; every other failing call leaves the workbook as it was.
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "formula/formula_groups.h"
#include "formula/recalc.h"
#include "python/vm_object.h"
#include "types/a1.h"
#include "vm/formula_batch.h"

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
        FormulaBatchParser parser;
        while (PyDict_Next(formulas, &pos, &key, &value)) {
            const CellPos cell = batch_key(key);
            set_cell_formula_of_batch(vm, cell.row, cell.col, batch_formula(value), parser);
        }
        return py_none();
    });
}

// "recalculate skipped 2 formulas it cannot evaluate (...): B2, C5", naming the first few cells.
std::string skipped_formulas_message(const RecalcReport& report) {
    std::string cells;
    for (const CellPos& pos : report.first_skipped) {
        if (!cells.empty()) cells += ", ";
        cells += a1_cell_text(pos.row, pos.col);
    }
    if (report.skipped > report.first_skipped.size()) cells += ", ...";
    return fmt::format("recalculate skipped {} formula{} it cannot evaluate (text that does not parse, or a "
                       "reference to a sheet), keeping their values: {}",
                       report.skipped, report.skipped == 1 ? "" : "s", cells);
}

// The warning for skipped formulas, issued after the borrow has ended (a warning filter runs Python
// code). A RuntimeError of the pass stays the exception raised; a warning turned into an error by the
// filters is raised only when the pass itself succeeded.
PyObject* warn_skipped(PyObject* result, const RecalcReport& report) {
    if (report.skipped == 0) return result;
    const std::string message = skipped_formulas_message(report);
    if (result == nullptr) {
        PyObject* type = nullptr;
        PyObject* value = nullptr;
        PyObject* traceback = nullptr;
        PyErr_Fetch(&type, &value, &traceback);
        if (PyErr_WarnEx(PyExc_RuntimeWarning, message.c_str(), 1) < 0) PyErr_Clear();
        PyErr_Restore(type, value, traceback);
        return nullptr;
    }
    if (PyErr_WarnEx(PyExc_RuntimeWarning, message.c_str(), 1) < 0) {
        Py_DECREF(result);
        return nullptr;
    }
    return result;
}

PyObject* recalculate(PyObject* self, PyObject*) {
    RecalcReport report;
    PyObject* result = guarded(PyExc_RuntimeError, [&] {
        BorrowGuard guard(as_vm(self)->borrow, Borrow::Exclusive);
        {
            GilRelease released;
            as_vm(self)->state.recalculate(&report);
        }
        return py_none();
    });
    return warn_skipped(result, report);
}

const PyMethodDef methods[] = {
    fast_method("set_cell_formula", set_cell_formula,
                "set_cell_formula($self, row, col, formula)\n--\n\n"
                "Stores a formula in the active sheet and evaluates it at once against the sheet as it "
                "stands; its value may be an error value (=1/0 stores #DIV/0!); a formula that does not "
                "parse, or goes beyond the Limits, raises ValueError and stores nothing."),
    fast_method("set_cell_formula_batch", set_cell_formula_batch,
                "set_cell_formula_batch($self, formulas)\n--\n\n"
                "Stores {(row, col): formula} entries one by one in dict order, each evaluated after the "
                "ones before it; the first failure raises, keeping the entries already stored."),
    noargs_method("recalculate", recalculate,
                  "recalculate($self)\n--\n\n"
                  "Re-evaluates every formula of the active sheet, each after the formula cells it reads; "
                  "a formula whose answer in Excel is an error value stores that error value; one that "
                  "goes beyond the Limits keeps its value, and after the pass the first such failure "
                  "raises RuntimeError with the count of the others. Formulas it cannot evaluate (text "
                  "that does not parse, a sheet-qualified reference) are skipped with one RuntimeWarning."),
};

}  // namespace

std::span<const PyMethodDef> vm_formula_methods() { return methods; }

}  // namespace vantrel::py
