// ExcelError: the Python value class of spreadsheet error values (#N/A, #VALUE!, ...).
// A plain value, never raised; instances are immutable and hold one of Excel's error texts exactly.
#pragma once

#include <string>

#include "python/frame.h"

namespace vantrel::py {

struct ExcelErrorObject {
    PyObject_HEAD
    BorrowCounter borrow;
    std::string code;
};

// The class object, created on first use and kept for the life of the process.
PyObject* excel_error_type();
// An instance of a code already in Excel's form (display_error_kind's text).
PyRef new_excel_error(std::string code);
// The private module function vantrel._excel_error(code) that unpickling calls to rebuild an instance.
PyMethodDef excel_error_rebuild_function();

}  // namespace vantrel::py
