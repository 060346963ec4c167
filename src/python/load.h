// The module function load_workbook: a spreadsheet file read into a new Vm.
// Only the module's registration uses this header.
#pragma once

#include "python/py_ref.h"

namespace vantrel::py {

// The table entry of load_workbook(path, sheet=None, on_msgbox="skip").
PyMethodDef load_workbook_function();

}  // namespace vantrel::py
