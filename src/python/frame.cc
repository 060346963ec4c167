// The method frame: argument binding, converters by kind, borrow counting and failure mapping.
// Every message here is part of the module's interface; keep them exactly as they are.
#include "python/frame.h"

#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include <fmt/format.h>

namespace vantrel::py {

namespace {

// Sets an exception whose one argument is the whole message: a NUL inside it (a name given by the
// caller) does not cut it short, and bytes that are not UTF-8 (text read from a file) are replaced
// rather than turning the failure into a decoding error.
void set_error_text(PyObject* type, std::string_view message) {
    PyObject* text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace");
    if (text == nullptr) return;  // the decoding failure (memory) stays set
    // PyErr_SetObject takes its own reference to the text, so the local one is dropped.
    PyErr_SetObject(type, text);
    Py_DECREF(text);
}

}  // namespace

// Both overloads set the error and then throw PyErrorSet, which set_python_error treats as already
// set; neither returns to its caller.
void raise(PyObject* type, const char* message) {
    set_error_text(type, message);
    throw PyErrorSet{};
}

void raise(PyObject* type, const std::string& message) {
    set_error_text(type, message);
    throw PyErrorSet{};
}

namespace {

// The callable's name comes first, as in "ExcelError.__new__() missing 1 required positional
// argument: 'code'".
[[noreturn]] void raise_binding(const Params& params, const std::string& message) {
    raise(PyExc_TypeError, fmt::format("{} {}", params.callable, message));
}

// {"a", "b", "c"} gives "'a', 'b' and 'c'", a single name gives "'a'", and an empty list gives "".
std::string quoted_list(const std::vector<const char*>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
        out += fmt::format("'{}'", names[i]);
    }
    return out;
}

// Only too many positional arguments are caught here; missing ones are reported by finish_binding.
// With required 1, count 3 and nargs 4 the message is "takes from 1 to 3 positional arguments but
// 4 were given". The singular "was" is reached only when count is 0.
void check_arity(const Params& params, Py_ssize_t nargs) {
    const std::size_t count = params.count();
    if (static_cast<std::size_t>(nargs) <= count) return;
    const char* verb = nargs == 1 ? "was" : "were";
    if (params.required == count) {
        raise_binding(params, fmt::format("takes {} positional arguments but {} {} given", count, nargs, verb));
    }
    raise_binding(params, fmt::format("takes from {} to {} positional arguments but {} {} given", params.required,
                                      count, nargs, verb));
}

void place_keyword(const Params& params, std::array<PyObject*, kMaxParams>& slots, PyObject* key,
                   PyObject* value) {
    Py_ssize_t len = 0;
    // A key that is not a str gives a null name, and so does a str that fails UTF-8 conversion. In
    // both cases any pending error is cleared and replaced by this TypeError.
    const char* name = PyUnicode_Check(key) ? PyUnicode_AsUTF8AndSize(key, &len) : nullptr;
    if (name == nullptr) {
        PyErr_Clear();
        raise(PyExc_TypeError, "keywords must be strings");
    }
    const std::size_t count = params.count();
    for (std::size_t i = 0; i < count; ++i) {
        // Matching compares length and then bytes, so a keyword holding an embedded NUL never
        // matches a shorter parameter name.
        if (std::strlen(params.names[i]) == static_cast<std::size_t>(len) &&
            std::memcmp(params.names[i], name, static_cast<std::size_t>(len)) == 0) {
            // A slot already filled, whether by position or by an earlier keyword, is an error:
            // with params ("code") the call f("#N/A", code="#N/A") fails here.
            if (slots[i] != nullptr) {
                raise_binding(params, fmt::format("got multiple values for argument '{}'", params.names[i]));
            }
            slots[i] = value;
            return;
        }
    }
    // The name is passed with its length so that an embedded NUL is shown in full.
    raise_binding(params, fmt::format("got an unexpected keyword argument '{}'", std::string_view(name, len)));
}

// Only the first `required` slots are checked, so required parameters must come first in names;
// the optional ones left null read as not given.
Args finish_binding(const Params& params, const std::array<PyObject*, kMaxParams>& slots) {
    std::vector<const char*> missing;
    for (std::size_t i = 0; i < params.required; ++i) {
        if (slots[i] == nullptr) missing.push_back(params.names[i]);
    }
    if (!missing.empty()) {
        raise_binding(params, fmt::format("missing {} required positional {}: {}", missing.size(),
                                          missing.size() == 1 ? "argument" : "arguments", quoted_list(missing)));
    }
    // Args keeps only the borrowed PyObject pointers; they stay valid while the call's arguments
    // live.
    return Args(params, slots);
}


}  // namespace

