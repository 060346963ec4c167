// Vm methods on a sheet's autofilter: report it, add and remove it, set and clear column criteria.
// Every argument is converted and checked before the sheet is resolved, and all before the filter changes.
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "formula/convert.h"
#include "python/address.h"
#include "python/filter_dict.h"
#include "python/vm_object.h"
#include "vm/autofilters.h"
#include "xml/xml_escape.h"

namespace vantrel::py {
namespace {

void set_item(PyObject* dict, const char* key, const PyRef& value) {
    check_status(PyDict_SetItemString(dict, key, value.get()));
}

PyRef py_flag(bool value) { return PyRef::borrow(value ? Py_True : Py_False); }

PyRef optional_text_object(const std::optional<std::string>& text) { return text ? py_text(*text) : py_none(); }

template <typename T>
PyRef optional_int_object(const std::optional<T>& value) {
    if (!value) return py_none();
    if constexpr (std::is_signed_v<T>) return checked(PyLong_FromLongLong(*value));
    return checked(PyLong_FromUnsignedLongLong(*value));
}

// A text that XML cannot carry would make every later save write a part no reader opens, so it is
// refused here, where the caller still sees which argument held it.
void check_xml_text(const char* name, std::string_view text) {
    if (holds_xml_forbidden_character(text)) fail("{} holds a character XML cannot carry", name);
}

// A comparison value that reads as NaN can match nothing and has no number form in the file.
void check_not_nan_text(const char* name, std::string_view text) {
    if (const auto number = parse_number_text(text); number && std::isnan(*number)) {
        fail("{} must not be NaN", name);
    }
}

// Any sequence of str but a str itself, which would otherwise be taken letter by letter.
std::vector<std::string> text_list(PyObject* object) {
    if (PyUnicode_Check(object)) raise(PyExc_TypeError, "values must be a sequence of str, not a str");
    PyRef sequence = checked(PySequence_Fast(object, "values must be a sequence of str"));
    const Py_ssize_t size = PySequence_Fast_GET_SIZE(sequence.get());
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(size));
    for (Py_ssize_t i = 0; i < size; ++i) out.push_back(to_text(PySequence_Fast_GET_ITEM(sequence.get(), i)));
    return out;
}

PyRef set_criteria(Vm& vm, std::uint32_t col_offset, FilterCriteria criteria, const std::optional<std::string>& sheet) {
    const std::string key = vm.resolve_sheet_key(sheet);
    vantrel::set_filter_column(vm, key, col_offset, std::move(criteria));
    return py_none();
}

PyObject* autofilter(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.autofilter()", {"sheet"}, 0};
    return vm_query(self, params, args, nargs, kwnames, [](const Vm& vm, const Args& a) {
        const std::string& key = vm.resolve_sheet_key(a.opt_text(0));
        const auto found = vm.autofilters.find(key);
        if (found == vm.autofilters.end()) return py_none();
        PyRef dict = checked(PyDict_New());
        set_item(dict.get(), "ref", py_text(format_range_a1(found->second.ref)));
        PyRef columns = checked(PyList_New(0));
        for (const FilterColumn& column : found->second.columns) {
            check_status(PyList_Append(columns.get(), filter_column_to_dict(column).get()));
        }
        set_item(dict.get(), "columns", columns);
        return dict;
    });
}

PyObject* add_autofilter(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.add_autofilter()", {"ref", "sheet"}, 1};
    return vm_edit(self, params, args, nargs, kwnames, [](Vm& vm, const Args& a) {
        const std::string ref = a.text(0);
        const std::optional<std::string> sheet = a.opt_text(1);
        const CellRect rect = parse_range_address(ref);
        check_range_in_grid(rect);
        const std::string key = vm.resolve_sheet_key(sheet);
        vantrel::add_autofilter(vm, key, rect);
        return py_none();
    });
}

PyObject* remove_autofilter(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.remove_autofilter()", {"sheet"}, 0};
    return vm_edit(self, params, args, nargs, kwnames, [](Vm& vm, const Args& a) {
        const std::string key = vm.resolve_sheet_key(a.opt_text(0));
        vantrel::remove_autofilter(vm, key);
        return py_none();
    });
}

PyObject* set_equality_filter(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.set_equality_filter()", {"col_offset", "values", "sheet"}, 2};
    return vm_edit(self, params, args, nargs, kwnames, [](Vm& vm, const Args& a) {
        const std::uint32_t col_offset = a.u32(0);
        std::vector<std::string> values = a.convert(1, text_list);
        const std::optional<std::string> sheet = a.opt_text(2);
        for (const std::string& value : values) check_xml_text("values", value);
        return set_criteria(vm, col_offset, FilterCriteria{FilterCriteria::Values{std::move(values)}}, sheet);
    });
}

PyObject* set_custom_filter(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{
        "Vm.set_custom_filter()", {"col_offset", "operator", "value", "and_", "operator2", "value2", "sheet"}, 3};
    return vm_edit(self, params, args, nargs, kwnames, [](Vm& vm, const Args& a) {
        FilterCriteria::Custom custom;
        const std::uint32_t col_offset = a.u32(0);
        custom.operator_ = a.text(1);
        custom.value = a.text(2);
        custom.and_ = a.flag_or(3, true);
        custom.operator2 = a.opt_text(4);
        custom.value2 = a.opt_text(5);
        const std::optional<std::string> sheet = a.opt_text(6);
        check_xml_text("operator", custom.operator_);
        check_xml_text("value", custom.value);
        if (custom.operator2) check_xml_text("operator2", *custom.operator2);
        if (custom.value2) check_xml_text("value2", *custom.value2);
        check_not_nan_text("value", custom.value);
        if (custom.value2) check_not_nan_text("value2", *custom.value2);
        return set_criteria(vm, col_offset, FilterCriteria{std::move(custom)}, sheet);
    });
}

PyObject* set_blank_filter(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.set_blank_filter()", {"col_offset", "sheet"}, 1};
    return vm_edit(self, params, args, nargs, kwnames, [](Vm& vm, const Args& a) {
        const std::uint32_t col_offset = a.u32(0);
        const std::optional<std::string> sheet = a.opt_text(1);
        return set_criteria(vm, col_offset, FilterCriteria{FilterCriteria::Blank{}}, sheet);
    });
}

PyObject* set_top10_filter(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.set_top10_filter()", {"col_offset", "val", "top", "percent", "sheet"}, 2};
    return vm_edit(self, params, args, nargs, kwnames, [](Vm& vm, const Args& a) {
        FilterCriteria::Top10 top10;
        const std::uint32_t col_offset = a.u32(0);
        top10.val = a.number(1);
        top10.top = a.flag_or(2, true);
        top10.percent = a.flag_or(3, false);
        const std::optional<std::string> sheet = a.opt_text(4);
        if (std::isnan(top10.val)) fail("val must not be NaN");
        return set_criteria(vm, col_offset, FilterCriteria{top10}, sheet);
    });
}

PyObject* set_date_group_filter(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{
        "Vm.set_date_group_filter()",
        {"col_offset", "year", "month", "day", "hour", "minute", "second", "grouping", "sheet"},
        1};
    return vm_edit(self, params, args, nargs, kwnames, [](Vm& vm, const Args& a) {
        DateGroupItem item;
        const std::uint32_t col_offset = a.u32(0);
        if (a.given(1)) item.year = a.i32(1);
        item.month = a.opt_u32(2);
        item.day = a.opt_u32(3);
        item.hour = a.opt_u32(4);
        item.minute = a.opt_u32(5);
        item.second = a.opt_u32(6);
        item.grouping = a.text_or(7, "day");
        const std::optional<std::string> sheet = a.opt_text(8);
        if (!item.year && !item.month && !item.day && !item.hour && !item.minute && !item.second) {
            fail("set_date_group_filter requires at least one of year/month/day/hour/minute/second");
        }
        check_xml_text("grouping", item.grouping);
        FilterCriteria criteria{FilterCriteria::DateGroup{{std::move(item)}}};
        return set_criteria(vm, col_offset, std::move(criteria), sheet);
    });
}

PyObject* clear_filter_column(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.clear_filter_column()", {"col_offset", "sheet"}, 1};
    return vm_edit(self, params, args, nargs, kwnames, [](Vm& vm, const Args& a) {
        const std::uint32_t col_offset = a.u32(0);
        const std::string key = vm.resolve_sheet_key(a.opt_text(1));
        vantrel::clear_filter_column(vm, key, col_offset);
        return py_none();
    });
}

const PyMethodDef methods[] = {
    fast_method("autofilter", autofilter,
                "autofilter($self, sheet=None)\n--\n\n"
                "The sheet's autofilter as {\"ref\": str, \"columns\": [dict, ...]}, or None. Reports the stored "
                "criteria; evaluates nothing."),
    fast_method("add_autofilter", add_autofilter,
                "add_autofilter($self, ref, sheet=None)\n--\n\n"
                "Installs an autofilter over ref (first row the header) with no criteria, replacing any earlier "
                "one. No row is shown or hidden."),
    fast_method("remove_autofilter", remove_autofilter,
                "remove_autofilter($self, sheet=None)\n--\n\n"
                "Removes the sheet's autofilter and shows every data row of its range."),
    fast_method("set_equality_filter", set_equality_filter,
                "set_equality_filter($self, col_offset, values, sheet=None)\n--\n\n"
                "Keeps the data rows whose cell text in that column equals one of values (case counts), and "
                "hides the rest."),
    fast_method("set_custom_filter", set_custom_filter,
                "set_custom_filter($self, col_offset, operator, value, and_=True, operator2=None, value2=None, "
                "sheet=None)\n--\n\n"
                "Keeps the data rows whose cell satisfies one comparison, or two joined by and or or. Operators: "
                "equal, notEqual, lessThan, greaterThan, lessThanOrEqual, greaterThanOrEqual."),
    fast_method("set_blank_filter", set_blank_filter,
                "set_blank_filter($self, col_offset, sheet=None)\n--\n\n"
                "Keeps the data rows whose cell in that column is empty."),
    fast_method("set_top10_filter", set_top10_filter,
                "set_top10_filter($self, col_offset, val, top=True, percent=False, sheet=None)\n--\n\n"
                "Keeps the data rows holding the val largest (or smallest) numbers of the column, or the top val "
                "percent; ties with the last kept number stay visible."),
    fast_method("set_date_group_filter", set_date_group_filter,
                "set_date_group_filter($self, col_offset, year=None, month=None, day=None, hour=None, "
                "minute=None, second=None, grouping=\"day\", sheet=None)\n--\n\n"
                "Keeps the data rows whose date serial matches every given part."),
    fast_method("clear_filter_column", clear_filter_column,
                "clear_filter_column($self, col_offset, sheet=None)\n--\n\n"
                "Removes the criteria of one column and filters the rows again with the rest."),
};

}  // namespace

