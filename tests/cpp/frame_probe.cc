// A test-only module that runs the method frame over bodies that fault in ways no public input can,
// and exposes the argument converters directly.
#include "python/frame.h"

#include <new>
#include <stdexcept>

namespace vantrel::py {
namespace {

// Each raise_ function hands guarded one kind of exception: a plain runtime_error, an allocation
// failure, and a Failure whose message is formatted with a sheet name.
PyObject* raise_runtime_error(PyObject*, PyObject*) {
    return guarded([]() -> PyRef { throw std::runtime_error("broken invariant"); });
}

PyObject* raise_bad_alloc(PyObject*, PyObject*) {
    return guarded([]() -> PyRef { throw std::bad_alloc(); });
}

PyObject* raise_failure(PyObject*, PyObject*) {
    return guarded([]() -> PyRef { fail("Sheet '{}' not found", "Nope"); });
}

// convert(kind, value): runs one converter of the frame and returns what it produced.
PyObject* convert(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // The last field counts the leading parameters that are required, here both; the first is the
    // name that binding errors use.
    static constexpr Params params{"convert()", {"kind", "value"}, 2};
    return guarded([&] {
        Args bound = bind(params, args, nargs, kwnames);
        // The kind picks which Args converter reads argument 1, and the converted value is turned
        // back into a Python object. Any other kind ends in fail.
        const std::string kind = bound.text(0);
        if (kind == "text") return checked(PyUnicode_FromString(bound.text(1).c_str()));
        if (kind == "flag") return checked(PyBool_FromLong(bound.flag(1)));
        if (kind == "u32") return checked(PyLong_FromUnsignedLong(bound.u32(1)));
        if (kind == "u64") return checked(PyLong_FromUnsignedLongLong(bound.u64(1)));
        if (kind == "i64") return checked(PyLong_FromLongLong(bound.i64(1)));
        if (kind == "i32") return checked(PyLong_FromLong(bound.i32(1)));
        if (kind == "number") return checked(PyFloat_FromDouble(bound.number(1)));
        fail("unknown kind {}", kind);
    });
}

// signature(a, b=None, c=1): binding only; returns the bound slots as a tuple (None where absent).
PyObject* signature(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // Only a is required, so b and c may be left out; the three slots are read back by position.
    static constexpr Params params{"signature()", {"a", "b", "c"}, 1};
    return guarded([&] {
        Args bound = bind(params, args, nargs, kwnames);
        PyRef tuple = checked(PyTuple_New(3));
        for (Py_ssize_t i = 0; i < 3; ++i) {
            // A null slot becomes None. PyTuple_SET_ITEM steals a reference, hence the Py_INCREF
            // on both the bound object and None.
            PyObject* item = bound.raw(static_cast<std::size_t>(i));
            if (item == nullptr) item = Py_None;
            Py_INCREF(item);
            PyTuple_SET_ITEM(tuple.get(), i, item);
        }
        return tuple;
    });
}

// The fast-call functions are cast through void* to PyCFunction because their C signature differs,
// and METH_FASTCALL | METH_KEYWORDS tells Python how to call them. The all-null entry ends the
// table.
PyMethodDef probe_functions[] = {
    {"raise_runtime_error", raise_runtime_error, METH_NOARGS, nullptr},
    {"raise_bad_alloc", raise_bad_alloc, METH_NOARGS, nullptr},
    {"raise_failure", raise_failure, METH_NOARGS, nullptr},
    {"convert", reinterpret_cast<PyCFunction>(reinterpret_cast<void*>(convert)), METH_FASTCALL | METH_KEYWORDS,
     nullptr},
    {"signature", reinterpret_cast<PyCFunction>(reinterpret_cast<void*>(signature)),
     METH_FASTCALL | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef probe_def = {PyModuleDef_HEAD_INIT, "_frame_probe", "", 0, probe_functions,
                         nullptr,              nullptr,        nullptr, nullptr};

}  // namespace
}  // namespace vantrel::py

// Default visibility keeps the init function exported, so the interpreter can find it by name when
// importing _frame_probe.
extern "C" __attribute__((visibility("default"))) PyObject* PyInit__frame_probe() {
    return PyModule_Create(&vantrel::py::probe_def);
}
