// The vantrel extension module: its definition, its one execution step, and the registration order.
// Importing registers names and nothing else: no threads, no files, no settings.
#include <string_view>

#include "python/excel_error.h"
#include "python/frame.h"
#include "python/load.h"
#include "python/streams.h"
#include "python/vm_object.h"

namespace vantrel::py {
namespace {

// Under METH_NOARGS the second argument is always NULL, and both arguments are ignored.
PyObject* hello(PyObject*, PyObject*) {
    return PyUnicode_FromString("Hello from vantrel, a spreadsheet workbook engine with a VBA interpreter.");
}

// Module functions in registration order.
PyMethodDef module_functions[] = {
    create_stream_function(),
    {"hello", hello, METH_NOARGS, "hello()\n--\n\n"},
    load_workbook_function(),
    open_stream_function(),
    run_macro_function(),
    {nullptr, nullptr, 0, nullptr},
};

// Finds or creates the module's __all__ list, appends the name to it, then binds the attribute.
// Calls in sequence therefore list names in the order they were registered.
void add_to_module(PyObject* module, const char* name, PyObject* object) {
    PyRef all(PyObject_GetAttrString(module, "__all__"));
    // Only a missing __all__ is expected: any error other than AttributeError is passed on as it
    // is.
    if (!all) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw PyErrorSet{};
        PyErr_Clear();
        all = checked(PyList_New(0));
        check_status(PyObject_SetAttrString(module, "__all__", all.get()));
    }
    PyRef text = checked(PyUnicode_FromString(name));
    check_status(PyList_Append(all.get(), text.get()));
    check_status(PyObject_SetAttrString(module, name, object));
}

// Registers the classes first, then the functions. Any C++ exception goes through set_python_error
// with ImportError as the failure type, and -1 tells the import that execution failed.
int module_exec(PyObject* module) {
    try {
        const std::pair<const char*, PyObject* (*)()> classes[] = {
            {"StreamReader", stream_reader_type},
            {"StreamWriter", stream_writer_type},
            {"ExcelError", excel_error_type},
            {"Vm", vm_type},
        };
        for (const auto& [name, type_of] : classes) {
            PyObject* type = type_of();
            // make_class returns NULL with the exception already set, so PyErrorSet only carries
            // it out.
            if (type == nullptr) throw PyErrorSet{};
            add_to_module(module, name, type);
        }
        // The module name becomes each function's __module__.
        PyRef module_name = checked(PyModule_GetNameObject(module));
        // The loop stops at the all-null entry that ends module_functions.
        for (PyMethodDef* def = module_functions; def->ml_name != nullptr; ++def) {
            PyRef function = checked(PyCFunction_NewEx(def, module, module_name.get()));
            PyRef name = checked(PyObject_GetAttrString(function.get(), "__name__"));
            const char* text = PyUnicode_AsUTF8(name.get());
            if (text == nullptr) throw PyErrorSet{};
            add_to_module(module, text, function.get());
        }
        // Private, so neither in __all__ nor in the registration order: what unpickling an ExcelError calls.
        static PyMethodDef rebuild = excel_error_rebuild_function();
        PyRef function = checked(PyCFunction_NewEx(&rebuild, module, module_name.get()));
        check_status(PyObject_SetAttrString(module, rebuild.ml_name, function.get()));
        return 0;
    } catch (...) {
        set_python_error(PyExc_ImportError);
        return -1;
    }
}

// The Py_mod_exec slot makes this multi-phase initialisation: module_exec runs on the module
// object that the import creates.
PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
    {0, nullptr},
};

// An m_size of 0 gives the module no per-module state; the classes are held in static variables
// instead.
PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "vantrel", "", 0, nullptr, module_slots, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace vantrel::py

// The import system finds this exported function by its name, PyInit_ followed by the module name.
extern "C" __attribute__((visibility("default"))) PyObject* PyInit_vantrel() {
    return PyModuleDef_Init(&vantrel::py::module_def);
}