Args bind(const Params& params, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // PyVectorcall_NARGS strips the PY_VECTORCALL_ARGUMENTS_OFFSET flag bit that may be set in
    // nargs.
    nargs = PyVectorcall_NARGS(nargs);
    // check_arity runs before the copy, so nargs never exceeds params.count().
    check_arity(params, nargs);
    std::array<PyObject*, kMaxParams> slots{};
    for (Py_ssize_t i = 0; i < nargs; ++i) slots[static_cast<std::size_t>(i)] = args[i];
    const Py_ssize_t nkw = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
    // In the vectorcall convention the keyword values follow the positional ones in args, in the
    // order of kwnames.
    for (Py_ssize_t k = 0; k < nkw; ++k) place_keyword(params, slots, PyTuple_GET_ITEM(kwnames, k), args[nargs + k]);
    return finish_binding(params, slots);
}

// The tuple-and-dict form that tp_new slots receive; args may be null, which counts as no
// positional arguments.
Args bind(const Params& params, PyObject* args, PyObject* kwargs) {
    const Py_ssize_t nargs = args == nullptr ? 0 : PyTuple_GET_SIZE(args);
    check_arity(params, nargs);
    std::array<PyObject*, kMaxParams> slots{};
    for (Py_ssize_t i = 0; i < nargs; ++i) slots[static_cast<std::size_t>(i)] = PyTuple_GET_ITEM(args, i);
    if (kwargs != nullptr) {
        Py_ssize_t pos = 0;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        while (PyDict_Next(kwargs, &pos, &key, &value)) place_keyword(params, slots, key, value);
    }
    return finish_binding(params, slots);
}

void raise_not_instance(PyObject* object, const char* expected) {
    // None is named by value, since its type name would read 'NoneType'.
    if (object == Py_None) raise(PyExc_TypeError, fmt::format("'None' is not an instance of '{}'", expected));
    raise(PyExc_TypeError, fmt::format("'{}' object is not an instance of '{}'", type_name(object), expected));
}

// Only the part after the last dot is kept: "numpy.bool_" gives "bool_" and "builtins.ExcelError"
// gives "ExcelError".
std::string type_name(PyObject* object) {
    const char* name = Py_TYPE(object)->tp_name;
    const char* dot = std::strrchr(name, '.');
    return dot == nullptr ? name : dot + 1;
}

bool is_numpy_bool(PyObject* object) {
    // NumPy's scalar types are static, so their module is spelled in tp_name: a class of another
    // module that is merely named bool_ is no NumPy boolean.
    const char* name = Py_TYPE(object)->tp_name;
    return std::strcmp(name, "numpy.bool_") == 0 || std::strcmp(name, "numpy.bool") == 0;
}

std::string to_text(PyObject* object) {
    // PyUnicode_Check also accepts str subclasses. A str holding lone surrogates fails to encode,
    // and that Python error propagates.
    if (!PyUnicode_Check(object)) raise_not_instance(object, "str");
    Py_ssize_t len = 0;
    const char* data = PyUnicode_AsUTF8AndSize(object, &len);
    if (data == nullptr) throw PyErrorSet{};
    return std::string(data, static_cast<std::size_t>(len));
}

std::string to_path(PyObject* object) {
    // Names the file system holds in another encoding arrive as str with surrogate escapes; encoding
    // them back gives the very bytes of the name.
    PyObject* encoded = nullptr;
    if (PyUnicode_FSConverter(object, &encoded) == 0) throw PyErrorSet{};
    const PyRef bytes(encoded);
    return std::string(PyBytes_AS_STRING(encoded), static_cast<std::size_t>(PyBytes_GET_SIZE(encoded)));
}

// An omitted argument means "skip". Otherwise the text must match "skip" or "error" exactly, in
// that letter case, or a ValueError quoting the given text is raised.
bool msgbox_raises_arg(const Args& args, std::size_t i) {
    if (args.raw(i) == nullptr) return false;
    const std::string mode = args.text(i);
    if (mode == "skip") return false;
    if (mode == "error") return true;
    raise(PyExc_ValueError, fmt::format("on_msgbox must be \"skip\" or \"error\", got '{}'", mode));
}

