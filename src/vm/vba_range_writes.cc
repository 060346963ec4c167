// Range writes: Value, Value2 and Formula of range objects and With members, and the Cells, Range and
// Offset write statements with their sheet-qualified twins. Every write checks sheet protection and
// what the cells can take before it changes anything; a multi-cell formula write keeps the cells done
// before a failure.
#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "formula/formula_limits.h"
#include "formula/rewrite.h"
#include "records/cell.h"
#include "types/failure.h"
#include "types/text_length.h"
#include "types/vba_array.h"
#include "vm/array_edits.h"
#include "vm/cell_window.h"
#include "vm/merges.h"
#include "vm/vba_interp.h"
#include "vm/vba_values.h"

namespace vantrel {
namespace {

// An array as the cells of a rectangle see it: element (i, j) for the cell i rows down and j columns
// across; a one-dimensional array is one row, repeated down the rectangle. Cells beyond it get #N/A.
struct ArrayLayout {
    std::span<const Value> elements;
    std::uint64_t rows = 1;  // 0 for a one-dimensional array: every row reads the same elements
    std::uint64_t cols = 0;

    Value at(std::uint64_t i, std::uint64_t j) const {
        if ((rows != 0 && i >= rows) || j >= cols) return Value(ErrorKind::NA);
        return elements[static_cast<std::size_t>((rows == 0 ? 0 : i) * cols + j)];
    }
};

std::optional<ArrayLayout> array_layout(const Value& value) {
    if (value.is(ValueTag::Array)) return ArrayLayout{value.array(), 0, value.array().size()};
    if (!value.is(ValueTag::VbaArray)) return std::nullopt;
    const VbaArray& array = value.vba_array();
    switch (array.bounds.size()) {
        case 0: return ArrayLayout{array.elements, 0, 0};
        case 1: return ArrayLayout{array.elements, 0, array.elements.size()};
        case 2: {
            const auto rows = static_cast<std::uint64_t>(array_bound_len(array.bounds[0]));
            const auto cols = static_cast<std::uint64_t>(array_bound_len(array.bounds[1]));
            return ArrayLayout{array.elements, rows, cols};
        }
        default: fail("Type mismatch");  // a range has no third dimension to take it
    }
}

// Stack the formula engine may need per level of nesting of a formula, with a wide margin (sanitizer
// builds use frames several times larger), and for the evaluation as a whole.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kFormulaLevelStack = 6u << 10;
#else
constexpr std::size_t kFormulaLevelStack = 1u << 10;
#endif
constexpr std::size_t kFormulaBaseStack = 128u << 10;

// The deepest nesting of parentheses in formula text, string literals skipped.
std::size_t formula_nesting(std::string_view text) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool in_string = false;
    for (const char c : text) {
        if (c == '"') {
            in_string = !in_string;  // a doubled quote inside a string toggles twice
        } else if (!in_string && c == '(') {
            deepest = std::max(deepest, ++depth);
        } else if (!in_string && c == ')' && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

}  // namespace

void check_formula_stack_room(const VbaRun& run, std::string_view text) {
    run.check_stack_room(kFormulaBaseStack + formula_nesting(text) * kFormulaLevelStack);
}

namespace {

// The formula in every cell of the rectangle of the active sheet, as Excel fills it. One past Excel's
// limits for a typed formula is refused as Excel refuses it (Err 1004).
void write_formulas(VbaRun& run, const CellRect& area, const Value& value) {
    const std::string text = vba_value_to_string(value);
    if (text.starts_with('=')) check_formula_limits(text);
    check_formula_stack_room(run, text);
    if (area.first_row <= area.last_row && area.first_col <= area.last_col) check_window_size(area);
    const std::vector<CellRect> whole = merges_inside(run.vm, run.vm.active_sheet, area);
    if (!text.empty()) check_merge_write(run.vm, run.vm.active_sheet, area, [&](CellPos pos) { return !covered_by(whole, pos); });
    // A fixed array formula the range takes whole goes before its cells take their formulas one by one.
    release_array_cells(run.vm, run.vm.active_sheet, area);
    run.vm.fill_cell_formulas(area, text, text.empty() ? std::span<const CellRect>() : std::span(whole));
}

// A text starting with "=" written to .Value is a formula, as it is typed into a cell.
bool is_formula_text(const Value& value) { return value.is(ValueTag::Str) && value.text().starts_with('='); }

// The formula text in one cell of the sheet, as .Formula sets it.
[[gnu::noinline]] void write_cell_formula(VbaRun& run, const std::string& key, CellPos pos, const Value& text) {
    ActiveSheetSwitch active(run, key);
    write_formulas(run, CellRect{pos.row, pos.col, pos.row, pos.col}, text);
}

// Whether writing the value empties the cells, as `.Value = ""` does.
bool empties(const Value& value) { return value.is_empty() || (value.is(ValueTag::Str) && value.text().empty()); }

// A .Value write over the rectangle of the sheet, as Excel enters what is typed: a formula text fills
// the rectangle as .Formula does; any other value is stored in every cell, a text read as typed; an
// array is spread over the cells instead, each element entered on its own.
void write_values(VbaRun& run, const std::string& key, const CellRect& area, const Value& value) {
    if (is_formula_text(value)) {
        ActiveSheetSwitch active(run, key);
        write_formulas(run, area, value);
        return;
    }
    if (area.first_row <= area.last_row && area.first_col <= area.last_col) check_window_size(area);
    check_vba_cell_write(run.vm, key, area, value);
    const std::optional<ArrayLayout> layout = array_layout(value);
    VbaCellEntry entry = layout ? VbaCellEntry{} : vba_cell_entry(value);
    const Value typed = layout ? Value() : vba_cell_date_time(run.vm, key, area, std::move(entry.value));
    const std::vector<CellRect> whole = layout || empties(value) ? std::vector<CellRect>() : merges_inside(run.vm, key, area);
    release_array_cells(run.vm, key, area, empties(value));
    CellMap& cells = *run.vm.sheet_cells_mut(key, area);
    std::vector<CellPos> formulas;
    for_each_position(area, [&](std::uint32_t row, std::uint32_t col) {
        if (!layout) {
            if (!covered_by(whole, CellPos{row, col})) cells.insert_or_assign(CellPos{row, col}, Cell(typed));
            return;
        }
        Value element = layout->at(row - area.first_row, col - area.first_col);
        if (is_formula_text(element)) formulas.push_back(CellPos{row, col});
        VbaCellEntry typed = vba_cell_entry(std::move(element));
        const CellRect cell{row, col, row, col};
        cells.insert_or_assign(CellPos{row, col}, Cell(vba_cell_date_time(run.vm, key, cell, std::move(typed.value))));
        give_entry_format(run.vm, key, cell, typed.number_format);
    });
    give_entry_format(run.vm, key, area, entry.number_format);
    for (const CellPos pos : formulas) {
        write_cell_formula(run, key, pos, layout->at(pos.row - area.first_row, pos.col - area.first_col));
    }
}

void check_active_not_protected(const Vm& vm) { vm.check_sheet_not_protected(vm.active_sheet, vm.active_sheet); }

[[gnu::noinline]] void take_first_element(Value& value) { value = array_layout(value)->at(0, 0); }

// What one cell keeps of a value: an array gives its first element, as Excel fills a one-cell range, and
// a text is read as if typed, `format` taking the entry's number format. True for a formula text, left as
// it is for write_cell_formula.
bool keep_single_cell_value(Value& value, std::string_view& format) {
    if (value.is(ValueTag::Array) || value.is(ValueTag::VbaArray)) [[unlikely]] take_first_element(value);
    if (!value.is(ValueTag::Str)) return false;
    if (is_formula_text(value)) return true;
    VbaCellEntry entry = vba_cell_entry(std::move(value));
    value = std::move(entry.value);
    format = entry.number_format;
    return false;
}

bool is_value_member(std::string_view member) { return member == "value" || member == "value2"; }

}  // namespace

void check_vba_cell_write(const Vm& vm, std::string_view key, const CellRect& area, const Value& value) {
    const std::optional<ArrayLayout> layout = array_layout(value);
    const auto refused_text = [](const Value& item) {
        if (!item.is(ValueTag::Str)) return;
        if (auto refusal = overlong_cell_text(item.text())) fail(std::move(*refusal));
    };
    if (!layout) {
        refused_text(value);
        if (empties(value)) return;
        const std::vector<CellRect> whole = merges_inside(vm, key, area);
        check_merge_write(vm, key, area, [&](CellPos pos) { return !covered_by(whole, pos); });
        return;
    }
    check_merge_write(vm, key, area, [&](CellPos pos) {
        return !empties(layout->at(pos.row - area.first_row, pos.col - area.first_col));
    });
    for_each_position(area, [&](std::uint32_t row, std::uint32_t col) {
        refused_text(layout->at(row - area.first_row, col - area.first_col));
    });
}

bool is_range_write_member(std::string_view member) {
    return is_value_member(member) || member == "formula" || member == "name";
}

void range_member_write(VbaRun& run, const RangeRef& range, std::string_view member, const Value& value) {
    if (member == "name") return define_vba_name(run.vm, value, range);
    range_value_write(run, range, member == "formula", value);
}

// A range of several areas (a Union) is written whole, as Excel writes it: every area is checked before the
// first changes, and a formula is entered as for the first cell and moved to each area as a filled one moves.
void range_value_write(VbaRun& run, const RangeRef& range, bool formula, const Value& value) {
    Vm& vm = run.vm;
    if (range.areas.empty()) fail("Object required");
    vm.check_sheet_not_protected(range.sheet, range.sheet);
    const CellRect& first = range.areas.front();
    for (const CellRect& area : range.areas) {
        check_cell_in_grid(area.first_row, area.first_col);  // a With Cells(...) target is not checked before
        check_cell_in_grid(area.last_row, area.last_col);
        if (range.areas.size() > 1) check_vba_cell_write(vm, range.sheet, area, value);
    }
    const bool formulas = formula || (range.areas.size() > 1 && is_formula_text(value));
    // A range kept in an object variable can outlive its sheet; formulas need the sheet to exist.
    if (!vm.sheets.contains(range.sheet)) {
        if (formulas) fail("Sheet '{}' not found", range.sheet);
        return;
    }
    for (const CellRect& area : range.areas) {
        if (!formulas) {
            write_values(run, range.sheet, area, value);
            continue;
        }
        ActiveSheetSwitch active(run, range.sheet);
        if (&area == &first) {
            write_formulas(run, area, value);
            continue;
        }
        const std::int64_t rows = std::int64_t{area.first_row} - first.first_row;
        const std::int64_t cols = std::int64_t{area.first_col} - first.first_col;
        write_formulas(run, area, Value(pasted_formula_text(vba_value_to_string(value), rows, cols)));
    }
}

void exec_cells_write(VbaRun& run, const VbaStmt::CellsWrite& stmt) {
    Vm& vm = run.vm;
    check_active_not_protected(vm);
    const std::uint32_t row = eval_vba_cells_index(run, *stmt.row, "row");
    const std::uint32_t col = eval_vba_cells_index(run, *stmt.col, "col");
    check_cell_in_grid(row, col);
    Value value = eval_vba_expr(run, *stmt.value);
    std::string_view format;
    if (keep_single_cell_value(value, format)) [[unlikely]] {
        return write_cell_formula(run, vm.active_sheet, CellPos{row, col}, value);
    }
    store_active_cell(vm, row, col, std::move(value));
    if (!format.empty()) [[unlikely]] give_entry_format(vm, vm.active_sheet, CellRect{row, col, row, col}, format);
}

void exec_range_write(VbaRun& run, const VbaStmt::RangeWrite& stmt) {
    Vm& vm = run.vm;
    check_active_not_protected(vm);
    const Value value = eval_vba_expr(run, *stmt.value);
    const std::optional<CellRect> area = resolve_vba_area(vm, stmt.address);
    if (!area) {
        // Several areas take the value in each; a name the workbook defines on another sheet takes the
        // write there, as Application.Range does.
        if (const std::optional<RangeRef> range = find_range_text(vm, stmt.address)) {
            return range_value_write(run, *range, stmt.formula, value);
        }
        fail("RangeWrite: invalid address '{}'", stmt.address);
    }
    if (stmt.formula) {
        write_formulas(run, *area, value);
    } else {
        write_values(run, vm.active_sheet, *area, value);
    }
}

void exec_range_offset_write(VbaRun& run, const VbaStmt::RangeOffsetWrite& stmt) {
    Vm& vm = run.vm;
    check_active_not_protected(vm);
    Value value = eval_vba_expr(run, *stmt.value);
    std::string_view format;
    const bool formula = keep_single_cell_value(value, format);
    const std::optional<CellRect> cell = parse_vba_cell_address(stmt.address);
    if (!cell) fail("RangeOffsetWrite: invalid address '{}'", stmt.address);
    const std::int64_t rows = vba_truncate(eval_vba_number(run, *stmt.row_offset));
    const std::int64_t cols = vba_truncate(eval_vba_number(run, *stmt.col_offset));
    const std::optional<CellPos> target = offset_cell(*cell, rows, cols);
    if (!target) fail("RangeOffsetWrite: offset ({}, {}) from '{}' leaves the sheet", rows, cols, stmt.address);
    if (formula) return write_cell_formula(run, vm.active_sheet, *target, value);
    store_active_cell(vm, target->row, target->col, std::move(value));
    give_entry_format(vm, vm.active_sheet, CellRect{target->row, target->col, target->row, target->col}, format);
}

void exec_sheet_cells_write(VbaRun& run, const VbaStmt::SheetCellsWrite& stmt) {
    Vm& vm = run.vm;
    const SheetRef sheet = resolve_vba_sheet_ref(run, *stmt.sheet);
    vm.check_sheet_not_protected(sheet.key, sheet.display);
    const std::uint32_t row = eval_vba_cells_index(run, *stmt.row, "row");
    const std::uint32_t col = eval_vba_cells_index(run, *stmt.col, "col");
    check_cell_in_grid(row, col);
    Value value = eval_vba_expr(run, *stmt.value);
    std::string_view format;
    if (keep_single_cell_value(value, format)) return write_cell_formula(run, sheet.key, CellPos{row, col}, value);
    const CellRect cell{row, col, row, col};
    check_vba_cell_write(vm, sheet.key, cell, value);
    release_array_cells(vm, sheet.key, cell, value.is_empty());
    value = vba_cell_date_time(vm, sheet.key, cell, std::move(value));
    vm.sheet_cells_mut(sheet.key, cell)->insert_or_assign(CellPos{row, col}, Cell(std::move(value)));
    give_entry_format(vm, sheet.key, cell, format);
}

void exec_sheet_range_write(VbaRun& run, const VbaStmt::SheetRangeWrite& stmt) {
    Vm& vm = run.vm;
    const SheetRef sheet = resolve_vba_sheet_ref(run, *stmt.sheet);
    vm.check_sheet_not_protected(sheet.key, sheet.display);
    const std::optional<CellRect> area = parse_vba_range_address(stmt.address);
    if (!area) fail("SheetRangeWrite: invalid address '{}'", stmt.address);
    const Value value = eval_vba_expr(run, *stmt.value);
    if (!stmt.formula) {
        write_values(run, sheet.key, *area, value);
        return;
    }
    ActiveSheetSwitch active(run, sheet.key);
    write_formulas(run, *area, value);
}

}  // namespace vantrel
