// PyRef: an owning reference to a Python object, and PyErrorSet, the C++ signal that a Python exception
// is already set. Only src/python includes Python.h; engine code never sees these.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>
#include <string_view>
#include <utility>

namespace vantrel::py {

// Thrown after a Python exception has been set; the method frame returns NULL for it.
struct PyErrorSet {};

class PyRef {
public:
    PyRef() = default;
    // Takes over a new reference (NULL allowed).
    explicit PyRef(PyObject* object) noexcept : ptr_(object) {}
    static PyRef borrow(PyObject* object) noexcept {
        Py_XINCREF(object);
        return PyRef(object);
    }
    PyRef(const PyRef& other) noexcept : ptr_(other.ptr_) { Py_XINCREF(ptr_); }
    PyRef(PyRef&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    PyRef& operator=(PyRef other) noexcept {
        std::swap(ptr_, other.ptr_);
        return *this;
    }
    ~PyRef() { Py_XDECREF(ptr_); }

    PyObject* get() const noexcept { return ptr_; }
    PyObject* release() noexcept { return std::exchange(ptr_, nullptr); }
    explicit operator bool() const noexcept { return ptr_ != nullptr; }

private:
    PyObject* ptr_ = nullptr;
};

// Wraps the result of a C-API call that returns a new reference or NULL with an exception set.
inline PyRef checked(PyObject* object) {
    if (object == nullptr) throw PyErrorSet{};
    return PyRef(object);
}

inline void check_status(int status) {
    if (status < 0) throw PyErrorSet{};
}

inline PyRef py_none() { return PyRef::borrow(Py_None); }

// A str from engine text, which is UTF-8 from Python or a file; "replace" keeps the conversion total.
inline PyRef py_text(std::string_view text) {
    return checked(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
}

// Sets the exception and throws PyErrorSet.
[[noreturn]] void raise(PyObject* type, const char* message);
[[noreturn]] void raise(PyObject* type, const std::string& message);

}  // namespace vantrel::py
