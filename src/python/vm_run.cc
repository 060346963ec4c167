// Running VBA from Python: the module function run_macro, Vm.run and Vm.variables. Parse failures
// become SyntaxError and run-time failures RuntimeError; what a run changed stays in the Vm. Skipped
// statements are reported as RuntimeWarning after the run, with the interpreter lock held.
#include <memory>
#include <string>
#include <utility>

#include "parser/module.h"
#include "python/convert.h"
#include "python/vm_object.h"
#include "vm/array_edits.h"
#include "vm/vba_run.h"

namespace vantrel::py {
namespace {

VbaModule parse_or_raise(const std::string& source) {
    try {
        return parse_vba_module(source);
    } catch (const Failure& failure) {
        raise(PyExc_SyntaxError, failure.message);
    }
}

// Runs the signal handlers that are due under the interpreter lock the run holds: Ctrl-C ends the run
// with KeyboardInterrupt (or whatever a handler raised), past every On Error of the macro.
void check_signals() {
    if (PyErr_CheckSignals() < 0) throw PyErrorSet{};
}

// Each statement the run passed that was read but not modelled, once, as a RuntimeWarning. After a
// failed run the failure is what the caller gets, even where a warning filter turns warnings into errors.
void warn_notices(const Vm& vm, bool failed) {
    for (const std::string& notice : vm.notices) {
        if (PyErr_WarnEx(PyExc_RuntimeWarning, notice.c_str(), 1) == 0) continue;
        if (!failed) throw PyErrorSet{};
        PyErr_Clear();
        return;
    }
}

// Shared by run_macro and Vm.run; a failure of the run is left to the frame, which raises RuntimeError.
void vm_run_macro(Vm& vm, const std::string& source, const std::string& macro_name) {
    VbaModule module = parse_or_raise(source);
    try {
        run_vba_module(vm, std::move(module), macro_name, check_signals);
    } catch (const Failure&) {
        warn_notices(vm, true);
        throw;
    }
    warn_notices(vm, false);
}

PyObject* run_macro(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"run_macro()", {"vba_code", "macro_name", "on_msgbox"}, 2};
    return guarded(PyExc_RuntimeError, [&] {
        Args bound = bind(params, args, nargs, kwnames);
        const std::string source = bound.text(0);
        const std::string macro_name = bound.text(1);
        const bool msgbox_raises = msgbox_raises_arg(bound, 2);
        // A state of its own for this call only, dropped on success and failure alike.
        auto vm = std::make_unique<Vm>();
        vm->msgbox_raises = msgbox_raises;
        vm_run_macro(*vm, source, macro_name);
        return cells_to_py_dict(vm->active_cells(), sheet_array_extents(*vm, vm->active_sheet));
    });
}

PyObject* run(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.run()", {"vba_code", "macro_name"}, 2};
    return method(
        as_vm(self), Borrow::Exclusive, params, args, nargs, kwnames,
        [&](const Args& bound) {
            const std::string source = bound.text(0);
            const std::string macro_name = bound.text(1);
            vm_run_macro(as_vm(self)->state, source, macro_name);
            return PyRef::borrow(Py_None);
        },
        PyExc_RuntimeError);
}

PyObject* variables(PyObject* self, PyObject*) {
    return vm_query_noargs(self, [](const Vm& vm) {
        PyRef dict = checked(PyDict_New());
        vm.variables.for_each([&](std::string_view name, const Value& value) {
            PyRef item = value_to_py(value);
            PyRef key = checked(PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size())));
            check_status(PyDict_SetItem(dict.get(), key.get(), item.get()));
        });
        return dict;
    });
}

const PyMethodDef methods[] = {
    fast_method("run", run,
                "run($self, vba_code, macro_name)\n--\n\n"
                "Parses and executes the VBA code, running the Sub named by macro_name. Results stay in the "
                "Vm; VBA variables are kept for later runs. A statement the interpreter reads but cannot "
                "carry out is a run-time error naming it, and an error no On Error handles raises "
                "RuntimeError; statements without effect on the results (Debug.Print, DoEvents, Beep, "
                "Randomize) are skipped and reported once each as a RuntimeWarning after the run."),
    noargs_method("variables", variables,
                  "variables($self)\n--\n\n"
                  "Every VBA variable left by the runs so far, as a dict {name: value}."),
};

}  // namespace

std::span<const PyMethodDef> vm_run_methods() { return methods; }

PyMethodDef run_macro_function() {
    return fast_method("run_macro", run_macro,
                       "run_macro(vba_code, macro_name, on_msgbox=\"skip\")\n--\n\n"
                       "Runs a VBA macro string and returns the resulting cells as a dictionary keyed by "
                       "(row, col).\n\n"
                       "vba_code: full VBA source containing the target Sub\n"
                       "macro_name: name of the Sub to execute\n"
                       "on_msgbox: \"skip\" or \"error\"\n\n"
                       "A statement the interpreter reads but cannot carry out is a run-time error naming it, and "
                       "an error no On Error handles raises RuntimeError; statements without effect on the results "
                       "(Debug.Print, DoEvents, Beep, Randomize) are skipped and reported once each as a "
                       "RuntimeWarning after the run.");
}

}  // namespace vantrel::py
