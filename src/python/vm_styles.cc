// Vm methods that edit and read cell formatting: style edits of cells, rows and columns, style copies and
// number formats. Every check runs before anything is recorded; nothing here touches the styles part.
#include <cstdint>
#include <optional>
#include <string>

#include "python/address.h"
#include "python/style_args.h"
#include "python/vm_object.h"
#include "vm/style_edits.h"
#include "writer/xlsx_package.h"

namespace vantrel::py {
namespace {

// The edit of the style arguments, once every dict has passed and the named style is one the styles part
// defines: a save could not write a style it does not hold.
StyleEdit parsed_edit(const Vm& vm, const StyleArgs& style) {
    // style.parse() turns the dict arguments into a StyleEdit and is where a bad key or value is
    // refused. The named-style lookup runs only after that succeeds.
    StyleEdit edit = style.parse();
    // Only an edit that names a style is checked. One that gives only font, fill, border,
    // alignment or protection dicts is not checked against the workbook.
    if (edit.named_style && !has_named_style(vm, *edit.named_style)) {
        fail("named_style '{}' is not a named style of this workbook", *edit.named_style);
    }
    return edit;
}

using IndexStyleEdit = void (*)(Vm&, std::string_view, std::uint32_t, const StyleEdit&);

// set_row_style and set_column_style: the argument check, then the bound, then the sheet, then the dicts.
PyObject* index_style(PyObject* self, const Params& params, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames, const char* method_name, std::uint32_t bound, const char* bound_message,
                      IndexStyleEdit edit) {
    // Arguments are read by position: the index at 0, the six style arguments from 1, and sheet at
    // 7, matching the Params of set_row_style and set_column_style.
    return vm_edit(self, params, args, nargs, kwnames, [&](Vm& vm, const Args& a) {
        const std::uint32_t index = a.u32(0);
        // Reads arguments 1 through 6 into one StyleArgs. Nothing is parsed or checked at this
        // point beyond reading them.
        const StyleArgs style = style_args(a, 1);
        const std::optional<std::string> sheet = a.opt_text(7);
        // A call that gives only an index, with every style argument absent, is refused before the
        // bound is looked at.
        if (!style.any()) {
            fail("{} requires at least one of font/fill/border/alignment/protection/named_style", method_name);
        }
        // The index may not be 0 or past bound. For example, with rows, row 0 and row kMaxRows + 1
        // are refused and row kMaxRows is accepted.
        if (index == 0 || index > bound) fail("{}", bound_message);
        const std::string key = vm.resolve_sheet_key(sheet);
        // parsed_edit runs inside the call, after the sheet has resolved. A bad sheet is therefore
        // reported before a bad dict or an unknown named style, and both before edit records
        // anything.
        edit(vm, key, index, parsed_edit(vm, style));
        return py_none();
    });
}

// Has the same shape as index_style but takes a range instead of an index: sheet is still argument
// 7 and the style arguments are 1 through 6.
PyObject* set_style(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{
        "Vm.set_style()", {"addr", "font", "fill", "border", "alignment", "protection", "named_style", "sheet"}, 1};
    return vm_edit(self, params, args, nargs, kwnames, [](Vm& vm, const Args& a) {
        const std::string addr = a.text(0);
        const StyleArgs style = style_args(a, 1);
        const std::optional<std::string> sheet = a.opt_text(7);
        // Runs before the address is parsed, so a call with no style argument is refused whatever
        // addr holds.
        if (!style.any()) fail("set_style requires at least one of font/fill/border/alignment/protection/named_style");
        // The range is parsed before the sheet is resolved, so a malformed address is reported
        // first.
        const CellRect rect = parse_range_address(addr);
        const std::string key = vm.resolve_sheet_key(sheet);
        vantrel::set_style(vm, key, rect, parsed_edit(vm, style));
        return py_none();
    });
}

// Supplies kMaxRows as the bound and vantrel::set_row_style as the edit. Everything else is
// index_style's shared path.
PyObject* set_row_style(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{
        "Vm.set_row_style()", {"row", "font", "fill", "border", "alignment", "protection", "named_style", "sheet"}, 1};
    return index_style(self, params, args, nargs, kwnames, "set_row_style", kMaxRows,
                       "row must be between 1 and 1_048_576", vantrel::set_row_style);
}

// The column counterpart: the bound is kMaxCols and the edit is vantrel::set_column_style.
PyObject* set_column_style(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{
        "Vm.set_column_style()", {"col", "font", "fill", "border", "alignment", "protection", "named_style", "sheet"}, 1};
    return index_style(self, params, args, nargs, kwnames, "set_column_style", kMaxCols,
                       "col must be between 1 and 16_384", vantrel::set_column_style);
}

// Needs two positional arguments, source and dest, and takes an optional sheet at 2. Both ranges
// refer to the same resolved sheet.
PyObject* copy_style(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.copy_style()", {"source", "dest", "sheet"}, 2};
    return vm_edit(self, params, args, nargs, kwnames, [](Vm& vm, const Args& a) {
        const std::string source_text = a.text(0);
        const std::string dest_text = a.text(1);
        const std::optional<std::string> sheet = a.opt_text(2);
        const CellRect source = parse_range_address(source_text);
        // The source must be exactly one cell. "B2" and "B2:B2" pass because their corners
        // coincide, while "B2:C2" is refused before dest is even parsed.
        if (source.first_row != source.last_row || source.first_col != source.last_col) {
            fail("copy_style's source must be exactly one cell");
        }
        const CellRect dest = parse_range_address(dest_text);
        const std::string key = vm.resolve_sheet_key(sheet);
        // Only the top-left corner of the source is passed on, as a CellPos. The check above makes
        // that corner the whole range.
        vantrel::copy_style(vm, key, CellPos{source.first_row, source.first_col}, dest);
        return py_none();
    });
}

// format_code is passed on as the text given, with no check of its content here. The address is
// parsed before the sheet is resolved.
PyObject* set_number_format(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.set_number_format()", {"addr", "format_code", "sheet"}, 2};
    return vm_edit(self, params, args, nargs, kwnames, [](Vm& vm, const Args& a) {
        const std::string addr = a.text(0);
        const std::string code = a.text(1);
        const std::optional<std::string> sheet = a.opt_text(2);
        const CellRect rect = parse_range_address(addr);
        const std::string key = vm.resolve_sheet_key(sheet);
        vantrel::set_number_format(vm, key, rect, code);
        return py_none();
    });
}

// Takes no sheet argument: only row and col are read, and vantrel::get_cell_number_format is
// called with the Vm alone.
PyObject* get_cell_number_format(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.get_cell_number_format()", {"row", "col"}, 2};
    return vm_query(self, params, args, nargs, kwnames, [](const Vm& vm, const Args& a) {
        const std::uint32_t row = a.u32(0);
        const std::uint32_t col = a.u32(1);
        // Each coordinate is checked against the grid on its own, so a 0 or an out-of-range row is
        // refused before any lookup.
        check_grid_row(row, "row");
        check_grid_col(col, "col");
        const std::string* code = vantrel::get_cell_number_format(vm, row, col);
        // A null result becomes None. Otherwise the format text is copied into a new str.
        return code == nullptr ? py_none() : py_text(*code);
    });
}

// Shared signature text, joined by string-literal concatenation into the three style docstrings.
// It is undefined right after the table.
#define STYLE_ARGS "font=None, fill=None, border=None, alignment=None, protection=None, named_style=None, sheet=None"

// The formatting methods of Vm with their signatures and docstrings, exposed through
// vm_style_methods.
const PyMethodDef methods[] = {
    fast_method("set_style", set_style,
                "set_style($self, addr, " STYLE_ARGS ")\n--\n\n"
                "Records a style change for every cell of a range, applied when the workbook is saved. font "
                "(bold, italic, underline, strike, size, color, name), fill (type \"solid\", color), border "
                "(left, right, top, bottom, diagonal: each {style, color}), alignment (horizontal, vertical, "
                "wrap_text, indent) and protection (locked, hidden) are dicts of the properties to change, "
                "other keys refused; border styles and alignments are Excel's names (\"thin\", \"center\"); "
                "named_style names a cell style the workbook holds (\"Normal\"). Colours are \"RRGGBB\" or "
                "\"AARRGGBB\"."),
    fast_method("set_row_style", set_row_style,
                "set_row_style($self, row, " STYLE_ARGS ")\n--\n\n"
                "Records a default style for one row, written on the row when the workbook is saved; the "
                "arguments are those of set_style."),
    fast_method("set_column_style", set_column_style,
                "set_column_style($self, col, " STYLE_ARGS ")\n--\n\n"
                "Records a default style for one column, written on the column when the workbook is saved; the "
                "arguments are those of set_style."),
    fast_method("copy_style", copy_style,
                "copy_style($self, source, dest, sheet=None)\n--\n\n"
                "Gives every cell of the range dest the format the single cell source has when the workbook "
                "is saved."),
    fast_method("set_number_format", set_number_format,
                "set_number_format($self, addr, format_code, sheet=None)\n--\n\n"
                "Sets the number-format code (such as \"0.00\") of every cell of a range."),
    fast_method("get_cell_number_format", get_cell_number_format,
                "get_cell_number_format($self, row, col)\n--\n\n"
                "The number-format code of a cell of the active sheet, or None."),
};

#undef STYLE_ARGS

}  // namespace

// A span over the static table, valid for the life of the module.
std::span<const PyMethodDef> vm_style_methods() { return methods; }

}  // namespace vantrel::py
