// Vm methods on tables: list them as dicts, create one over a header row, edit one. Every argument is
// converted and checked before the sheet is resolved, and all before the tables or cells change.
#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "python/address.h"
#include "python/filter_dict.h"
#include "python/text_args.h"
#include "python/vm_object.h"
#include "types/unicode.h"
#include "vm/install.h"
#include "vm/run_time_names.h"
#include "vm/tables.h"

namespace vantrel::py {
namespace {

// PyDict_SetItemString takes its own reference to the value, so the caller's PyRef still releases
// the one it holds. A failed insert goes to check_status instead of being dropped.
void set_item(PyObject* dict, const char* key, const PyRef& value) {
    check_status(PyDict_SetItemString(dict, key, value.get()));
}

// An absent text becomes Python None, so the key is always present in the dict and only its value
// says nothing was set.
PyRef optional_text_object(const std::optional<std::string>& text) { return text ? py_text(*text) : py_none(); }

// Always gives the same five keys. Each optional field that is unset reads as None.
PyRef column_dict(const TableColumn& column) {
    PyRef dict = checked(PyDict_New());
    set_item(dict.get(), "id", optional_text_object(column.id));
    set_item(dict.get(), "name", py_text(column.name));
    set_item(dict.get(), "totals_row_function", optional_text_object(column.totals_row_function));
    set_item(dict.get(), "totals_row_label", optional_text_object(column.totals_row_label));
    set_item(dict.get(), "calculated_column_formula", optional_text_object(column.calculated_column_formula));
    return dict;
}

// Every key is present for every table. Ranges are turned back into A1 text by format_range_a1, so
// a table over rows 1 to 10 of columns A to C reads "A1:C10".
PyRef table_dict(const Table& table) {
    PyRef dict = checked(PyDict_New());
    set_item(dict.get(), "name", py_text(table.name));
    set_item(dict.get(), "display_name", py_text(table.display_name));
    set_item(dict.get(), "ref", py_text(format_range_a1(table.ref)));
    // Each count goes through PyLong_FromUnsignedLong, and checked handles a NULL result the same
    // way as the other allocations here.
    set_item(dict.get(), "header_row_count", checked(PyLong_FromUnsignedLong(table.header_row_count)));
    set_item(dict.get(), "totals_row_count", checked(PyLong_FromUnsignedLong(table.totals_row_count)));
    // Py_True and Py_False are shared singletons that this code does not own, so they are borrowed
    // rather than taken.
    set_item(dict.get(), "totals_row_shown", PyRef::borrow(table.totals_row_shown ? Py_True : Py_False));
    set_item(dict.get(), "style_name", optional_text_object(table.style_name));
    set_item(dict.get(), "auto_filter_ref",
             table.auto_filter_ref ? py_text(format_range_a1(*table.auto_filter_ref)) : py_none());
    // The table's own filter columns are kept in their stored order, and each one becomes a dict
    // through filter_column_to_dict.
    PyRef filters = checked(PyList_New(0));
    for (const FilterColumn& column : table.autofilter_columns) {
        check_status(PyList_Append(filters.get(), filter_column_to_dict(column).get()));
    }
    set_item(dict.get(), "autofilter_columns", filters);
    PyRef columns = checked(PyList_New(0));
    // Column dicts follow the order of table.columns.
    for (const TableColumn& column : table.columns) check_status(PyList_Append(columns.get(), column_dict(column).get()));
    set_item(dict.get(), "columns", columns);
    return dict;
}

// An unset text is skipped; only a given one has its characters checked.
void check_optional_xml_text(const char* name, const std::optional<std::string>& text) {
    if (text) check_xml_text(name, *text);
}

// What spreadsheet applications accept as a table name: it stands in formulas (Table1[Amount]) beside
// the workbook's defined names, so it must read as neither a reference nor another name.
void check_table_name(const Vm& vm, const char* argument, std::string_view name) {
    // The spelling is checked first, so a badly formed name fails before any comparison with the
    // workbook's names.
    check_workbook_name_spelling(argument, name);
    // Both sides are lower-cased before comparing, so "Sales" collides with a defined name
    // "SALES".
    const std::string key = to_lower(name);
    // Written as a generic lambda so that one test serves both defined_names(vm) and vm.vba_names.
    // For each, it only needs entries whose first member is the name.
    const auto taken = [&](const auto& names) {
        return std::any_of(names.begin(), names.end(), [&](const auto& entry) { return to_lower(entry.first) == key; });
    };
    // The error message names the argument that collided, either name or display_name, so the
    // caller knows which one to change.
    if (taken(defined_names(vm)) || taken(vm.vba_names)) fail("{} '{}' is a defined name of the workbook", argument, name);
}

// An unset name passes without any check.
void check_optional_table_name(const Vm& vm, const char* argument, const std::optional<std::string>& name) {
    if (name) check_table_name(vm, argument, *name);
}

// Read-only: it goes through vm_query, which hands the lambda a const Vm.
PyObject* tables(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.tables()", {"sheet"}, 0};
    return vm_query(self, params, args, nargs, kwnames, [](const Vm& vm, const Args& a) {
        // With no sheet given, resolve_sheet_key chooses the sheet; any failure to find a sheet
        // happens there, before the list is built.
        const std::string& key = vm.resolve_sheet_key(a.opt_text(0));
        PyRef list = checked(PyList_New(0));
        const auto found = vm.tables.find(key);
        // A sheet with no entry in vm.tables gives an empty list, not an error.
        if (found == vm.tables.end()) return list;
        for (const Table& table : found->second) check_status(PyList_Append(list.get(), table_dict(table).get()));
        return list;
    });
}

PyObject* create_table(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // Only ref has no default, which matches the docstring signature create_table($self, ref,
    // sheet=None, ...).
    static constexpr Params params{"Vm.create_table()", {"ref", "sheet", "name", "display_name", "style_name"}, 1};
    return vm_edit(self, params, args, nargs, kwnames, [](Vm& vm, const Args& a) {
        // All five arguments are converted before any check, so a wrongly typed argument fails
        // before the range or the names are looked at.
        const std::string ref = a.text(0);
        const std::optional<std::string> sheet = a.opt_text(1);
        std::optional<std::string> name = a.opt_text(2);
        std::optional<std::string> display_name = a.opt_text(3);
        std::optional<std::string> style_name = a.opt_text(4);
        // Parsing comes before the grid check: a text such as "A1:C10" becomes corners that
        // check_range_in_grid can compare.
        const CellRect rect = parse_range_address(ref);
        // A table past the grid makes a part no application opens, and filtering it would walk billions of rows.
        check_range_in_grid(rect);
        // Name and display_name are checked separately, each under its own argument name in any
        // message.
        check_optional_table_name(vm, "name", name);
        check_optional_table_name(vm, "display_name", display_name);
        check_optional_xml_text("style_name", style_name);
        // The sheet is resolved only after every argument has passed, so a bad argument never
        // depends on which sheet is chosen.
        const std::string key = vm.resolve_sheet_key(sheet);
        // The optional names are moved into the call and are not used after it.
        vantrel::create_table(vm, key, rect, std::move(name), std::move(display_name), std::move(style_name));
        return py_none();
    });
}

PyObject* edit_table(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.edit_table()",
                                   {"name", "sheet", "display_name", "ref", "style_name", "totals_row_shown",
                                    "add_columns", "remove_columns"},
                                   1};
    return vm_edit(self, params, args, nargs, kwnames, [](Vm& vm, const Args& a) {
        // This is the key that vantrel::edit_table uses to find the table. The docstring says it
        // matches by display name or name.
        const std::string name = a.text(0);
        const std::optional<std::string> sheet = a.opt_text(1);
        // Only the fields set below are filled in. Every argument that is not passed leaves its
        // TableChanges field at its default.
        TableChanges changes;
        changes.display_name = a.opt_text(2);
        const std::optional<std::string> ref = a.opt_text(3);
        changes.style_name = a.opt_text(4);
        // Set only when passed, so leaving the argument out is distinct from passing False.
        if (a.given(5)) changes.totals_row_shown = a.flag(5);
        // text_list gets the argument name for its messages, and a.convert applies it to the
        // Python object given for that position.
        if (a.given(6)) changes.add_columns = a.convert(6, [](PyObject* o) { return text_list(o, "add_columns"); });
        if (a.given(7)) {
            changes.remove_columns = a.convert(7, [](PyObject* o) { return text_list(o, "remove_columns"); });
        }
        check_optional_table_name(vm, "display_name", changes.display_name);
        check_optional_xml_text("style_name", changes.style_name);
        // Only the names of added columns are checked as XML text here; the names to remove go
        // through as given.
        for (const std::string& column : changes.add_columns) check_xml_text("add_columns", column);
        const std::string key = vm.resolve_sheet_key(sheet);
        // A new ref is parsed and held to the same grid as create_table before the edit is made.
        if (ref) {
            changes.ref = parse_range_address(*ref);
            check_range_in_grid(*changes.ref);
        }
        // The whole TableChanges is moved in as one edit, so each change passed in this call goes
        // to vantrel::edit_table together.
        vantrel::edit_table(vm, key, name, std::move(changes));
        return py_none();
    });
}

// Each docstring opens with "name(signature)\n--\n\n", the form CPython reads as the method's
// __text_signature__, and then gives the help text.
const PyMethodDef methods[] = {
    fast_method("tables", tables,
                "tables($self, sheet=None)\n--\n\n"
                "The sheet's tables as dicts, in sheet order: names, ref, header and totals rows, style, the "
                "table's own autoFilter and its criteria, and the columns."),
    fast_method("create_table", create_table,
                "create_table($self, ref, sheet=None, name=None, display_name=None, style_name=None)\n--\n\n"
                "Makes a table over ref whose first row, without blanks, names the columns. Table names are "
                "unique in the workbook, ignoring case. It needs a row of data below the header row and no "
                "merged cells. No cell is written."),
    fast_method("edit_table", edit_table,
                "edit_table($self, name, sheet=None, display_name=None, ref=None, style_name=None, "
                "totals_row_shown=None, add_columns=None, remove_columns=None)\n--\n\n"
                "Changes a table found by display name or name: its display name, ref (same column count, "
                "its header row in the same row, overlapping the old range, at least one row of data, as "
                "Excel resizes a table; a totals row moves to the new last row, onto empty cells), style, "
                "the file's has-been-shown flag of the totals row; removes columns (their cells go, the "
                "table's cells right of them move left, and the cell references to them with them) and "
                "appends columns on the right, each taking in the cells under its header. Formulas naming "
                "the table follow its new display name, and references to a removed column become #REF!."),
};

}  // namespace

// The span's length is deduced from the array, so the three entries above are all of what it
// exposes.
std::span<const PyMethodDef> vm_table_methods() { return methods; }

}  // namespace vantrel::py
