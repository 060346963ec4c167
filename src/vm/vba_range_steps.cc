// Range navigation: the steps an object expression takes from a range or sheet (Offset, Resize, Cells,
// Range, End, Rows and Columns, EntireRow and EntireColumn), a range's items and the Cells index check.
// Every step keeps to the grid; one that would leave it fails as Excel's run-time error 1004.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "types/a1.h"
#include "types/ascii.h"
#include "types/failure.h"
#include "types/number_text.h"
#include "vm/vba_interp.h"
#include "vm/vba_values.h"

namespace vantrel {
namespace {

// "A" is 1, "xfd" 16384; none for anything but one to three letters naming a column of the grid.
std::optional<std::uint32_t> column_letters_number(std::string_view text) {
    if (text.empty() || text.size() > 3) return std::nullopt;
    std::uint32_t col = 0;
    for (const char c : text) {
        const char upper = ascii_upper(c);
        if (upper < 'A' || upper > 'Z') return std::nullopt;
        col = col * 26 + static_cast<std::uint32_t>(upper - 'A' + 1);
    }
    if (col > kMaxCols) return std::nullopt;
    return col;
}

// A count of a step: absent is the default, anything else truncated toward zero.
std::int64_t eval_step_count(VbaRun& run, const ExprPtr& expr, std::int64_t absent) {
    return expr ? vba_truncate(eval_vba_number(run, *expr)) : absent;
}

// The column of `.Cells(r, c)`, which may be given by its letters, as the bare Cells(r, "B") takes it.
std::int64_t eval_cells_column(VbaRun& run, const ExprPtr& expr) {
    if (!expr) return 1;
    const Value value = eval_vba_expr(run, *expr);
    if (value.is(ValueTag::Str)) {
        if (const std::optional<std::uint32_t> col = column_letters_number(value.text())) return *col;
    }
    return vba_truncate(vba_value_to_f64(value));
}

// A row or column number moved by a count, or none when it leaves 1 ... limit.
std::optional<std::uint32_t> moved(std::uint32_t start, std::int64_t by, std::uint32_t limit) {
    if (by < 1 - std::int64_t{start} || by > std::int64_t{limit} - start) return std::nullopt;
    return static_cast<std::uint32_t>(start + by);
}

// The area moved by (rows, cols), or none when a corner leaves the grid.
std::optional<CellRect> shifted_area(const CellRect& area, std::int64_t rows, std::int64_t cols) {
    const auto first_row = moved(area.first_row, rows, kMaxRows);
    const auto last_row = moved(area.last_row, rows, kMaxRows);
    const auto first_col = moved(area.first_col, cols, kMaxCols);
    const auto last_col = moved(area.last_col, cols, kMaxCols);
    if (!first_row || !last_row || !first_col || !last_col) return std::nullopt;
    return CellRect{*first_row, *first_col, *last_row, *last_col};
}

// Excel refuses a range that would reach past the grid: run-time error 1004, for reads and writes alike.
[[noreturn]] void fail_off_grid(RangeStep step, std::int64_t first, std::int64_t second, const CellRect& from) {
    static constexpr std::string_view kNames[] = {"Offset", "Resize", "Cells", "Range", "End",
                                                  "Rows", "Columns", "EntireRow", "EntireColumn"};
    fail("Range.{}({}, {}) of {} leaves the sheet", kNames[static_cast<int>(step)], first, second,
         a1_cell_text(from.first_row, from.first_col));
}

// The cell `(row, col)` of the range, counted from its first cell (1, 1), and may reach outside it.
ObjectRef cell_of(const ObjectRef& base, std::int64_t row, std::int64_t col, RangeStep step) {
    // A sheet's Cells count from A1; a range's from its first cell.
    const auto* sheet = std::get_if<ObjectRef::Worksheet>(&base.node);
    const RangeRef* range = sheet != nullptr ? nullptr : &expect_range_object(base, "Cells");
    if (range != nullptr && range->areas.empty()) fail("Object required");
    const CellRect first = range != nullptr ? range->areas.front() : CellRect{1, 1, 1, 1};
    const CellRect corner{first.first_row, first.first_col, first.first_row, first.first_col};
    const std::optional<CellRect> cell = shifted_area(corner, row - 1, col - 1);
    if (!cell) fail_off_grid(step, row, col, corner);
    return single_area(range != nullptr ? range->sheet : sheet->key, *cell);
}

// The i-th cell of the range (a sheet's: of the grid), counted left to right across the first area's
// columns, then down, past its last row if need be.
ObjectRef nth_cell(const ObjectRef& base, std::int64_t index) {
    std::int64_t width = kMaxCols;
    if (!std::holds_alternative<ObjectRef::Worksheet>(base.node)) {
        const RangeRef& range = expect_range_object(base, "Cells");
        if (range.areas.empty()) fail("Object required");
        const CellRect& first = range.areas.front();
        width = std::max<std::int64_t>(1, std::int64_t{first.last_col} - first.first_col + 1);
    }
    const std::int64_t at = index - 1;
    const std::int64_t row = at >= 0 ? at / width : -((-at + width - 1) / width);
    return cell_of(base, row + 1, at - row * width + 1, RangeStep::Cells);
}

// Range.Range("a") counts the address from the range's first cell (a sheet's from A1): Range("B2") of C3
// is D4.
ObjectRef eval_range_range(VbaRun& run, const ObjectRef& base, const ObjectExpr::Step& step) {
    const std::string& address = step.first->as<VbaExpr::Str>()->text;
    const auto* sheet = std::get_if<ObjectRef::Worksheet>(&base.node);
    const RangeRef* range = sheet != nullptr ? nullptr : &expect_range_object(base, "Range");
    if (range != nullptr && range->areas.empty()) fail("Object required");
    if (sheet != nullptr && !parse_area_list(address)) {
        // A sheet's Range("Qtys"): a name the workbook or a macro defines on that sheet.
        std::optional<RangeRef> defined = workbook_name_range(run.vm, address);
        if (defined && defined->sheet == sheet->key) return ObjectRef{std::move(*defined)};
        if (defined) fail("Range: the name '{}' refers to another sheet", address);
    }
    std::optional<std::vector<CellRect>> areas = resolve_range_argument(run.vm, address);
    if (!areas) fail("Range: invalid address '{}'", address);
    RangeRef result{range != nullptr ? range->sheet : sheet->key, {}};
    const CellRect origin = range != nullptr ? range->areas.front() : CellRect{1, 1, 1, 1};
    for (const CellRect& area : *areas) {
        const std::optional<CellRect> moved = shifted_area(area, origin.first_row - 1, origin.first_col - 1);
        if (!moved) fail_off_grid(RangeStep::Range, area.first_row, area.first_col, origin);
        result.areas.push_back(*moved);
    }
    return ObjectRef{std::move(result)};
}

// Range.End(direction) from the range's first cell: the cell Ctrl and an arrow key reach.
ObjectRef eval_range_end(VbaRun& run, const ObjectRef& base, const ObjectExpr::Step& step) {
    const RangeRef& range = expect_range_object(base, "End");
    if (range.areas.empty()) fail("Object required");
    const std::optional<std::uint8_t> code = end_direction_code(vba_truncate(eval_vba_number(run, *step.first)));
    if (!code) fail("Invalid procedure call or argument");
    const CellRect& first = range.areas.front();
    // The navigation reads the active sheet's occupancy: another sheet is made active for it.
    std::optional<ActiveSheetSwitch> other;
    if (range.sheet != run.vm.active_sheet) {
        // A range kept in an object variable can outlive its sheet.
        if (!run.vm.sheets.contains(range.sheet)) fail("Sheet '{}' not found", range.sheet);
        other.emplace(run, range.sheet);
    }
    const CellPos cell = range_end_cell(run.vm, first.first_row, first.first_col, *code);
    return single_area(range.sheet, CellRect{cell.row, cell.col, cell.row, cell.col});
}

// `.Rows(n)` and `.Columns(n)`: a sheet's whole row or column n, a range's n-th row or column across its
// first area (which may lie outside it).
ObjectRef eval_rows_columns(VbaRun& run, const ObjectRef& base, const ObjectExpr::Step& step) {
    const bool rows = step.step == RangeStep::Rows;
    const Value given = eval_vba_expr(run, *step.first);
    if (given.is(ValueTag::Str) && !parse_vba_number_text(given.text())) {
        const std::string_view keyword = rows ? "Rows" : "Columns";
        fail("{}(\"{}\") is not supported: give a number, as in {}(2)", keyword, given.text(), keyword);
    }
    const std::int64_t n = vba_truncate(vba_value_to_f64(given));
    if (const auto* sheet = std::get_if<ObjectRef::Worksheet>(&base.node)) {
        const std::uint32_t last = rows ? kMaxRows : kMaxCols;
        if (n < 1 || n > last) fail("{} {} is outside the sheet (1 to {})", rows ? "Row" : "Column", n, last);
        const auto at = static_cast<std::uint32_t>(n);
        return single_area(sheet->key, rows ? CellRect{at, 1, at, kMaxCols} : CellRect{1, at, kMaxRows, at});
    }
    const RangeRef& range = expect_range_object(base, rows ? "Rows" : "Columns");
    if (range.areas.empty()) fail("Object required");
    const CellRect& first = range.areas.front();
    const CellRect band = rows ? CellRect{first.first_row, first.first_col, first.first_row, first.last_col}
                               : CellRect{first.first_row, first.first_col, first.last_row, first.first_col};
    const std::optional<CellRect> moved = shifted_area(band, rows ? n - 1 : 0, rows ? 0 : n - 1);
    if (!moved) fail_off_grid(step.step, n, 0, first);
    return single_area(range.sheet, *moved);
}

// `.EntireRow` and `.EntireColumn`: every area widened to whole rows (columns).
ObjectRef eval_whole_band(const ObjectRef& base, bool rows) {
    const std::string_view what = rows ? "EntireRow" : "EntireColumn";
    RangeRef range = expect_range_object(base, what);
    for (CellRect& area : range.areas) {
        if (area.first_row > area.last_row || area.first_col > area.last_col) {
            fail("{}: the corners of '{}' are in reverse order", what, format_range_a1(area));
        }
        if (rows) {
            area.first_col = 1;
            area.last_col = kMaxCols;
        } else {
            area.first_row = 1;
            area.last_row = kMaxRows;
        }
    }
    return ObjectRef{std::move(range)};
}

}  // namespace

ObjectRef eval_range_step(VbaRun& run, const ObjectExpr::Step& step) {
    const ObjectRef base = eval_range_object(run, *step.object);
    if (step.step == RangeStep::Range) return eval_range_range(run, base, step);
    if (step.step == RangeStep::End) return eval_range_end(run, base, step);
    if (step.step == RangeStep::Rows || step.step == RangeStep::Columns) return eval_rows_columns(run, base, step);
    if (step.step == RangeStep::EntireRow || step.step == RangeStep::EntireColumn) {
        return eval_whole_band(base, step.step == RangeStep::EntireRow);
    }
    if (step.step == RangeStep::Cells) {
        const std::int64_t row = eval_step_count(run, step.first, 1);
        if (!step.second) return nth_cell(base, row);
        return cell_of(base, row, eval_cells_column(run, step.second), step.step);
    }
    const RangeRef& range = expect_range_object(base, step.step == RangeStep::Offset ? "Offset" : "Resize");
    if (range.areas.empty()) fail("Object required");
    if (step.step == RangeStep::Offset) {
        const std::int64_t rows = eval_step_count(run, step.first, 0);
        const std::int64_t cols = eval_step_count(run, step.second, 0);
        RangeRef result{range.sheet, {}};
        for (const CellRect& area : range.areas) {
            const std::optional<CellRect> shifted = shifted_area(area, rows, cols);
            if (!shifted) fail_off_grid(step.step, rows, cols, area);
            result.areas.push_back(*shifted);
        }
        return ObjectRef{std::move(result)};
    }
    // Resize keeps the first area's first cell; a size left out stays as it was.
    const CellRect& first = range.areas.front();
    const std::int64_t rows = eval_step_count(run, step.first, std::int64_t{first.last_row} - first.first_row + 1);
    const std::int64_t cols = eval_step_count(run, step.second, std::int64_t{first.last_col} - first.first_col + 1);
    if (rows < 1 || cols < 1) fail("Range.Resize({}, {}): a range has at least one row and one column", rows, cols);
    const CellRect corner{first.first_row, first.first_col, first.first_row, first.first_col};
    const std::optional<CellRect> far = shifted_area(corner, rows - 1, cols - 1);
    if (!far) fail_off_grid(step.step, rows, cols, corner);
    return single_area(range.sheet, CellRect{first.first_row, first.first_col, far->last_row, far->last_col});
}

std::optional<CellPos> offset_cell(const CellRect& cell, std::int64_t rows, std::int64_t cols) {
    const std::optional<CellRect> shifted = shifted_area(cell, rows, cols);
    if (!shifted) return std::nullopt;
    return CellPos{shifted->first_row, shifted->first_col};
}

ObjectRef range_item(VbaRun& run, const RangeRef& range, const ExprList& args) {
    if (args.empty() || args.size() > 2) fail("Wrong number of arguments or invalid property assignment");
    const ObjectRef base{range};
    const std::int64_t index = eval_step_count(run, args[0], 1);
    if (args.size() == 2) return cell_of(base, index, eval_cells_column(run, args[1]), RangeStep::Cells);
    return nth_cell(base, index);
}

std::uint32_t check_vba_cells_index(const Value& value, std::string_view label) {
    // Cells(r, "B"): a column may be given by its letters.
    if (label == "col" && value.is(ValueTag::Str)) {
        if (const std::optional<std::uint32_t> col = column_letters_number(value.text())) return *col;
    }
    const double x = vba_value_to_f64(value);
    if (!(x >= 1.0) || x != std::trunc(x)) fail("Cell {} must be a positive integer, got {}", label, float_text(x));
    return x >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(x);
}

std::uint32_t eval_vba_cells_index(VbaRun& run, const VbaExpr& expr, std::string_view label) {
    if (const auto* literal = expr.as<VbaExpr::Int>()) {
        if (literal->value >= 1 && literal->value <= 4294967295) return static_cast<std::uint32_t>(literal->value);
    }
    // Cells(Rows.Count, c), the start of most End navigations.
    if (expr.kind() == ExprKind::RowsCount) return kMaxRows;
    if (expr.kind() == ExprKind::ColumnsCount) return kMaxCols;
    return check_vba_cells_index(eval_vba_expr(run, expr), label);
}

}  // namespace vantrel
