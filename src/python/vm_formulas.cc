// Vm methods that give cells formulas and recalculate the active sheet. A batch applies its entries one
// by one and keeps those stored before a failure; every other failing call leaves the workbook as it was.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "formula/formula_groups.h"
#include "formula/formula_limits.h"
#include "formula/recalc.h"
#include "python/address.h"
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

// "B2, C5 and 38 more": the first items of a count, at most RecalcReport::kCellsNamed of them.
template <typename Item, typename Text>
std::string named_list(const std::vector<Item>& first, std::size_t count, Text text_of) {
    std::string list;
    const std::size_t named = std::min(first.size(), RecalcReport::kCellsNamed);
    for (std::size_t i = 0; i < named; ++i) {
        if (i > 0) list += ", ";
        list += text_of(first[i]);
    }
    if (count > named) list += fmt::format(" and {} more", count - named);
    return list;
}

std::string cell_list(const std::vector<CellPos>& first, std::size_t count) {
    return named_list(first, count, [](const CellPos& pos) { return a1_cell_text(pos.row, pos.col); });
}

template <typename Name>
std::string name_list(const std::vector<Name>& names) {
    return named_list(names, names.size(), [](const Name& name) { return std::string(name); });
}

// "recalculate set 3 formulas on a circular reference to 0 (...): A1, B1, C1".
std::string cycle_message(std::string_view method, const std::vector<CellPos>& first, std::size_t count) {
    return fmt::format("{} set {} formula{} on a circular reference to 0, as Excel shows {} without iterative "
                       "calculation: {}",
                       method, count, count == 1 ? "" : "s", count == 1 ? "it" : "them", cell_list(first, count));
}

// A warning issued after the borrow has ended (a warning filter runs Python code). An exception of the
// call stays the one raised; a warning turned into an error by the filters is raised only when the call
// itself succeeded.
PyObject* warn_after(PyObject* result, const std::string& message) {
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

// Formulas stored on a reference cycle (their own cell read), named after the call.
struct CycleCells {
    std::size_t count = 0;
    std::vector<CellPos> first;

    void add(bool on_cycle, CellPos pos) {
        if (!on_cycle) return;
        ++count;
        if (first.size() < RecalcReport::kCellsNamed) first.push_back(pos);
    }
    PyObject* warn(PyObject* result, std::string_view method) const {
        return count == 0 ? result : warn_after(result, cycle_message(method, first, count));
    }
};

PyObject* set_cell_formula(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.set_cell_formula()", {"row", "col", "formula"}, 3};
    CycleCells cycles;
    PyObject* result = vm_edit(self, params, args, nargs, kwnames, [&](Vm& vm, const Args& a) {
        const std::uint32_t row = a.u32(0);
        const std::uint32_t col = a.u32(1);
        check_grid_row(row, "row");
        check_grid_col(col, "col");
        const std::string text = a.text(2);
        check_formula_limits(text);
        cycles.add(vm.set_cell_formula(row, col, text), CellPos{row, col});
        return py_none();
    });
    return cycles.warn(result, "set_cell_formula");
}

PyObject* set_cell_formula_batch(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.set_cell_formula_batch()", {"formulas"}, 1};
    CycleCells cycles;
    PyObject* result = vm_edit(self, params, args, nargs, kwnames, [&](Vm& vm, const Args& a) {
        PyObject* formulas = a.convert(0, as_dict);
        // Every key and value is checked before the first entry is stored. Nothing below runs Python
        // code, so the dict cannot change while it is walked.
        std::vector<std::pair<CellPos, std::string>> entries;
        entries.reserve(static_cast<std::size_t>(PyDict_GET_SIZE(formulas)));
        Py_ssize_t pos = 0;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        while (PyDict_Next(formulas, &pos, &key, &value)) {
            const CellPos cell = batch_key(key);
            check_grid_row(cell.row, "formulas: row");
            check_grid_col(cell.col, "formulas: col");
            entries.emplace_back(cell, batch_formula(value));
        }
        FormulaBatchParser parser;
        for (const auto& [cell, text] : entries) {
            cycles.add(set_cell_formula_of_batch(vm, cell.row, cell.col, text, parser), cell);
        }
        return py_none();
    });
    return cycles.warn(result, "set_cell_formula_batch");
}

// "recalculate skipped 2 formulas it cannot evaluate (...), keeping their values: B2, C5; functions not
// supported: CONVERT", naming the cells, the functions of Excel's that the engine lacks and the defined
// names among their causes.
std::string skipped_formulas_message(const RecalcReport& report) {
    std::string message = fmt::format(
        "recalculate skipped {} formula{} it cannot evaluate (text that does not parse, a reference to a sheet, "
        "a function not supported, or a defined name, which the formulas reading it share), keeping their "
        "values: {}",
        report.skipped, report.skipped == 1 ? "" : "s", cell_list(report.first_skipped, report.skipped));
    if (!report.unsupported_functions.empty()) {
        message += "; functions not supported: " + name_list(report.unsupported_functions);
    }
    if (!report.defined_names.empty()) message += "; defined names: " + name_list(report.defined_names);
    return message;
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
    if (report.skipped > 0) result = warn_after(result, skipped_formulas_message(report));
    if (report.on_cycle > 0) {
        result = warn_after(result, cycle_message("recalculate", report.first_on_cycle, report.on_cycle));
    }
    if (report.other_sheet_readers > 0) {
        // "Summary!B1 and 3 more read Data and keep their values": no pass evaluates them.
        const std::string& first = report.first_other_sheet_reader;
        const std::size_t more = report.other_sheet_readers - 1;
        result = warn_after(result, more == 0 ? fmt::format("{} reads {} and keeps its value", first, report.sheet)
                                              : fmt::format("{} and {} more read {} and keep their values", first,
                                                            more, report.sheet));
    }
    return result;
}

const PyMethodDef methods[] = {
    fast_method("set_cell_formula", set_cell_formula,
                "set_cell_formula($self, row, col, formula)\n--\n\n"
                "Stores a formula in the active sheet and evaluates it at once against the sheet as it "
                "stands; its value may be an error value (=1/0 stores #DIV/0!); a formula that does not "
                "parse, calls a function vantrel lacks, uses a name the workbook defines, or goes beyond "
                "the Limits, raises ValueError and stores nothing."),
    fast_method("set_cell_formula_batch", set_cell_formula_batch,
                "set_cell_formula_batch($self, formulas)\n--\n\n"
                "Stores {(row, col): formula} entries one by one in dict order, each evaluated after the "
                "ones before it; the first failure raises, keeping the entries already stored."),
    noargs_method("recalculate", recalculate,
                  "recalculate($self)\n--\n\n"
                  "Re-evaluates every formula of the active sheet, each after the formula cells it reads; "
                  "a formula whose answer in Excel is an error value stores that error value; one that "
                  "goes beyond the Limits keeps its value, and after the pass the first such failure "
                  "raises RuntimeError with the count of the others; formulas on a circular reference "
                  "are 0. Formulas it cannot evaluate (text that does not parse, a sheet-qualified "
                  "reference, a function vantrel lacks, a defined name, and the formulas reading one "
                  "that uses a defined name) keep their values, named in one RuntimeWarning; so are "
                  "the formulas of other sheets that read this one, in another."),
};

}  // namespace

std::span<const PyMethodDef> vm_formula_methods() { return methods; }

}  // namespace vantrel::py
