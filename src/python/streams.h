// The stream classes StreamReader and StreamWriter and their module functions open_stream and create_stream.
// Only the module's registration uses this header.
#pragma once

#include "python/py_ref.h"

namespace vantrel::py {

// The class objects, created on first use and kept for the life of the process.
PyObject* stream_reader_type();
PyObject* stream_writer_type();

// The table entries of open_stream(path, sheet=None, include_row_numbers=False) and
// create_stream(path, max_pending_bytes=None).
PyMethodDef open_stream_function();
PyMethodDef create_stream_function();

}  // namespace vantrel::py
