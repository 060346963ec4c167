// Reading files into a Vm: the module function load_workbook and the method Vm.defined_names.
// Nothing read from a file is cached outside the Vm's state, and nothing is read from it after the load.
#include "python/load.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "python/frame.h"
#include "python/vm_object.h"
#include "reader/load.h"
#include "types/unicode.h"
#include "vm/install.h"
#include "vm/run_time_names.h"
#include "vm/table_headers.h"

namespace vantrel::py {
namespace {

// "12 formulas in book.ods are read as their values: .ods formulas are not evaluated".
void warn_value_formulas(std::string_view path, std::uint64_t count) {
    // Only the part after the last '/' names the file in the message, so "data/book.ods" gives
    // "book.ods", and a path with no '/' is used whole.
    const std::size_t slash = path.find_last_of('/');
    const std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // A count of 1 takes the singular wording. The caller passes only counts above zero, so the
    // plural form never shows 0.
    const std::string message =
        count == 1 ? fmt::format("1 formula in {} is read as its value: .ods formulas are not evaluated", file)
                   : fmt::format("{} formulas in {} are read as their values: .ods formulas are not evaluated",
                                 count, file);
    // A negative status means a warnings filter turned the warning into an exception. That
    // exception is already set, so PyErrorSet carries it out through guarded.
    if (PyErr_WarnEx(PyExc_RuntimeWarning, message.c_str(), 1) < 0) throw PyErrorSet{};
}

PyObject* load_workbook(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // Only "path" is required. "sheet" and "on_msgbox" may be omitted, and the null slots after
    // them make count() return 3.
    static constexpr Params params{"load_workbook()", {"path", "sheet", "on_msgbox"}, 1};
    // Engine failures here are the reader's (OSError); the two about sheets are raised as ValueError.
    return guarded(PyExc_OSError, [&] {
        // Every argument is converted here, while the interpreter lock is still held, because the
        // converters touch Python objects. A refused argument raises before any file is opened.
        const Args bound = bind(params, args, nargs, kwnames);
        std::string path = bound.path(0);
        const std::optional<std::string> sheet = bound.opt_text(1);
        const bool msgbox_raises = msgbox_raises_arg(bound, 2);

        // The Vm is built on the C++ side and only becomes a Python object at the end, so any
        // failure before that simply destroys it.
        Vm state;
        bool has_sheets = false;
        std::uint64_t value_formulas = 0;
        {
            // Reading, parsing and installing the sheets touch no Python object.
            GilRelease released;
            std::shared_ptr<const SourcePackage> source;
            std::vector<LoadedSheet> sheets = load_workbook_file(path, &source);
            has_sheets = !sheets.empty();
            // Sums the formulas read as values over every sheet. For example, two sheets with 3
            // and 9 give 12, which produces one warning for the whole file.
            for (const LoadedSheet& loaded : sheets) value_formulas += loaded.value_formulas;
            // The state receives the sheets, the source package and the synced table headers only
            // when the file had at least one sheet.
            if (has_sheets) {
                install_loaded_workbook(state, std::move(sheets));
                state.source_package = std::move(source);
                sync_loaded_table_headers(state);
            }
        }
        // Raising waits until the lock is taken back, because setting a Python exception needs it.
        if (!has_sheets) raise(PyExc_ValueError, "Workbook has no sheets");
        state.msgbox_raises = msgbox_raises;
        if (sheet) {
            try {
                // The sheet name is passed lower-cased.
                state.activate_sheet(to_lower(*sheet));
            } catch (const Failure& failure) {
                // A Failure from activating the sheet becomes ValueError, not the OSError that
                // guarded would give it.
                raise(PyExc_ValueError, failure.message);
            }
        }
        // The warning comes after every check that can fail. If warnings are errors, the finished
        // state is dropped and the call raises.
        if (value_formulas > 0) warn_value_formulas(path, value_formulas);
        return wrap_vm(std::move(state));
    });
}

PyObject* defined_names(PyObject* self, PyObject*) {
    return vm_query_noargs(self, [](const Vm& vm) {
        // PyDict_SetItem does not take over its arguments, so each PyRef below still drops its own
        // reference.
        PyRef result = checked(PyDict_New());
        for (const auto& [name, text] : listed_defined_names(vm)) {
            // These strings are decoded strictly, not with "replace" as py_text does, so text that
            // is not valid UTF-8 raises UnicodeDecodeError.
            PyRef value = checked(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
            PyRef key = checked(PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size())));
            check_status(PyDict_SetItem(result.get(), key.get(), value.get()));
        }
        return result;
    });
}

// There is no null sentinel, because vm_load_methods hands out the array as a span whose length is
// the array's own.
const PyMethodDef load_methods[] = {
    noargs_method("defined_names", defined_names,
                  "defined_names($self)\n--\n\n"
                  "The workbook's defined names as {name: formula text}: those of the .xlsx or .xlsm file the "
                  "workbook was loaded from as the file held them, and those macros gave ranges as they stand "
                  "now, in place of a loaded name spelled the same."),
};

}  // namespace

PyMethodDef load_workbook_function() {
    return fast_method("load_workbook", load_workbook,
                       "load_workbook(path, sheet=None, on_msgbox=\"skip\")\n--\n\n"
                       "Load cell data from a spreadsheet file (.xlsx, .xlsm or .ods) into a new Vm.\n"
                       "The VBA source is not extracted from the file: pass it to Vm.run() separately.\n\n"
                       "Args:\n"
                       "    path: the file to read\n"
                       "    sheet: the sheet to make active (default: the first sheet)\n"
                       "    on_msgbox: \"skip\" or \"error\"");
}

std::span<const PyMethodDef> vm_load_methods() { return load_methods; }

}  // namespace vantrel::py