// Only True, False and NumPy booleans are accepted; the ints 0 and 1 are refused with TypeError.
bool to_flag(PyObject* object) {
    if (object == Py_True) return true;
    if (object == Py_False) return false;
    if (is_numpy_bool(object)) {
        const int truth = PyObject_IsTrue(object);
        check_status(truth);
        return truth != 0;
    }
    raise_not_instance(object, "bool");
}

std::uint64_t to_u64(PyObject* object) {
    // PyNumber_Index accepts int and objects with __index__, so a float is refused; a negative int
    // raises OverflowError in the conversion below.
    PyRef index = checked(PyNumber_Index(object));
    const unsigned long long value = PyLong_AsUnsignedLongLong(index.get());
    // The all-ones value is also a real result (2**64 - 1), so only a set error makes it a
    // failure.
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw PyErrorSet{};
    return value;
}

// Example: 2**32 passes to_u64 but exceeds 4294967295 and raises OverflowError here.
std::uint32_t to_u32(PyObject* object) {
    const std::uint64_t value = to_u64(object);
    if (value > std::numeric_limits<std::uint32_t>::max()) {
        raise(PyExc_OverflowError, "out of range integral type conversion attempted");
    }
    return static_cast<std::uint32_t>(value);
}

std::int64_t to_i64(PyObject* object) {
    PyRef index = checked(PyNumber_Index(object));
    const long long value = PyLong_AsLongLong(index.get());
    // -1 is a legal value, so only a pending error marks a failure.
    if (value == -1 && PyErr_Occurred()) throw PyErrorSet{};
    return value;
}

// The range check keeps narrowing exact: 2**31 raises OverflowError instead of wrapping to a
// negative number.
std::int32_t to_i32(PyObject* object) {
    const std::int64_t value = to_i64(object);
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
        raise(PyExc_OverflowError, "Python int too large to convert to C int");
    }
    return static_cast<std::int32_t>(value);
}

double to_number(PyObject* object) {
    // PyFloat_AsDouble takes float, objects with __float__ and ints; an int too large for a double
    // raises OverflowError.
    const double value = PyFloat_AsDouble(object);
    if (value == -1.0 && PyErr_Occurred()) throw PyErrorSet{};
    return value;
}

// The pending exception is fetched and normalised so that value is an instance. "while processing
// 'name'" is attached only where the instance has add_note, and any failure while adding the note
// is cleared. The original exception is then restored unchanged, so a failed note never replaces
// it.
void Args::add_processing_note(const char* name) {
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    if (value != nullptr && PyObject_HasAttrString(value, "add_note")) {
        PyRef note(PyUnicode_FromFormat("while processing '%s'", name));
        PyRef result(note ? PyObject_CallMethod(value, "add_note", "O", note.get()) : nullptr);
        if (!result) PyErr_Clear();
    }
    PyErr_Restore(type, value, traceback);
}

std::string Args::text(std::size_t i) const { return convert(i, to_text); }

std::string Args::path(std::size_t i) const { return convert(i, to_path); }

std::string Args::text_or(std::size_t i, std::string_view fallback) const {
    // The fallback applies only when the slot was never filled; a passed None still goes to text
    // and fails its str check.
    return slots_[i] == nullptr ? std::string(fallback) : text(i);
}

std::optional<std::string> Args::opt_text(std::size_t i) const {
    if (!given(i)) return std::nullopt;
    return text(i);
}

bool Args::flag(std::size_t i) const { return convert(i, to_flag); }

bool Args::flag_or(std::size_t i, bool fallback) const { return slots_[i] == nullptr ? fallback : flag(i); }

std::uint32_t Args::u32(std::size_t i) const { return convert(i, to_u32); }

std::uint32_t Args::u32_or(std::size_t i, std::uint32_t fallback) const {
    return slots_[i] == nullptr ? fallback : u32(i);
}

std::optional<std::uint32_t> Args::opt_u32(std::size_t i) const {
    if (!given(i)) return std::nullopt;
    return u32(i);
}

std::uint64_t Args::u64(std::size_t i) const { return convert(i, to_u64); }

