// Vm.save_workbook: the workbook written to a file, .ods or .xlsx/.xlsm by the path's extension.
// Reads the workbook under a shared borrow and never changes it; every failure is an OSError.
#include <string>

#include "python/vm_object.h"
#include "writer/save.h"

namespace vantrel::py {
namespace {

PyObject* save_workbook(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.save_workbook()", {"path"}, 1};
    VmObject* object = as_vm(self);
    return method(
        object, Borrow::Shared, params, args, nargs, kwnames,
        [&](const Args& a) {
            const std::string path = a.path(0);
            {
                GilRelease released;
                save_workbook_file(object->state, path);
            }
            return PyRef::borrow(Py_None);
        },
        PyExc_OSError);
}

const PyMethodDef methods[] = {
    fast_method("save_workbook", save_workbook,
                "save_workbook($self, path)\n--\n\n"
                "Write the workbook to path: an OpenDocument spreadsheet (values only) when the path ends in "
                "\".ods\", an .xlsx package when it ends in \".xlsx\" or \".xlsm\" (.xlsm keeps the VBA project "
                "of the loaded file; any other extension is refused with OSError, as load_workbook refuses it) that "
                "carries every part of the loaded file it does not regenerate, as the file held it when it "
                "loaded: the file is never read again."),
};

}  // namespace

std::span<const PyMethodDef> vm_save_methods() { return methods; }

}  // namespace vantrel::py
