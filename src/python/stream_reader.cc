// StreamReader: the Python iterator over a worksheet's rows that a worker thread reads and parses.
// Waiting for a row holds the interpreter lock, as every call does; the worker never touches Python.
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "python/convert.h"
#include "python/frame.h"
#include "python/streams.h"
#include "python/vm_object.h"
#include "stream/stream_reader.h"
#include "types/unicode.h"

namespace vantrel::py {
namespace {

// Invariant: `receiver` is present from the open until the end of the stream is seen or the reader is closed.
struct StreamReaderObject {
    PyObject_HEAD
    BorrowCounter borrow;
    std::optional<StreamReceiver> receiver;
    bool include_row_numbers;
};

StreamReaderObject* as_reader(PyObject* self) { return reinterpret_cast<StreamReaderObject*>(self); }

constexpr Params kOpenParams{"open_stream()", {"path", "sheet", "include_row_numbers"}, 1};
constexpr Params kNewParams{"StreamReader.__new__()", {"path", "sheet", "include_row_numbers"}, 1};

// The open runs before the object exists, so a failed open leaves neither an object nor a thread.
PyRef open_reader(const Args& bound) {
    const std::string path = bound.path(0);
    const std::optional<std::string> sheet = bound.opt_text(1);
    const bool include_row_numbers = bound.flag_or(2, false);
    // create_stream writes .ods too, but an .ods keeps its rows in one part with every sheet: no stream.
    if (to_lower(path).ends_with(".ods")) {
        raise(PyExc_ValueError, "open_stream reads .xlsx and .xlsm; load an .ods with load_workbook");
    }
    StreamReceiver receiver = [&] {
        try {
            return open_stream_reader(path, sheet);
        } catch (const Failure& failure) {
            // A sheet the file lacks is the caller's argument, as with load_workbook; the rest is the file's.
            if (failure.message == "Workbook has no sheets" ||
                (sheet && failure.message == sheet_not_found_message(*sheet))) {
                raise(PyExc_ValueError, failure.message);
            }
            throw;
        }
    }();
    auto* type = reinterpret_cast<PyTypeObject*>(stream_reader_type());
    if (type == nullptr) throw PyErrorSet{};
    PyRef object = checked(type->tp_alloc(type, 0));
    StreamReaderObject* self = as_reader(object.get());
    new (&self->borrow) BorrowCounter();
    self->borrow.kind = "StreamReader";
    new (&self->receiver) std::optional<StreamReceiver>(std::move(receiver));
    self->include_row_numbers = include_row_numbers;
    return object;
}

PyObject* reader_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guarded(PyExc_OSError, [&] { return open_reader(bind(kNewParams, args, kwargs)); });
}

PyObject* open_stream(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded(PyExc_OSError, [&] { return open_reader(bind(kOpenParams, args, nargs, kwnames)); });
}

void reader_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    // Dropping the receiving end is all the worker needs to end by itself; nothing is joined.
    as_reader(self)->receiver.~optional();
    as_reader(self)->borrow.~BorrowCounter();
    auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free_fn(self);
    Py_DECREF(type);
}

PyRef row_to_py(const StreamRow& row, bool include_row_numbers) {
    PyRef values = checked(PyList_New(static_cast<Py_ssize_t>(row.values.size())));
    for (std::size_t i = 0; i < row.values.size(); ++i) {
        PyList_SET_ITEM(values.get(), static_cast<Py_ssize_t>(i), value_to_py(row.values[i]).release());
    }
    if (!include_row_numbers) return values;
    PyRef number = checked(PyLong_FromUnsignedLong(row.row_number));
    return checked(PyTuple_Pack(2, number.get(), values.get()));
}

PyObject* reader_iter(PyObject* self) {
    Py_INCREF(self);
    return self;
}

// NULL without an exception ends the iteration.
PyObject* reader_next(PyObject* self) {
    StreamReaderObject* reader = as_reader(self);
    return guarded(PyExc_OSError, [&] {
        BorrowGuard guard(reader->borrow, Borrow::Exclusive);
        if (!reader->receiver) return PyRef();
        std::optional<StreamMessage> message = reader->receiver->receive();
        if (!message) {
            reader->receiver.reset();
            return PyRef();
        }
        // The worker stops after an error, so the next call sees the end of the stream.
        if (const auto* error = std::get_if<std::string>(&*message)) raise(PyExc_OSError, *error);
        if (std::holds_alternative<StreamOutOfMemory>(*message)) throw std::bad_alloc();
        PyRef row = row_to_py(std::get<StreamRow>(*message), reader->include_row_numbers);
        reader->receiver->recycle(std::move(*message));
        return row;
    });
}

PyObject* reader_enter(PyObject* self, PyObject*) {
    return guarded([&] {
        BorrowGuard guard(as_reader(self)->borrow, Borrow::Shared);
        return PyRef::borrow(self);
    });
}

// Returns False, so that an exception raised in the with block goes on.
PyObject* reader_exit(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"StreamReader.__exit__()", {"_ty", "_value", "_tb"}, 3};
    return method(as_reader(self), Borrow::Exclusive, params, args, nargs, kwnames, [&](const Args&) {
        as_reader(self)->receiver.reset();
        return PyRef::borrow(Py_False);
    });
}

PyMethodDef reader_methods[] = {
    noargs_method("__enter__", reader_enter, "__enter__($self)\n--\n\n"),
    fast_method("__exit__", reader_exit, "__exit__($self, _ty, _value, _tb)\n--\n\n"),
    {nullptr, nullptr, 0, nullptr},
};

const char reader_doc[] = "StreamReader(path, sheet=None, include_row_numbers=False)\n--\n\n"
                          "The rows of one sheet of an .xlsx or .xlsm file, read as they are iterated; see open_stream.";

PyType_Slot reader_slots[] = {
    {Py_tp_doc, const_cast<char*>(reader_doc)},
    {Py_tp_new, reinterpret_cast<void*>(reader_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(reader_dealloc)},
    {Py_tp_iter, reinterpret_cast<void*>(reader_iter)},
    {Py_tp_iternext, reinterpret_cast<void*>(reader_next)},
    {Py_tp_methods, reader_methods},
    {0, nullptr},
};

PyType_Spec reader_spec = {
    "builtins.StreamReader", sizeof(StreamReaderObject), 0, Py_TPFLAGS_DEFAULT, reader_slots,
};

}  // namespace

PyObject* stream_reader_type() {
    static PyObject* type = nullptr;  // filled once under the interpreter lock, never released
    if (type == nullptr) type = make_class(&reader_spec);
    return type;
}

PyMethodDef open_stream_function() {
    return fast_method("open_stream", open_stream,
                       "open_stream(path, sheet=None, include_row_numbers=False)\n--\n\n"
                       "Opens a sheet of an .xlsx or .xlsm file (the first, or the one named) as a StreamReader that "
                       "reads it row by row without holding it as cells: iterating it gives the values of each row "
                       "holding any as a list from column A, or with include_row_numbers a tuple (row, values). Use "
                       "it in a with block, which closes the file. Load an .ods file with load_workbook.");
}

}  // namespace vantrel::py
