// The Vm class: construction with its MsgBox mode, destruction, and the method table joined from the
// method families. The workbook state lives inline in the instance and dies with it.
#include "python/vm_object.h"

#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "vm/array_edits.h"
#include "vm/sheets.h"

namespace vantrel::py {
namespace {

static_assert(std::is_nothrow_move_constructible_v<Vm>);

// The state is built first and moved in without a throw, so the instance never holds a half-made one.
PyRef wrap(PyTypeObject* type, Vm state) {
    PyRef object = checked(type->tp_alloc(type, 0));
    VmObject* self = as_vm(object.get());
    new (&self->borrow) BorrowCounter();
    self->borrow.kind = "Vm";
    new (&self->state) Vm(std::move(state));
    return object;
}

PyObject* vm_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    static constexpr Params params{"Vm.__new__()", {"on_msgbox"}, 0};
    return guarded([&] {
        Args bound = bind(params, args, kwargs);
        Vm state;
        state.msgbox_raises = msgbox_raises_arg(bound, 0);
        return wrap(type, std::move(state));
    });
}

// Freeing a workbook of this many cells or more lets other threads run meanwhile; a smaller one frees
// quicker than the hand-over of the interpreter lock takes.
constexpr std::size_t kCellsFreedWithoutLock = 10'000;

void vm_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    Vm& state = as_vm(self)->state;
    std::size_t cells = 0;
    for (const auto& [name, sheet] : state.sheets) cells += sheet.size();
    if (cells >= kCellsFreedWithoutLock) {
        // The state holds no Python object, and nothing else can reach this instance any more.
        GilRelease released;
        state.~Vm();
    } else {
        state.~Vm();
    }
    as_vm(self)->borrow.~BorrowCounter();
    auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free_fn(self);
    Py_DECREF(type);
}

PyMethodDef* method_table() {
    static std::vector<PyMethodDef> table;  // built once, with the class; lives as long as it
    if (table.empty()) {
        for (auto family : {vm_cell_methods(), vm_row_methods(), vm_formula_methods(), vm_sheet_methods(),
                            vm_layout_methods(), vm_load_methods(), vm_save_methods(), vm_run_methods(),
                            vm_validation_methods(), vm_structure_methods(), vm_style_methods(),
                            vm_autofilter_methods(), vm_table_methods()}) {
            table.insert(table.end(), family.begin(), family.end());
        }
        table.push_back({nullptr, nullptr, 0, nullptr});
    }
    return table.data();
}

const char vm_doc[] =
    "Vm(on_msgbox=\"skip\")\n--\n\n"
    "The VBA execution engine, holding one workbook in memory.\n"
    "Create one, pre-populate cells with set_cell(), run a macro with run(), then read results with "
    "get_cell() or cells().";

}  // namespace

PyMethodDef fast_method(const char* name, FastMethod fn, const char* doc) {
    return {name, reinterpret_cast<PyCFunction>(reinterpret_cast<void*>(fn)), METH_FASTCALL | METH_KEYWORDS, doc};
}

PyMethodDef noargs_method(const char* name, PyCFunction fn, const char* doc) {
    return {name, fn, METH_NOARGS, doc};
}

const CellMap& resolved_cells(const Vm& vm, const std::optional<std::string>& sheet) {
    const std::string& key = vm.resolve_sheet_key(sheet ? std::optional<std::string_view>(*sheet) : std::nullopt);
    return vm.sheets.find(key)->second;
}

const AnswerExtents* resolved_extents(const Vm& vm, const std::optional<std::string>& sheet) {
    return sheet_array_extents(vm, vm.resolve_sheet_key(sheet ? std::optional<std::string_view>(*sheet) : std::nullopt));
}

void check_sheet_name_arg(std::string_view name, const char* argument) {
    try {
        check_sheet_name(name);
    } catch (const Failure& failure) {
        fail("{}: {}", argument, failure.message);
    }
}

PyRef wrap_vm(Vm state) {
    PyObject* type = vm_type();
    if (type == nullptr) throw PyErrorSet{};
    return wrap(reinterpret_cast<PyTypeObject*>(type), std::move(state));
}

PyObject* vm_type() {
    static PyObject* type = nullptr;  // filled once under the interpreter lock, never released
    if (type != nullptr) return type;
    static PyType_Slot slots[] = {
        {Py_tp_doc, const_cast<char*>(vm_doc)},
        {Py_tp_new, reinterpret_cast<void*>(vm_new)},
        {Py_tp_dealloc, reinterpret_cast<void*>(vm_dealloc)},
        {Py_tp_methods, method_table()},
        {0, nullptr},
    };
    static PyType_Spec spec = {"builtins.Vm", sizeof(VmObject), 0, Py_TPFLAGS_DEFAULT, slots};
    type = make_class(&spec);
    return type;
}

}  // namespace vantrel::py
