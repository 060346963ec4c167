// ExcelError: construction, text forms, equality, the length-based hash, copies and pickles.
// Ordering is deliberately not implemented so sorting instances raises TypeError.
#include "python/excel_error.h"

#include <new>

#include "types/ascii.h"
#include "types/failure.h"
#include "types/value.h"

namespace vantrel::py {
namespace {

// The one name that error_reduce looks up on the vantrel module and that
// excel_error_rebuild_function registers; if the two differed, unpickling would find no rebuild
// function.
constexpr const char* kRebuildName = "_excel_error";

ExcelErrorObject* as_error(PyObject* self) { return reinterpret_cast<ExcelErrorObject*>(self); }

// tp_alloc gives raw memory, so both C++ members are built in place with placement new;
// error_dealloc must destroy each of them by hand. The new reference is handed to the caller.
PyObject* allocate(PyTypeObject* type, std::string code) {
    PyRef object = checked(type->tp_alloc(type, 0));
    ExcelErrorObject* self = as_error(object.get());
    new (&self->borrow) BorrowCounter();
    new (&self->code) std::string(std::move(code));
    return object.release();
}

// The error text Excel writes for a code given in any letter case; any other text fails.
std::string canonical_code(std::string_view code) {
    // Only ASCII letters change case, so "#n/a" becomes "#N/A" and parses; the text returned is
    // display_error_kind's form, not the caller's spelling.
    const std::string upper = ascii_uppered(code);
    if (const auto kind = parse_error_kind(upper)) return std::string(display_error_kind(*kind));
    std::string known;
    for (int k = 0; k < kErrorKindCount; ++k) {
        // The first kind gets no separator, the last gets " or ", the rest ", ": with kinds A, B
        // and C the list reads "A, B or C".
        known += k == 0 ? "" : k + 1 == kErrorKindCount ? " or " : ", ";
        known += display_error_kind(static_cast<ErrorKind>(k));
    }
    fail("'{}' is not an Excel error value; ExcelError takes {}, in any letter case", code, known);
}

// The code is canonicalised before anything is allocated, so an unknown code raises without
// creating an instance.
PyObject* error_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    static constexpr Params params{"ExcelError.__new__()", {"code"}, 1};
    return guarded([&] {
        Args bound = bind(params, args, kwargs);
        return PyRef(allocate(type, canonical_code(bound.text(0))));
    });
}

// The members are destroyed in the reverse order of their construction in allocate. The memory is
// freed through the type's own tp_free slot, and the type is decreffed last because each instance
// of a heap type holds a reference to its class.
void error_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    as_error(self)->code.~basic_string();
    as_error(self)->borrow.~BorrowCounter();
    auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free_fn(self);
    Py_DECREF(type);
}

// Members take a shared borrow of the instance, as every method does.
template <typename Body>
PyObject* with_shared(PyObject* self, Body&& body) {
    // The shared borrow lasts only while body runs, and guarded turns any C++ exception from it
    // into a set Python error.
    return guarded([&] {
        BorrowGuard guard(as_error(self)->borrow, Borrow::Shared);
        return body(as_error(self)->code);
    });
}

PyObject* error_str(PyObject* self) {
    return with_shared(self, [](const std::string& code) { return py_text(code); });
}

PyObject* error_repr(PyObject* self) {
    return with_shared(self, [](const std::string& code) { return py_text("ExcelError('" + code + "')"); });
}

Py_hash_t error_hash(PyObject* self) {
    // The code length in UTF-8 bytes; equal codes have equal lengths, so the hash agrees with ==.
    return static_cast<Py_hash_t>(as_error(self)->code.size());
}

