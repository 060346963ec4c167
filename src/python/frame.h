// The method frame every Python-visible callable runs in: bind arguments by position or keyword,
// borrow the native state, convert arguments by kind, run, and map failures to Python exceptions.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "python/py_ref.h"
#include "types/failure.h"
#include "types/thread_runtime.h"

namespace vantrel::py {

inline constexpr std::size_t kMaxParams = 16;

// One callable's parameter description: its name in messages ("Vm.get_cell()"), its parameter names in
// order (unused slots null), and how many leading ones are required.
struct Params {
    const char* callable;
    std::array<const char*, kMaxParams> names;
    std::size_t required;

    std::size_t count() const {
        std::size_t n = 0;
        while (n < kMaxParams && names[n] != nullptr) ++n;
        return n;
    }
};

// Arguments bound to parameter slots (borrowed references; NULL where not given), with one converter
// per argument kind. A refused argument raises its own exception and throws PyErrorSet.
class Args {
public:
    Args(const Params& params, std::array<PyObject*, kMaxParams> slots) : params_(params), slots_(slots) {}

    PyObject* raw(std::size_t i) const { return slots_[i]; }
    // Given and not None: how a parameter whose default is None tells "absent".
    bool given(std::size_t i) const { return slots_[i] != nullptr && slots_[i] != Py_None; }

    std::string text(std::size_t i) const;
    // A file path: str, bytes or any os.PathLike, as the bytes the file system knows it by (os.fsencode).
    std::string path(std::size_t i) const;
    std::string text_or(std::size_t i, std::string_view fallback) const;
    std::optional<std::string> opt_text(std::size_t i) const;
    bool flag(std::size_t i) const;
    bool flag_or(std::size_t i, bool fallback) const;
    std::uint32_t u32(std::size_t i) const;
    std::uint32_t u32_or(std::size_t i, std::uint32_t fallback) const;
    std::optional<std::uint32_t> opt_u32(std::size_t i) const;
    std::uint64_t u64(std::size_t i) const;
    std::optional<std::uint64_t> opt_u64(std::size_t i) const;
    std::int64_t i64(std::size_t i) const;
    std::int32_t i32(std::size_t i) const;
    double number(std::size_t i) const;

    // Runs a converter over argument i, attaching the "while processing" note when it refuses.
    template <typename Convert>
    auto convert(std::size_t i, Convert&& fn) const -> decltype(fn(static_cast<PyObject*>(nullptr))) {
        try {
            return fn(slots_[i]);
        } catch (const PyErrorSet&) {
            add_processing_note(params_.names[i]);
            throw;
        }
    }

private:
    static void add_processing_note(const char* name);

    const Params& params_;
    std::array<PyObject*, kMaxParams> slots_;
};

// Object conversions shared by the Args converters and richer argument parsers.
std::string to_text(PyObject* object);
std::string to_path(PyObject* object);
// The on_msgbox argument at slot i: absent or "skip" is false, "error" true; any other text is ValueError.
bool msgbox_raises_arg(const Args& args, std::size_t i);
bool to_flag(PyObject* object);
std::uint32_t to_u32(PyObject* object);
std::uint64_t to_u64(PyObject* object);
std::int64_t to_i64(PyObject* object);
std::int32_t to_i32(PyObject* object);
double to_number(PyObject* object);
// TypeError "'{type}' object is not an instance of '{expected}'" (or the 'None' form); always throws.
[[noreturn]] void raise_not_instance(PyObject* object, const char* expected);
// The bare type name of an object, as CPython's own messages print it ("int", "ExcelError").
std::string type_name(PyObject* object);
// NumPy's boolean scalar (numpy.bool_, numpy.bool), recognised without importing NumPy.
bool is_numpy_bool(PyObject* object);

// Binding: vectorcall form and tuple/dict form (constructors).
Args bind(const Params& params, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
Args bind(const Params& params, PyObject* args, PyObject* kwargs);

// Borrow counter of one native object: 0 free, n > 0 shared borrows, -1 one exclusive borrow. `holder` is
// the thread that took the borrow from free, so that a refusal can tell another thread from a re-entry;
// `kind` names the object in that message.
struct BorrowCounter {
    std::atomic<std::intptr_t> count{0};
    std::atomic<unsigned long> holder{0};
    const char* kind = "object";
};

enum class Borrow { Shared, Exclusive };

class BorrowGuard {
public:
    BorrowGuard(BorrowCounter& counter, Borrow mode);
    ~BorrowGuard();
    BorrowGuard(const BorrowGuard&) = delete;
    BorrowGuard& operator=(const BorrowGuard&) = delete;

private:
    BorrowCounter& counter_;
    Borrow mode_;
};

// Lets other Python threads run while it lives, and takes the interpreter lock back however the scope
// ends (an exception included). The code inside touches no Python object, reference count or warning;
// the borrow guard, taken before, keeps other threads off the same object.
class GilRelease {
public:
    GilRelease() noexcept : state_(PyEval_SaveThread()) {}
    ~GilRelease() { PyEval_RestoreThread(state_); }
    GilRelease(const GilRelease&) = delete;
    GilRelease& operator=(const GilRelease&) = delete;

private:
    PyThreadState* state_;
};

// Sets the Python exception for the exception in flight. Failure becomes `failure_type`.
void set_python_error(PyObject* failure_type) noexcept;

// Runs a callable body with failures mapped to Python exceptions; returns NULL when one was raised.
template <typename Body>
PyObject* guarded(PyObject* failure_type, Body&& body) noexcept {
    // A thread's first call takes what the runtime needs per thread while running out is still an error.
    if (!prepare_thread_runtime()) return PyErr_NoMemory();
    try {
        return body().release();
    } catch (...) {
        set_python_error(failure_type);
        return nullptr;
    }
}

template <typename Body>
PyObject* guarded(Body&& body) noexcept {
    return guarded(PyExc_ValueError, std::forward<Body>(body));
}

// A method of an object with a BorrowCounter named `borrow`: bind, borrow, then run the body on the
// bound arguments. Engine failures become `failure_type` (ValueError unless the method says otherwise).
template <typename Self, typename Body>
PyObject* method(Self* self, Borrow mode, const Params& params, PyObject* const* args, Py_ssize_t nargs,
                 PyObject* kwnames, Body&& body, PyObject* failure_type = PyExc_ValueError) noexcept {
    return guarded(failure_type, [&] {
        Args bound = bind(params, args, nargs, kwnames);
        BorrowGuard guard(self->borrow, mode);
        return body(bound);
    });
}

// Builds a class from a spec named "builtins.Name": __module__ is "builtins", and the name is then reset
// to the bare "Name" so that tp_name, __qualname__ and the class repr show only it.
// Returns NULL with the exception set on failure.
PyObject* make_class(PyType_Spec* spec);

// The exception class for internal faults: derived directly from BaseException, made once per process.
PyObject* internal_error_type();

}  // namespace vantrel::py
