// A test-only module that hands Python the values no public input can store yet (dates, Null, arrays,
// VBA arrays, records), converted by the module's own value_to_py.
#include "python/convert.h"
#include "python/frame.h"

namespace vantrel::py {
namespace {

// Nested lists become nested Arrays; everything else goes through the cell value conversion.
Value payload_value(PyObject* object) {
    if (!PyList_Check(object)) return py_to_cell_value(object, CellPlace{"payload"}).value;
    Array items;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(object); ++i) items.push_back(payload_value(PyList_GET_ITEM(object, i)));
    return Value(std::move(items));
}

// out(kind, payload): "date" (serial), "null", "array" (a list), "record" (a dict of str to payloads),
// "vba_array" (a pair: a list of (lower, upper) bounds and the flat element list).
PyObject* out(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"out()", {"kind", "payload"}, 1};
    return guarded([&] {
        Args bound = bind(params, args, nargs, kwnames);
        const std::string kind = bound.text(0);
        PyObject* payload = bound.raw(1);
        if (kind == "date") return value_to_py(Value(Date{bound.i64(1)}));
        if (kind == "null") return value_to_py(Value(Null{}));
        if (kind == "array") return value_to_py(payload_value(payload));
        if (kind == "record") {
            Record record;
            Py_ssize_t pos = 0;
            PyObject *key = nullptr, *item = nullptr;
            while (PyDict_Next(payload, &pos, &key, &item)) record.fields.emplace_back(to_text(key), payload_value(item));
            return value_to_py(Value(std::move(record)));
        }
        if (kind == "vba_array") {
            VbaArray array;
            PyObject* bounds = PyTuple_GET_ITEM(payload, 0);
            for (Py_ssize_t i = 0; i < PyList_GET_SIZE(bounds); ++i) {
                PyObject* pair = PyList_GET_ITEM(bounds, i);
                array.bounds.push_back({to_i64(PyTuple_GET_ITEM(pair, 0)), to_i64(PyTuple_GET_ITEM(pair, 1))});
            }
            PyObject* elements = PyTuple_GET_ITEM(payload, 1);
            for (Py_ssize_t i = 0; i < PyList_GET_SIZE(elements); ++i) {
                array.elements.push_back(payload_value(PyList_GET_ITEM(elements, i)));
            }
            return value_to_py(Value(std::move(array)));
        }
        fail("unknown kind {}", kind);
    });
}

PyMethodDef probe_functions[] = {
    {"out", reinterpret_cast<PyCFunction>(reinterpret_cast<void*>(out)), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef probe_def = {PyModuleDef_HEAD_INIT, "_value_probe", "", 0, probe_functions,
                         nullptr,              nullptr,        nullptr, nullptr};

}  // namespace
}  // namespace vantrel::py

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__value_probe() {
    return PyModule_Create(&vantrel::py::probe_def);
}
