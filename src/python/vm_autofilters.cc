// Vm methods on a sheet's autofilter and on the tables' own ones: report, add and remove the sheet's, set
// and clear column criteria of either. Every argument is checked before the sheet is resolved, and all
// before the filter changes.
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
#include "python/text_args.h"
#include "python/vm_object.h"
#include "vm/autofilters.h"
#include "vm/filter_criteria.h"
#include "vm/tables.h"

namespace vantrel::py {
namespace {

// PyDict_SetItemString adds its own reference, so `value` keeps its own. The status is handed to
// check_status rather than ignored, so a failed insert does not pass silently.
void set_item(PyObject* dict, const char* key, const PyRef& value) {
    check_status(PyDict_SetItemString(dict, key, value.get()));
}

// This wraps the shared True and False singletons instead of building a new object for each flag.
PyRef py_flag(bool value) { return PyRef::borrow(value ? Py_True : Py_False); }

// An unset text is stored as None, so the dict always carries the key, as operator2 and value2 do.
PyRef optional_text_object(const std::optional<std::string>& text) { return text ? py_text(*text) : py_none(); }

template <typename T>
PyRef optional_int_object(const std::optional<T>& value) {
    if (!value) return py_none();
    // Signed types go through long long, so a negative year keeps its sign. Unsigned ones go
    // through unsigned long long, so a large value does not wrap.
    if constexpr (std::is_signed_v<T>) return checked(PyLong_FromLongLong(*value));
    return checked(PyLong_FromUnsignedLongLong(*value));
}

// A comparison value that reads as NaN can match nothing and has no number form in the file.
void check_not_nan_text(const char* name, std::string_view text) {
    // A text that parse_number_text does not read as a number passes this check unchanged. Only a
    // text that parses to NaN is refused.
    if (const auto number = parse_number_text(text); number && std::isnan(*number)) {
        fail("{} must not be NaN", name);
    }
}

// Each criteria setter serves the sheet's autofilter and, with a leading table_name, a table's own: the
// table twin converts table_name first and then the same arguments, one slot later.
template <bool kTable>
std::optional<std::string> table_name_arg(const Args& a) {
    // In the table twin, slot 0 is table_name, converted before any other argument. For the sheet
    // variant the result is nullopt, which makes set_criteria target the sheet's own autofilter.
    if constexpr (kTable) return a.text(0);
    return std::nullopt;
}

PyRef set_criteria(Vm& vm, const std::optional<std::string>& table, std::uint32_t col_offset, FilterCriteria criteria,
                   const std::optional<std::string>& sheet) {
    // The sheet is resolved only here, after the caller has converted and checked every argument,
    // so a bad argument is reported before an unknown sheet.
    const std::string key = vm.resolve_sheet_key(sheet);
    if (table) {
        set_table_filter_column(vm, key, *table, col_offset, std::move(criteria));
    } else {
        // The `vantrel::` qualification reaches the library function. Without it, name lookup in
        // this namespace would stop at a function of the same name.
        vantrel::set_filter_column(vm, key, col_offset, std::move(criteria));
    }
    return py_none();
}

// This returns None when `vm.autofilters` has no entry for the resolved sheet key. Otherwise it
// builds a dict whose "columns" list keeps the stored order of the filter's columns.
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
            // PyList_Append adds its own reference to the item, and the temporary PyRef from
            // filter_column_to_dict releases its reference at the end of the statement.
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
        // The address is parsed and checked against the grid before the sheet is looked up, so a
        // bad ref is reported ahead of an unknown sheet.
        const CellRect rect = parse_range_address(ref);
        check_range_in_grid(rect);
        const std::string key = vm.resolve_sheet_key(sheet);
        // This is qualified for the same reason as in set_criteria: unqualified, the name would
        // find the Python-facing add_autofilter of this namespace.
        vantrel::add_autofilter(vm, key, rect);
        return py_none();
    });
}

PyObject* remove_autofilter(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.remove_autofilter()", {"sheet"}, 0};
    return vm_edit(self, params, args, nargs, kwnames, [](Vm& vm, const Args& a) {
        const std::string key = vm.resolve_sheet_key(a.opt_text(0));
        // This is qualified so that the library's remove_autofilter is called, not the method
        // wrapper defined just above.
        vantrel::remove_autofilter(vm, key);
        return py_none();
    });
}

