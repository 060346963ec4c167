// StreamWriter: rows appended as cell values and written into the file as they go, which takes the target's
// place when closed. A row refused for its values changes nothing; a failed write, memory run out included,
// discards the file: a sheet with a row missing would be no copy of the data.
#include <exception>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "python/convert.h"
#include "python/frame.h"
#include "python/streams.h"
#include "python/vm_object.h"
#include "records/cell_rect.h"
#include "stream/row_scanner.h"
#include "stream/stream_writer.h"

namespace vantrel::py {
namespace {

struct StreamWriterObject {
    PyObject_HEAD
    BorrowCounter borrow;
    StreamWriterState state;
};

StreamWriterObject* as_writer(PyObject* self) { return reinterpret_cast<StreamWriterObject*>(self); }

constexpr Params kCreateParams{"create_stream()", {"path", "max_pending_bytes"}, 1};
constexpr Params kNewParams{"StreamWriter.__new__()", {"path", "max_pending_bytes"}, 1};

PyRef create_writer(PyTypeObject* type, const Args& bound) {
    StreamWriterState state;
    state.path = bound.path(0);
    if (bound.given(1)) {
        state.max_pending_bytes = bound.u64(1);
        if (state.max_pending_bytes == 0) raise(PyExc_ValueError, "max_pending_bytes must be greater than zero");
    }
    PyRef object = checked(type->tp_alloc(type, 0));
    StreamWriterObject* self = as_writer(object.get());
    new (&self->borrow) BorrowCounter();
    self->borrow.kind = "StreamWriter";
    new (&self->state) StreamWriterState(std::move(state));
    open_stream_writer(self->state);
    return object;
}

PyObject* writer_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return guarded(PyExc_OSError, [&] { return create_writer(type, bind(kNewParams, args, kwargs)); });
}

PyObject* create_stream(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded(PyExc_OSError, [&] {
        const Args bound = bind(kCreateParams, args, nargs, kwnames);
        PyObject* type = stream_writer_type();
        if (type == nullptr) throw PyErrorSet{};
        return create_writer(reinterpret_cast<PyTypeObject*>(type), bound);
    });
}

// A writer dropped while open writes nothing: say so, as Python's own files do when dropped unclosed. The
// state's release then removes the file begun beside the target.
void writer_finalize(PyObject* self) {
    const StreamWriterState& state = as_writer(self)->state;
    if (!state.open()) return;
    PyObject* error_type = nullptr;
    PyObject* error_value = nullptr;
    PyObject* error_traceback = nullptr;
    PyErr_Fetch(&error_type, &error_value, &error_traceback);
    if (PyErr_ResourceWarning(self, 1, "unclosed StreamWriter for '%s': %zu %s not written", state.path.c_str(),
                              static_cast<std::size_t>(state.rows), state.rows == 1 ? "row" : "rows") < 0) {
        PyErr_WriteUnraisable(self);
    }
    PyErr_Restore(error_type, error_value, error_traceback);
}

void writer_dealloc(PyObject* self) {
    // The warning's handler may keep the writer alive.
    if (PyObject_CallFinalizerFromDealloc(self) < 0) return;
    PyTypeObject* type = Py_TYPE(self);
    // A writer released without a close writes nothing: the file begun is removed.
    as_writer(self)->state.~StreamWriterState();
    as_writer(self)->borrow.~BorrowCounter();
    auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free_fn(self);
    Py_DECREF(type);
}

// One item as a cell value, in the row's next column; a value no cell of the file can hold is refused.
void add_cell(RowToStream& row, PyObject* item) {
    const std::size_t column = row.values.size();
    if (column == kMaxCols) {
        raise(PyExc_ValueError, fmt::format("row has more than {} values, the columns of a sheet", kMaxCols));
    }
    CellInput input = py_to_cell_value(item, CellPlace{"column", column, true});
    if (input.look) row.date_times.push_back({static_cast<std::uint32_t>(column), *input.look});
    row.values.push_back(std::move(input.value));
}

// The items of `values` as one row of cells; the first refusal (of the iteration or of an item) is raised.
// An endless iterator stops at the column past the last.
RowToStream row_of(PyObject* values) {
    // A text iterates as its characters, which no caller means as a row of one-letter cells.
    if (PyUnicode_Check(values) || PyBytes_Check(values)) {
        raise(PyExc_TypeError, fmt::format("values must be an iterable of cell values, not {}", type_name(values)));
    }
    refuse_data_frame(values, "values", "append its rows one by one (for row in df.values.tolist())");
    RowToStream row;
    if (PyList_CheckExact(values) || PyTuple_CheckExact(values)) {
        row.values.reserve(std::min<std::size_t>(static_cast<std::size_t>(Py_SIZE(values)), kMaxCols));
        // The size is read again each time: converting an item may run code that changes a list.
        for (Py_ssize_t i = 0; i < Py_SIZE(values); ++i) {
            const PyRef item = PyRef::borrow(PyList_CheckExact(values) ? PyList_GET_ITEM(values, i)
                                                                        : PyTuple_GET_ITEM(values, i));
            add_cell(row, item.get());
        }
        return row;
    }
    const PyRef iterator = checked(PyObject_GetIter(values));
    while (const PyRef item = PyRef(PyIter_Next(iterator.get()))) add_cell(row, item.get());
    if (PyErr_Occurred()) throw PyErrorSet{};
    return row;
}

void refuse(const StreamWriterState& writer, RowRefusal refusal) {
    switch (refusal) {
        case RowRefusal::None: return;
        case RowRefusal::TooManyRows:
            raise(PyExc_ValueError, fmt::format("stream writer holds {} rows, the most a sheet can hold", kMaxRows));
        case RowRefusal::TooLong:
            raise(PyExc_ValueError, fmt::format("row exceeds the streaming limit of {} bytes", kStreamRowLimit));
        case RowRefusal::OverBudget:
            raise(PyExc_MemoryError,
                  fmt::format("stream writer pending rows exceed the limit of {} bytes", writer.max_pending_bytes));
    }
}

// Whether the failure is memory run out, in the engine or in Python (an item or an iterator of the row).
bool out_of_memory(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return true;
    } catch (const PyErrorSet&) {
        return PyErr_ExceptionMatches(PyExc_MemoryError) != 0;
    } catch (...) {
        return false;
    }
}