PyRef filter_column_to_dict(const FilterColumn& column) {
    PyRef dict = checked(PyDict_New());
    set_item(dict.get(), "col_offset", checked(PyLong_FromUnsignedLong(column.col_id)));
    std::visit(
        [&](const auto& kind) {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, FilterCriteria::Values>) {
                set_item(dict.get(), "type", py_text("values"));
                PyRef values = checked(PyList_New(0));
                for (const std::string& value : kind.values) check_status(PyList_Append(values.get(), py_text(value).get()));
                set_item(dict.get(), "values", values);
            } else if constexpr (std::is_same_v<Kind, FilterCriteria::Custom>) {
                set_item(dict.get(), "type", py_text("custom"));
                set_item(dict.get(), "operator", py_text(kind.operator_));
                set_item(dict.get(), "value", py_text(kind.value));
                set_item(dict.get(), "and_", py_flag(kind.and_));
                set_item(dict.get(), "operator2", optional_text_object(kind.operator2));
                set_item(dict.get(), "value2", optional_text_object(kind.value2));
            } else if constexpr (std::is_same_v<Kind, FilterCriteria::Blank>) {
                set_item(dict.get(), "type", py_text("blank"));
            } else if constexpr (std::is_same_v<Kind, FilterCriteria::Top10>) {
                set_item(dict.get(), "type", py_text("top10"));
                set_item(dict.get(), "top", py_flag(kind.top));
                set_item(dict.get(), "percent", py_flag(kind.percent));
                set_item(dict.get(), "val", checked(PyFloat_FromDouble(kind.val)));
            } else {
                set_item(dict.get(), "type", py_text("date_group"));
                PyRef groups = checked(PyList_New(0));
                for (const DateGroupItem& item : kind.items) {
                    PyRef group = checked(PyDict_New());
                    set_item(group.get(), "year", optional_int_object(item.year));
                    set_item(group.get(), "month", optional_int_object(item.month));
                    set_item(group.get(), "day", optional_int_object(item.day));
                    set_item(group.get(), "hour", optional_int_object(item.hour));
                    set_item(group.get(), "minute", optional_int_object(item.minute));
                    set_item(group.get(), "second", optional_int_object(item.second));
                    set_item(group.get(), "grouping", py_text(item.grouping));
                    check_status(PyList_Append(groups.get(), group.get()));
                }
                set_item(dict.get(), "groups", groups);
            }
        },
        column.criteria.kind);
    return dict;
}

std::span<const PyMethodDef> vm_autofilter_methods() { return methods; }

}  // namespace vantrel::py