template <bool kTable>
PyObject* set_equality_filter(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // The last number counts the leading arguments that must be given. The table twin needs one
    // more for table_name, so it is 3 here against 2.
    static constexpr Params params =
        kTable ? Params{"Vm.set_table_equality_filter()", {"table_name", "col_offset", "values", "sheet"}, 3}
               : Params{"Vm.set_equality_filter()", {"col_offset", "values", "sheet"}, 2};
    return vm_edit(self, params, args, nargs, kwnames, [](Vm& vm, const Args& a) {
        // `b` shifts every later slot by one in the table twin. col_offset is slot 0 for the sheet
        // and slot 1 for a table, and sheet is slot 2 or 3.
        constexpr std::size_t b = kTable ? 1 : 0;
        const std::optional<std::string> table = table_name_arg<kTable>(a);
        const std::uint32_t col_offset = a.u32(b);
        // Routing through text_list makes a str, or anything that is not a sequence, fail as
        // "values" before any text check runs.
        std::vector<std::string> values = a.convert(b + 1, [](PyObject* o) { return text_list(o, "values"); });
        const std::optional<std::string> sheet = a.opt_text(b + 2);
        // An empty list passes this loop and is stored as given.
        for (const std::string& value : values) check_xml_text("values", value);
        return set_criteria(vm, table, col_offset, FilterCriteria{FilterCriteria::Values{std::move(values)}}, sheet);
    });
}

template <bool kTable>
PyObject* set_custom_filter(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params =
        kTable ? Params{"Vm.set_table_custom_filter()",
                        {"table_name", "col_offset", "operator", "value", "and_", "operator2", "value2", "sheet"},
                        4}
               : Params{"Vm.set_custom_filter()",
                        {"col_offset", "operator", "value", "and_", "operator2", "value2", "sheet"},
                        3};
    // All seven or eight slots are converted first, then checked, so a wrong type in any argument
    // is reported before a content error in an earlier one.
    return vm_edit(self, params, args, nargs, kwnames, [](Vm& vm, const Args& a) {
        constexpr std::size_t b = kTable ? 1 : 0;
        const std::optional<std::string> table = table_name_arg<kTable>(a);
        FilterCriteria::Custom custom;
        const std::uint32_t col_offset = a.u32(b);
        custom.operator_ = a.text(b + 1);
        custom.value = a.text(b + 2);
        // The default joins the two comparisons by "and". The flag is stored even when no second
        // comparison is given.
        custom.and_ = a.flag_or(b + 3, true);
        custom.operator2 = a.opt_text(b + 4);
        custom.value2 = a.opt_text(b + 5);
        const std::optional<std::string> sheet = a.opt_text(b + 6);
        // XML checks come before the vocabulary checks, so a value with a forbidden character is
        // refused for that reason even if its operator is also unknown.
        check_xml_text("operator", custom.operator_);
        check_xml_text("value", custom.value);
        if (custom.operator2) check_xml_text("operator2", *custom.operator2);
        if (custom.value2) check_xml_text("value2", *custom.value2);
        // A word the comparison does not know would match no cell and hide every data row without a word.
        check_word("operator", kCustomFilterOperators, custom.operator_);
        if (custom.operator2) check_word("operator2", kCustomFilterOperators, *custom.operator2);
        // The NaN test applies to value and value2 only; the operators have already been limited
        // to kCustomFilterOperators.
        check_not_nan_text("value", custom.value);
        if (custom.value2) check_not_nan_text("value2", *custom.value2);
        return set_criteria(vm, table, col_offset, FilterCriteria{std::move(custom)}, sheet);
    });
}

// A blank criteria carries no value, so only col_offset, the optional table_name and the sheet are
// read.
template <bool kTable>
PyObject* set_blank_filter(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params = kTable
                                         ? Params{"Vm.set_table_blank_filter()", {"table_name", "col_offset", "sheet"}, 2}
                                         : Params{"Vm.set_blank_filter()", {"col_offset", "sheet"}, 1};
    return vm_edit(self, params, args, nargs, kwnames, [](Vm& vm, const Args& a) {
        constexpr std::size_t b = kTable ? 1 : 0;
        const std::optional<std::string> table = table_name_arg<kTable>(a);
        const std::uint32_t col_offset = a.u32(b);
        const std::optional<std::string> sheet = a.opt_text(b + 1);
        return set_criteria(vm, table, col_offset, FilterCriteria{FilterCriteria::Blank{}}, sheet);
    });
}