// != is computed from == so the two always agree. Any other operator, or a non-ExcelError operand,
// gives NotImplemented: Python then tries the other side or falls back to identity for ==, and <,
// <=, > and >= raise TypeError.
PyObject* error_richcompare(PyObject* self, PyObject* other, int op) {
    if (op == Py_NE) {
        const int equal = PyObject_RichCompareBool(self, other, Py_EQ);
        if (equal < 0) return nullptr;
        return PyBool_FromLong(!equal);
    }
    if (op != Py_EQ || !PyObject_TypeCheck(other, reinterpret_cast<PyTypeObject*>(excel_error_type()))) {
        Py_RETURN_NOTIMPLEMENTED;
    }
    return with_shared(self, [&](const std::string& code) {
        // Only self is borrowed; other's code is read directly.
        return PyRef(PyBool_FromLong(code == as_error(other)->code));
    });
}

PyObject* error_get_code(PyObject* self, void*) {
    return with_shared(self, [](const std::string& code) { return py_text(code); });
}

// (vantrel._excel_error, (code,)): the class itself cannot be pickled by name, as its module is builtins.
PyObject* error_reduce(PyObject* self, PyObject*) {
    // vantrel is imported on each pickle. The result is (vantrel._excel_error, (code,)), which
    // pickle calls as _excel_error(code).
    return with_shared(self, [](const std::string& code) {
        PyRef module = checked(PyImport_ImportModule("vantrel"));
        PyRef rebuild = checked(PyObject_GetAttrString(module.get(), kRebuildName));
        PyRef text = py_text(code);
        return checked(Py_BuildValue("(O(O))", rebuild.get(), text.get()));
    });
}

// Only a str is accepted, and it goes through canonical_code again, so an unknown code in a pickle
// fails just as the constructor would.
PyObject* error_rebuild(PyObject*, PyObject* code) {
    return guarded([&] {
        if (!PyUnicode_Check(code)) raise_not_instance(code, "str");
        Py_ssize_t size = 0;
        const char* data = PyUnicode_AsUTF8AndSize(code, &size);
        if (data == nullptr) throw PyErrorSet{};
        return new_excel_error(canonical_code(std::string_view(data, static_cast<std::size_t>(size))));
    });
}

// The setter is null, so code is a read-only attribute.
PyGetSetDef error_getset[] = {
    {"code", error_get_code, nullptr, "The error string, e.g. '#N/A', '#VALUE!', '#DIV/0!'.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const char error_doc[] =
    "ExcelError(code)\n--\n\n"
    "Represents an Excel cell error value (#N/A, #VALUE!, #DIV/0!, etc.).\n"
    "Returned by get_cell() and cells() for cells holding an error value;\n"
    "pass one to set_cell() to store an error value in a cell.";

PyMethodDef error_methods[] = {
    {"__reduce__", error_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot error_slots[] = {
    {Py_tp_doc, const_cast<char*>(error_doc)},
    {Py_tp_new, reinterpret_cast<void*>(error_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(error_dealloc)},
    {Py_tp_str, reinterpret_cast<void*>(error_str)},
    {Py_tp_repr, reinterpret_cast<void*>(error_repr)},
    {Py_tp_hash, reinterpret_cast<void*>(error_hash)},
    {Py_tp_richcompare, reinterpret_cast<void*>(error_richcompare)},
    {Py_tp_getset, error_getset},
    {Py_tp_methods, error_methods},
    {0, nullptr},
};

// Without Py_TPFLAGS_BASETYPE the class cannot be subclassed.
PyType_Spec error_spec = {
    "builtins.ExcelError", sizeof(ExcelErrorObject), 0, Py_TPFLAGS_DEFAULT, error_slots,
};

}  // namespace

PyObject* excel_error_type() {
    static PyObject* type = nullptr;  // filled once under the interpreter lock, never released
    // If make_class fails it returns null with the error set, type stays null, and the next call
    // tries again.
    if (type == nullptr) type = make_class(&error_spec);
    return type;
}

PyMethodDef excel_error_rebuild_function() {
    return {kRebuildName, error_rebuild, METH_O, nullptr};
}

// Here the code is not checked or canonicalised; the caller must already hold display_error_kind's
// text.
PyRef new_excel_error(std::string code) {
    PyObject* type = excel_error_type();
    if (type == nullptr) throw PyErrorSet{};
    return PyRef(allocate(reinterpret_cast<PyTypeObject*>(type), std::move(code)));
}

}  // namespace vantrel::py
