// ExcelError: the Python value class of spreadsheet error values (#N/A, #VALUE!, ...).
// A plain value, never raised; instances are immutable.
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
PyRef new_excel_error(std::string code);

}  // namespace vantrel::py