template <bool kTable>
PyObject* set_top10_filter(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params =
        kTable ? Params{"Vm.set_table_top10_filter()", {"table_name", "col_offset", "val", "top", "percent", "sheet"}, 3}
               : Params{"Vm.set_top10_filter()", {"col_offset", "val", "top", "percent", "sheet"}, 2};
    return vm_edit(self, params, args, nargs, kwnames, [](Vm& vm, const Args& a) {
        constexpr std::size_t b = kTable ? 1 : 0;
        const std::optional<std::string> table = table_name_arg<kTable>(a);
        FilterCriteria::Top10 top10;
        const std::uint32_t col_offset = a.u32(b);
        // `val` may be any number. Only NaN is refused below, so zero, negatives and infinities
        // are passed on to the filter.
        top10.val = a.number(b + 1);
        // With the defaults top=True and percent=False, val=5 asks for the five largest numbers;
        // percent=True reads the same 5 as five percent.
        top10.top = a.flag_or(b + 2, true);
        top10.percent = a.flag_or(b + 3, false);
        const std::optional<std::string> sheet = a.opt_text(b + 4);
        // NaN compares unequal to every number, so it could rank no cell.
        if (std::isnan(top10.val)) fail("val must not be NaN");
        return set_criteria(vm, table, col_offset, FilterCriteria{top10}, sheet);
    });
}

template <bool kTable>
PyObject* set_date_group_filter(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params =
        kTable ? Params{"Vm.set_table_date_group_filter()",
                        {"table_name", "col_offset", "year", "month", "day", "hour", "minute", "second", "grouping",
                         "sheet"},
                        2}
               : Params{"Vm.set_date_group_filter()",
                        {"col_offset", "year", "month", "day", "hour", "minute", "second", "grouping", "sheet"},
                        1};
    return vm_edit(self, params, args, nargs, kwnames, [](Vm& vm, const Args& a) {
        constexpr std::size_t b = kTable ? 1 : 0;
        const std::optional<std::string> table = table_name_arg<kTable>(a);
        DateGroupItem item;
        const std::uint32_t col_offset = a.u32(b);
        // The year is set only when its slot was given, which leaves it empty otherwise, as the
        // opt_u32 reads do for the other parts. It is read as signed while the rest are unsigned.
        if (a.given(b + 1)) item.year = a.i32(b + 1);
        item.month = a.opt_u32(b + 2);
        item.day = a.opt_u32(b + 3);
        item.hour = a.opt_u32(b + 4);
        item.minute = a.opt_u32(b + 5);
        item.second = a.opt_u32(b + 6);
        // grouping defaults to "day" and is only checked below for XML characters, not against a
        // vocabulary.
        item.grouping = a.text_or(b + 7, "day");
        const std::optional<std::string> sheet = a.opt_text(b + 8);
        // An item with no part would carry no date to match. For example, month=3 alone passes
        // this check. The message names whichever of the two methods was called, chosen at compile
        // time by kTable.
        if (!item.year && !item.month && !item.day && !item.hour && !item.minute && !item.second) {
            fail("{} requires at least one of year/month/day/hour/minute/second",
                 kTable ? "set_table_date_group_filter" : "set_date_group_filter");
        }
        check_xml_text("grouping", item.grouping);
        // Each call builds a DateGroup criteria holding exactly one item.
        FilterCriteria criteria{FilterCriteria::DateGroup{{std::move(item)}}};
        return set_criteria(vm, table, col_offset, std::move(criteria), sheet);
    });
}

template <bool kTable>
PyObject* clear_filter_column(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params =
        kTable ? Params{"Vm.clear_table_filter_column()", {"table_name", "col_offset", "sheet"}, 2}
               : Params{"Vm.clear_filter_column()", {"col_offset", "sheet"}, 1};
    return vm_edit(self, params, args, nargs, kwnames, [](Vm& vm, const Args& a) {
        constexpr std::size_t b = kTable ? 1 : 0;
        const std::optional<std::string> table = table_name_arg<kTable>(a);
        const std::uint32_t col_offset = a.u32(b);
        // No criteria is built here, so the sheet is resolved as soon as col_offset and table_name
        // are converted.
        const std::string key = vm.resolve_sheet_key(a.opt_text(b + 1));
        if (table) {
            clear_table_filter_column(vm, key, *table, col_offset);
        } else {
            // This is qualified so it calls the library's clear_filter_column, not this template
            // of the same name.
            vantrel::clear_filter_column(vm, key, col_offset);
        }
        return py_none();
    });
}