std::optional<std::uint64_t> Args::opt_u64(std::size_t i) const {
    if (!given(i)) return std::nullopt;
    return u64(i);
}

std::int64_t Args::i64(std::size_t i) const { return convert(i, to_i64); }

std::int32_t Args::i32(std::size_t i) const { return convert(i, to_i32); }

double Args::number(std::size_t i) const { return convert(i, to_number); }

namespace {

// A call meeting a borrow its own thread holds is a re-entry (a value's conversion calling back); one
// meeting another thread's is told so, for the caller to serialise its threads.
[[noreturn]] void refuse_borrow(const BorrowCounter& counter, const char* reentry_message) {
    // holder is the thread that took the counter from free, so the same thread meeting its own
    // borrow is reported as re-entry, with the caller's message.
    if (counter.holder.load() != PyThread_get_thread_ident()) {
        raise(PyExc_RuntimeError, fmt::format("this {} is in use by another thread", counter.kind));
    }
    raise(PyExc_RuntimeError, reentry_message);
}

}  // namespace

// The count is 0 when free, -1 while exclusively borrowed, and n > 0 for n shared borrows. An
// exclusive borrow swaps 0 for -1 in a single step, so it succeeds only when no borrow of either
// kind is held.
BorrowGuard::BorrowGuard(BorrowCounter& counter, Borrow mode) : counter_(counter), mode_(mode) {
    std::intptr_t current = counter_.count.load();
    if (mode == Borrow::Exclusive) {
        if (current != 0 || !counter_.count.compare_exchange_strong(current, -1)) {
            refuse_borrow(counter_, "Already borrowed");
        }
        counter_.holder.store(PyThread_get_thread_ident());
        return;
    }
    // On failure compare_exchange_weak reloads current, so the negative check reruns on the fresh
    // value before each retry.
    do {
        if (current < 0) refuse_borrow(counter_, "Already mutably borrowed");
    } while (!counter_.count.compare_exchange_weak(current, current + 1));
    // Only the borrow that moved the count from 0 records its thread.
    if (current == 0) counter_.holder.store(PyThread_get_thread_ident());
}

// An exclusive release sets the count straight back to 0; a shared release removes one share.
// holder is left as it is and is rewritten by the next first borrow.
BorrowGuard::~BorrowGuard() {
    if (mode_ == Borrow::Exclusive) {
        counter_.count.store(0);
    } else {
        counter_.count.fetch_sub(1);
    }
}

// The result is a new class, or null with the Python error set if creation or the __name__
// assignment fails; on that path the PyRef drops the partly made class.
PyObject* make_class(PyType_Spec* spec) {
    PyRef type(PyType_FromSpec(spec));
    if (!type) return nullptr;
    const char* dot = std::strrchr(spec->name, '.');
    PyRef bare(PyUnicode_FromString(dot == nullptr ? spec->name : dot + 1));
    if (!bare || PyObject_SetAttrString(type.get(), "__name__", bare.get()) < 0) return nullptr;
    return type.release();
}

PyObject* internal_error_type() {
    static PyObject* type = nullptr;  // filled once under the interpreter lock, never released
    if (type == nullptr) {
        // Because the base is BaseException, not Exception, a plain `except Exception` does not
        // catch an internal fault.
        type = PyErr_NewExceptionWithDoc("vantrel.InternalError",
                                         "An internal fault of the vantrel engine (a broken invariant).",
                                         PyExc_BaseException, nullptr);
    }
    return type;
}

// Must be called inside a catch handler: `throw;` rethrows the exception being handled, and with
// none active it terminates. std::bad_alloc is matched before std::exception, from which it
// derives, so running out of memory becomes MemoryError rather than InternalError.
void set_python_error(PyObject* failure_type) noexcept {
    try {
        throw;
    } catch (const PyErrorSet&) {
        // The exception is already set.
    } catch (const Failure& failure) {
        // A Failure's message goes to the exception type the caller chose, as one argument, whole.
        set_error_text(failure_type, failure.message);
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& fault) {
        PyObject* type = internal_error_type();
        if (type != nullptr) set_error_text(type, fault.what());
    } catch (...) {
        PyObject* type = internal_error_type();
        if (type != nullptr) PyErr_SetString(type, "unknown internal fault");
    }
}

}  // namespace vantrel::py