PyObject* writer_append(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"StreamWriter.append()", {"values"}, 1};
    StreamWriterState& writer = as_writer(self)->state;
    return method(
        as_writer(self), Borrow::Exclusive, params, args, nargs, kwnames,
        [&](const Args& bound) {
            if (!writer.open()) raise(PyExc_ValueError, "stream writer is closed");
            RowRefusal refusal = RowRefusal::None;
            try {
                // An empty row is a blank row of the sheet, as a row of None is.
                refusal = queue_stream_row(writer, row_of(bound.raw(0)));
            } catch (...) {
                // The writer thread stopped on a failure (a full disk, no memory), or memory ran out here:
                // the file cannot be whole, and no file is left for a close, or the process's end, to find.
                if (stream_writer_failed(writer) || out_of_memory(std::current_exception())) {
                    discard_stream_writer(writer);
                }
                throw;
            }
            refuse(writer, refusal);
            return PyRef::borrow(Py_None);
        },
        PyExc_OSError);
}

PyObject* writer_close(PyObject* self, PyObject*) {
    return guarded(PyExc_OSError, [&] {
        BorrowGuard guard(as_writer(self)->borrow, Borrow::Exclusive);
        flush_stream_writer(as_writer(self)->state);
        return PyRef::borrow(Py_None);
    });
}

PyObject* writer_enter(PyObject* self, PyObject*) {
    return guarded([&] {
        BorrowGuard guard(as_writer(self)->borrow, Borrow::Shared);
        return PyRef::borrow(self);
    });
}

// Closes when the block ended normally, discards the file when it ended by an exception; returns False so that
// the exception goes on.
PyObject* writer_exit(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"StreamWriter.__exit__()", {"_ty", "_value", "_tb"}, 3};
    return method(
        as_writer(self), Borrow::Exclusive, params, args, nargs, kwnames,
        [&](const Args& bound) {
            // A block that failed part way has not given all its rows: its file would pass for the whole.
            if (bound.given(0)) {
                discard_stream_writer(as_writer(self)->state);
            } else {
                flush_stream_writer(as_writer(self)->state);
            }
            return PyRef::borrow(Py_False);
        },
        PyExc_OSError);
}

PyMethodDef writer_methods[] = {
    fast_method("append", writer_append,
                "append($self, values)\n--\n\n"
                "Writes values as the next row, from column A; an empty row is a blank row of the sheet. A value no "
                "cell holds, or a row too long, raises and changes nothing."),
    noargs_method("close", writer_close,
                  "close($self)\n--\n\n"
                  "Finishes the file and puts it in the target's place."),
    noargs_method("__enter__", writer_enter, "__enter__($self)\n--\n\n"),
    fast_method("__exit__", writer_exit, "__exit__($self, _ty, _value, _tb)\n--\n\n"),
    {nullptr, nullptr, 0, nullptr},
};

const char writer_doc[] = "StreamWriter(path, max_pending_bytes=None)\n--\n\n"
                          "A workbook of one sheet written row by row; see create_stream.";

PyType_Slot writer_slots[] = {
    {Py_tp_doc, const_cast<char*>(writer_doc)},
    {Py_tp_new, reinterpret_cast<void*>(writer_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(writer_dealloc)},
    {Py_tp_finalize, reinterpret_cast<void*>(writer_finalize)},
    {Py_tp_methods, writer_methods},
    {0, nullptr},
};

PyType_Spec writer_spec = {
    "builtins.StreamWriter", sizeof(StreamWriterObject), 0, Py_TPFLAGS_DEFAULT, writer_slots,
};

}  // namespace

PyObject* stream_writer_type() {
    static PyObject* type = nullptr;  // filled once under the interpreter lock, never released
    if (type == nullptr) type = make_class(&writer_spec);
    return type;
}

PyMethodDef create_stream_function() {
    return fast_method("create_stream", create_stream,
                       "create_stream(path, max_pending_bytes=None)\n--\n\n"
                       "Opens a StreamWriter that writes a workbook of one sheet to path row by row, keeping memory "
                       "flat however many rows there are: append(values) adds the next row, and close() (or the end "
                       "of a with block) puts the file in the target's place, whole; until then the target is "
                       "untouched. A path ending in .ods gets an OpenDocument file, .xlsx or .xlsm a package; any "
                       "other extension is refused. max_pending_bytes (16 MiB by default) bounds the rows waiting "
                       "to be compressed. A refused row raises and changes nothing; a failed write, a with block "
                       "ended by an exception or a writer dropped unclosed leaves no file.");
}

}  // namespace vantrel::py