// Each docstring opens with a signature line followed by "--\n\n", the form CPython exposes as
// __text_signature__. The table entries reuse the sheet templates with kTable set to true.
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
    fast_method("set_equality_filter", set_equality_filter<false>,
                "set_equality_filter($self, col_offset, values, sheet=None)\n--\n\n"
                "Keeps the data rows whose cell text in that column equals one of values (letter case aside, as "
                "in Excel's filter lists), and hides the rest."),
    fast_method("set_custom_filter", set_custom_filter<false>,
                "set_custom_filter($self, col_offset, operator, value, and_=True, operator2=None, value2=None, "
                "sheet=None)\n--\n\n"
                "Keeps the data rows whose cell satisfies one comparison, or two joined by and or or. Operators: "
                "equal, notEqual, lessThan, greaterThan, lessThanOrEqual, greaterThanOrEqual."),
    fast_method("set_blank_filter", set_blank_filter<false>,
                "set_blank_filter($self, col_offset, sheet=None)\n--\n\n"
                "Keeps the data rows whose cell in that column is empty."),
    fast_method("set_top10_filter", set_top10_filter<false>,
                "set_top10_filter($self, col_offset, val, top=True, percent=False, sheet=None)\n--\n\n"
                "Keeps the data rows holding the val largest (or smallest) numbers of the column, or the top val "
                "percent; ties with the last kept number stay visible."),
    fast_method("set_date_group_filter", set_date_group_filter<false>,
                "set_date_group_filter($self, col_offset, year=None, month=None, day=None, hour=None, "
                "minute=None, second=None, grouping=\"day\", sheet=None)\n--\n\n"
                "Keeps the data rows whose date serial matches every given part."),
    fast_method("clear_filter_column", clear_filter_column<false>,
                "clear_filter_column($self, col_offset, sheet=None)\n--\n\n"
                "Removes the criteria of one column and filters the rows again with the rest."),
    fast_method("set_table_equality_filter", set_equality_filter<true>,
                "set_table_equality_filter($self, table_name, col_offset, values, sheet=None)\n--\n\n"
                "set_equality_filter on the table's own autoFilter (the table found by display name or name)."),
    fast_method("set_table_custom_filter", set_custom_filter<true>,
                "set_table_custom_filter($self, table_name, col_offset, operator, value, and_=True, operator2=None, "
                "value2=None, sheet=None)\n--\n\n"
                "set_custom_filter on the table's own autoFilter."),
    fast_method("set_table_blank_filter", set_blank_filter<true>,
                "set_table_blank_filter($self, table_name, col_offset, sheet=None)\n--\n\n"
                "set_blank_filter on the table's own autoFilter."),
    fast_method("set_table_top10_filter", set_top10_filter<true>,
                "set_table_top10_filter($self, table_name, col_offset, val, top=True, percent=False, "
                "sheet=None)\n--\n\n"
                "set_top10_filter on the table's own autoFilter."),
    fast_method("set_table_date_group_filter", set_date_group_filter<true>,
                "set_table_date_group_filter($self, table_name, col_offset, year=None, month=None, day=None, "
                "hour=None, minute=None, second=None, grouping=\"day\", sheet=None)\n--\n\n"
                "set_date_group_filter on the table's own autoFilter."),
    fast_method("clear_table_filter_column", clear_filter_column<true>,
                "clear_table_filter_column($self, table_name, col_offset, sheet=None)\n--\n\n"
                "clear_filter_column on the table's own autoFilter."),
};

}  // namespace

// Every dict gets "col_offset" and a "type" naming the criteria's alternative. The remaining keys
// depend on that type: a "values" list, the five custom fields, nothing more for blank,
// top/percent/val for top10, or a "groups" list.
PyRef filter_column_to_dict(const FilterColumn& column) {
    PyRef dict = checked(PyDict_New());
    set_item(dict.get(), "col_offset", checked(PyLong_FromUnsignedLong(column.col_id)));
    std::visit(
        [&](const auto& kind) {
            using Kind = std::decay_t<decltype(kind)>;
            // The chain is resolved at compile time per alternative. Any alternative not named in
            // an earlier branch lands in the final else and is reported as date_group, so a new
            // criteria kind needs its own branch before it.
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
                // val comes back as a float even when an integer was given, so 10 reads back as
                // 10.0.
                set_item(dict.get(), "val", checked(PyFloat_FromDouble(kind.val)));
            } else {
                set_item(dict.get(), "type", py_text("date_group"));
                PyRef groups = checked(PyList_New(0));
                for (const DateGroupItem& item : kind.items) {
                    PyRef group = checked(PyDict_New());
                    // Absent parts come back as None, so every group dict has all seven keys.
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

// The span views the static `methods` array, which lives for the whole program.
std::span<const PyMethodDef> vm_autofilter_methods() { return methods; }

}  // namespace vantrel::py
