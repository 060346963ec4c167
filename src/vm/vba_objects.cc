// Object references and range resolution: address text to areas (with run-time names), object
// expressions to range objects, With targets, sheet references and the Cells index check.
// Nothing here changes the workbook; failures are the object model's messages.
#include <algorithm>
#include <optional>
#include <string>

#include "types/a1.h"
#include "types/ascii.h"
#include "types/failure.h"
#include "types/number_text.h"
#include "types/unicode.h"
#include "vm/install.h"
#include "vm/vba_interp.h"
#include "vm/vba_values.h"

namespace vantrel {
namespace {

// Absolute markers carry no meaning for a VBA address, so they are dropped before the A1 parser.
std::string without_dollars(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c != '$') out += c;
    }
    return out;
}

std::optional<std::vector<CellRect>> parse_area_list(std::string_view text) {
    std::vector<CellRect> areas;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::optional<CellRect> area = parse_vba_range_address(text.substr(start, comma - start));
        if (!area) return std::nullopt;
        areas.push_back(*area);
        if (comma == std::string_view::npos) return areas;
        start = comma + 1;
    }
}

// A name a macro defined (`.Name = "Amt"`): the range on the sheet it was defined on.
const RangeRef* run_time_name(const Vm& vm, std::string_view address) {
    const auto found = vm.vba_names.find(to_lower(address));
    return found == vm.vba_names.end() ? nullptr : &found->second;
}

// The sheet a defined name's qualifier names, by its key now: a sheet renamed since the load is followed.
std::optional<std::string> named_sheet_key(const Vm& vm, std::string_view qualifier) {
    std::string key = sheet_key(qualifier);
    if (const auto renamed = vm.sheet_renames.find(key); renamed != vm.sheet_renames.end()) key = sheet_key(renamed->second);
    if (!vm.sheets.contains(key)) return std::nullopt;
    return key;
}

// The areas of a defined name's text, "Data!$B$2:$B$9" or "'My Data'!$A$1,'My Data'!$C$1", all on one sheet;
// none for any other text (a constant, a formula, areas on two sheets).
std::optional<RangeRef> qualified_areas(const Vm& vm, std::string_view text) {
    if (text.starts_with('=')) text.remove_prefix(1);
    RangeRef result;
    while (true) {
        std::string qualifier;
        if (text.starts_with('\'')) {
            std::size_t i = 1;
            for (; i < text.size(); ++i) {
                if (text[i] != '\'') {
                    qualifier += text[i];
                } else if (i + 1 < text.size() && text[i + 1] == '\'') {
                    qualifier += text[++i];
                } else {
                    break;
                }
            }
            if (i >= text.size()) return std::nullopt;
            text.remove_prefix(i + 1);
        } else {
            const std::size_t bang = text.find('!');
            if (bang == std::string_view::npos) return std::nullopt;
            qualifier = text.substr(0, bang);
            text.remove_prefix(bang);
        }
        if (!text.starts_with('!')) return std::nullopt;
        text.remove_prefix(1);
        const std::size_t comma = text.find(',');
        const std::optional<CellRect> area = parse_vba_range_address(text.substr(0, comma));
        const std::optional<std::string> key = named_sheet_key(vm, qualifier);
        if (!area || !key || (!result.sheet.empty() && result.sheet != *key)) return std::nullopt;
        result.sheet = *key;
        result.areas.push_back(*area);
        if (comma == std::string_view::npos) return result;
        text.remove_prefix(comma + 1);
    }
}

ObjectRef single_area(std::string sheet, const CellRect& area) {
    return ObjectRef{RangeRef{std::move(sheet), {area}}};
}

std::string plural(std::size_t count) { return count == 1 ? "" : "s"; }

ObjectRef special_cells_visible(const Vm& vm, const RangeRef& range) {
    std::vector<IndexSpan> hidden_rows;
    std::vector<IndexSpan> hidden_cols;
    if (const auto found = vm.hidden_spans.find(range.sheet); found != vm.hidden_spans.end()) {
        hidden_rows = found->second.rows;
        hidden_cols = found->second.columns;
    }
    RangeRef visible{range.sheet, {}};
    for (const CellRect& area : range.areas) {
        const std::vector<IndexSpan> rows = visible_row_segments(area.first_row, area.last_row, hidden_rows);
        const std::vector<IndexSpan> cols = visible_row_segments(area.first_col, area.last_col, hidden_cols);
        for (const IndexSpan& r : rows) {
            for (const IndexSpan& c : cols) visible.areas.push_back(CellRect{r.lo, c.lo, r.hi, c.hi});
        }
    }
    if (visible.areas.empty()) fail("SpecialCells: no visible cells were found (Error 1004)");
    return ObjectRef{std::move(visible)};
}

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

bool in_grid(std::uint32_t row, std::uint32_t col) { return row >= 1 && row <= kMaxRows && col >= 1 && col <= kMaxCols; }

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

const VbaSelection* sheet_selection(const Vm& vm, std::string_view key) {
    const auto found = vm.selections.find(hash_key(key));
    return found == vm.selections.end() ? nullptr : &found->second;
}

bool area_holds(const CellRect& area, std::uint32_t row, std::uint32_t col) {
    return row >= area.first_row && row <= area.last_row && col >= area.first_col && col <= area.last_col;
}

}  // namespace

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
    if (range.areas.empty()) fail("Object required");
    // One index counts the cells left to right, then down, past the range's last row if need be.
    const CellRect& first = range.areas.front();
    const std::int64_t width = std::max<std::int64_t>(1, std::int64_t{first.last_col} - first.first_col + 1);
    const std::int64_t at = index - 1;
    const std::int64_t row = at >= 0 ? at / width : -((-at + width - 1) / width);
    return cell_of(base, row + 1, at - row * width + 1, RangeStep::Cells);
}

RangeRef vba_selection(const Vm& vm) { return vba_selection(vm, vm.active_sheet); }

RangeRef vba_selection(const Vm& vm, const std::string& key) {
    const VbaSelection* selection = sheet_selection(vm, key);
    if (selection == nullptr) return RangeRef{key, {CellRect{1, 1, 1, 1}}};
    return RangeRef{key, selection->areas};
}

RangeRef vba_active_cell(const Vm& vm) {
    const VbaSelection* selection = sheet_selection(vm, vm.active_sheet);
    const std::uint32_t row = selection != nullptr ? selection->active_row : 1;
    const std::uint32_t col = selection != nullptr ? selection->active_col : 1;
    return RangeRef{vm.active_sheet, {CellRect{row, col, row, col}}};
}

void select_vba_range(Vm& vm, const RangeRef& range, bool activate) {
    // Only the active sheet's cells can be selected.
    if (range.sheet != vm.active_sheet || range.areas.empty()) {
        fail("{} method of Range class failed", activate ? "Activate" : "Select");
    }
    const CellRect& first = range.areas.front();
    VbaSelection& selection = vm.selections[range.sheet];
    if (selection.areas.empty()) selection.areas = {CellRect{1, 1, 1, 1}};
    const bool inside = std::any_of(selection.areas.begin(), selection.areas.end(), [&](const CellRect& area) {
        return area_holds(area, first.first_row, first.first_col);
    });
    // Activating a cell of the selection moves the active cell within it; anything else is selected.
    if (!activate || !inside) selection.areas = range.areas;
    selection.active_row = first.first_row;
    selection.active_col = first.first_col;
}

// A corner off the grid (A0, XFE1) is no address: no statement may reach such a cell.
std::optional<CellRect> parse_vba_range_address(std::string_view address) {
    const std::optional<A1Range> range = parse_a1_range(without_dollars(address));
    if (!range || !in_grid(range->row1, range->col1) || !in_grid(range->row2, range->col2)) return std::nullopt;
    return CellRect{range->row1, range->col1, range->row2, range->col2};
}

std::optional<CellRect> parse_vba_cell_address(std::string_view address) {
    const std::optional<A1Cell> cell = parse_a1_cell(without_dollars(address));
    if (!cell || !in_grid(cell->row, cell->col)) return std::nullopt;
    return CellRect{cell->row, cell->col, cell->row, cell->col};
}

void check_cell_in_grid(std::uint64_t row, std::uint64_t col) {
    if (row > kMaxRows || col > kMaxCols) {
        fail("Cell ({}, {}) is outside the sheet (rows 1 to {}, columns 1 to {})", row, col, kMaxRows, kMaxCols);
    }
}

std::optional<RangeRef> workbook_name_range(const Vm& vm, std::string_view name) {
    if (const RangeRef* named = run_time_name(vm, name)) {
        // A name whose sheet was deleted names no cells, as Excel's turns to #REF!.
        if (!vm.sheets.contains(named->sheet)) fail("Method 'Range' of object '_Global' failed");
        return *named;
    }
    if (!vm.source_package) return std::nullopt;
    for (const auto& [defined, text] : defined_names(vm)) {
        if (to_lower(defined) == to_lower(name)) return qualified_areas(vm, text);
    }
    return std::nullopt;
}

std::optional<std::vector<CellRect>> resolve_range_argument(const Vm& vm, std::string_view address) {
    if (std::optional<std::vector<CellRect>> areas = parse_area_list(address)) return areas;
    if (const RangeRef* named = run_time_name(vm, address)) {
        if (named->sheet != vm.active_sheet) return std::nullopt;
        return named->areas;
    }
    // A name the workbook defines on the active sheet; one on another sheet is reached as a range object.
    std::optional<RangeRef> defined = workbook_name_range(vm, address);
    if (defined && defined->sheet == vm.active_sheet) return std::move(defined->areas);
    return std::nullopt;
}

std::optional<CellRect> resolve_vba_area(const Vm& vm, std::string_view address) {
    if (std::optional<CellRect> area = parse_vba_range_address(address)) return area;
    const std::optional<std::vector<CellRect>> areas = resolve_range_argument(vm, address);
    if (areas && areas->size() == 1) return areas->front();
    return std::nullopt;
}

RangeRef resolve_range_text(const Vm& vm, std::string_view address) {
    std::optional<std::vector<CellRect>> areas = resolve_range_argument(vm, address);
    if (areas) return RangeRef{vm.active_sheet, std::move(*areas)};
    // Range("Qtys") of a name on another sheet is that sheet's cells, as Application.Range gives them.
    if (std::optional<RangeRef> defined = workbook_name_range(vm, address)) return std::move(*defined);
    fail("Range: invalid address '{}'", address);
}

ObjectRef eval_range_object(VbaRun& run, const ObjectExpr& object) {
    run.check_stack();
    const Vm& vm = run.vm;
    if (const auto* range = std::get_if<ObjectExpr::Range>(&object.node)) return ObjectRef{resolve_range_text(vm, range->address)};
    if (const auto* variable = std::get_if<ObjectExpr::Variable>(&object.node)) {
        const auto found = vm.object_variables.find(variable->name);
        if (found == vm.object_variables.end()) {
            fail("Object variable '{}' is not set (Set was never called, or it holds Nothing)", variable->name);
        }
        return found->second;
    }
    if (const auto* union_ = std::get_if<ObjectExpr::Union>(&object.node)) {
        std::optional<RangeRef> result;
        for (const ObjectExpr& item : union_->items) {
            const ObjectRef value = eval_range_object(run, item);
            const RangeRef& range = expect_range_object(value, "Union");
            if (!result) {
                result = RangeRef{range.sheet, {}};
            } else if (result->sheet != range.sheet) {
                fail("Union: all ranges must be on the same sheet");
            }
            result->areas.insert(result->areas.end(), range.areas.begin(), range.areas.end());
        }
        return ObjectRef{result ? std::move(*result) : RangeRef{run.vm.active_sheet, {}}};
    }
    if (const auto* areas = std::get_if<ObjectExpr::Areas>(&object.node)) {
        const ObjectRef value = eval_range_object(run, *areas->object);
        const RangeRef& range = expect_range_object(value, "Areas");
        const std::int64_t n = vba_truncate(eval_vba_number(run, *areas->index));
        if (n < 1 || static_cast<std::uint64_t>(n) > range.areas.size()) {
            fail("Areas: index {} out of range (range has {} area{})", n, range.areas.size(), plural(range.areas.size()));
        }
        return single_area(range.sheet, range.areas[static_cast<std::size_t>(n - 1)]);
    }
    if (const auto* special = std::get_if<ObjectExpr::SpecialCellsVisible>(&object.node)) {
        const ObjectRef value = eval_range_object(run, *special->object);
        return special_cells_visible(vm, expect_range_object(value, "SpecialCells"));
    }
    if (const auto* cells = std::get_if<ObjectExpr::Cells>(&object.node)) {
        const std::uint32_t row = eval_vba_cells_index(run, *cells->row, "row");
        const std::uint32_t col = eval_vba_cells_index(run, *cells->col, "col");
        check_cell_in_grid(row, col);
        return single_area(vm.active_sheet, CellRect{row, col, row, col});
    }
    if (const auto* step = std::get_if<ObjectExpr::Step>(&object.node)) return eval_range_step(run, *step);
    if (std::holds_alternative<ObjectExpr::ActiveCell>(object.node)) return ObjectRef{vba_active_cell(vm)};
    if (std::holds_alternative<ObjectExpr::Selection>(object.node)) return ObjectRef{vba_selection(vm)};
    if (std::holds_alternative<ObjectExpr::WithObject>(object.node)) {
        const WithTarget& target = with_target(vm);
        if (const auto* range = std::get_if<RangeRef>(&target.node)) return ObjectRef{*range};
        if (const auto* sheet = std::get_if<WithTarget::Sheet>(&target.node)) return ObjectRef{ObjectRef::Worksheet{sheet->key}};
        if (const auto* application = std::get_if<ObjectRef::Application>(&target.node)) return ObjectRef{*application};
        fail("Object required");
    }
    if (const auto* application = std::get_if<ObjectExpr::Application>(&object.node)) {
        return ObjectRef{ObjectRef::Application{application->worksheet_function}};
    }
    // Worksheets(x) names a sheet that is there: VBA's collection has no other.
    const SheetRef sheet = resolve_vba_sheet_ref(run, *std::get<ObjectExpr::Sheet>(object.node).sheet);
    if (!vm.sheets.contains(sheet.key)) fail("Subscript out of range");
    return ObjectRef{ObjectRef::Worksheet{sheet.key}};
}

WithTarget resolve_with_target(VbaRun& run, const WithTargetExpr& target) {
    if (const auto* object = std::get_if<WithTargetExpr::Object>(&target.node)) {
        ObjectRef value = eval_range_object(run, object->object);
        if (auto* sheet = std::get_if<ObjectRef::Worksheet>(&value.node)) return WithTarget{WithTarget::Sheet{std::move(sheet->key)}};
        if (auto* range = std::get_if<RangeRef>(&value.node)) return WithTarget{std::move(*range)};
        if (const auto* application = std::get_if<ObjectRef::Application>(&value.node)) return WithTarget{*application};
        return WithTarget{WithTarget::Unmodeled{}};
    }
    if (const auto* cells = std::get_if<WithTargetExpr::Cells>(&target.node)) {
        const std::uint32_t row = eval_vba_cells_index(run, *cells->row, "row");
        const std::uint32_t col = eval_vba_cells_index(run, *cells->col, "col");
        return WithTarget{RangeRef{run.vm.active_sheet, {CellRect{row, col, row, col}}}};
    }
    if (const auto* variable = std::get_if<WithTargetExpr::Variable>(&target.node)) {
        const auto found = run.vm.object_variables.find(variable->name);
        if (found == run.vm.object_variables.end()) {
            // ThisWorkbook, ActiveWindow and the other objects of the application this interpreter does not
            // model hold no fields a block could set.
            if (is_vba_object_name(variable->name)) return WithTarget{WithTarget::Unmodeled{}};
            return WithTarget{WithTarget::Name{variable->name}};
        }
        const ObjectRef& value = found->second;
        if (const auto* range = std::get_if<RangeRef>(&value.node)) return WithTarget{*range};
        if (const auto* sheet = std::get_if<ObjectRef::Worksheet>(&value.node)) return WithTarget{WithTarget::Sheet{sheet->key}};
        if (std::holds_alternative<ObjectRef::Workbook>(value.node)) return WithTarget{WithTarget::Unmodeled{}};
        if (const auto* application = std::get_if<ObjectRef::Application>(&value.node)) return WithTarget{*application};
        fail("Object variable or With block variable not set");
    }
    return WithTarget{WithTarget::Unmodeled{}};
}

SheetRef resolve_vba_sheet_ref(VbaRun& run, const VbaExpr& sheet) {
    const Vm& vm = run.vm;
    if (sheet.kind() == ExprKind::ActiveSheet) return SheetRef{vm.active_sheet, vm.active_sheet};
    if (const auto* variable = sheet.as<VbaExpr::ObjectVar>()) {
        const std::string& name = variable->name;
        const auto found = vm.object_variables.find(name);
        if (found == vm.object_variables.end()) fail("'{}' is Nothing — Set was never called", name);
        const ObjectRef& value = found->second;
        if (const auto* worksheet = std::get_if<ObjectRef::Worksheet>(&value.node)) {
            return SheetRef{worksheet->key, worksheet->key};
        }
        if (std::holds_alternative<RangeRef>(value.node)) fail("'{}' is a Range object, not a Worksheet", name);
        if (std::holds_alternative<ObjectRef::Workbook>(value.node)) {
            fail("'{}' is a Workbook object — use '{}.Worksheets(name)', not '.Range(...)'/'.Cells(...)' directly",
                 name, name);
        }
        fail("Object variable or With block variable not set");
    }
    if (const auto* workbook = sheet.as<VbaExpr::WorkbookSheet>()) {
        // The state holds no workbook name, so no workbook reference ever names a known workbook.
        fail("Workbook '{}' not found", vba_value_to_string(eval_vba_expr(run, *workbook->workbook)));
    }
    const Value value = eval_vba_expr(run, sheet);
    // A number is a position whatever its type: a cell's numbers are Doubles, rounded to a whole one as
    // VBA passes an index.
    if (value.is(ValueTag::Integer) || value.is(ValueTag::Float)) {
        const std::int64_t n = value.is(ValueTag::Integer) ? value.integer() : vba_round_half_even(value.number());
        // Positions count the sheets in workbook order, as the tabs show them.
        if (n >= 1 && static_cast<std::uint64_t>(n) <= vm.sheet_order.size()) {
            return SheetRef{vm.sheet_order[static_cast<std::size_t>(n - 1)], i64_to_decimal_string(n)};
        }
        fail("Subscript out of range");
    }
    // A position or name that names no sheet is run-time error 9 wherever it stands: VBA's collection has
    // no other sheets, and reading or writing one never creates it.
    std::string text = vba_value_to_string(value);
    std::string key = to_lower(text);
    if (!vm.sheets.contains(key)) fail("Subscript out of range");
    return SheetRef{std::move(key), std::move(text)};
}

void check_object_variable_set(const Vm& vm, const std::string& name) {
    const auto found = vm.object_variables.find(name);
    if (found != vm.object_variables.end() && std::holds_alternative<ObjectRef::Nothing>(found->second.node)) {
        fail("Object variable or With block variable not set");
    }
}

const WithTarget& with_target(const Vm& vm) {
    if (vm.with_stack.empty()) fail("Object variable or With block variable not set");
    return vm.with_stack.back();
}

const RangeRef& expect_range_object(const ObjectRef& object, std::string_view operation) {
    if (const auto* range = std::get_if<RangeRef>(&object.node)) return *range;
    if (std::holds_alternative<ObjectRef::Worksheet>(object.node)) {
        fail("{}: expected a Range object, got a Worksheet reference", operation);
    }
    if (std::holds_alternative<ObjectRef::Workbook>(object.node)) {
        fail("{}: expected a Range object, got a Workbook reference", operation);
    }
    fail("Object variable or With block variable not set");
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

std::vector<IndexSpan> visible_row_segments(std::uint32_t lo, std::uint32_t hi, std::vector<IndexSpan> spans) {
    std::vector<IndexSpan> runs;
    if (lo > hi) return runs;
    std::erase_if(spans, [&](IndexSpan& span) {
        span.lo = std::max(span.lo, lo);
        span.hi = std::min(span.hi, hi);
        return span.lo > span.hi;
    });
    std::stable_sort(spans.begin(), spans.end(), [](const IndexSpan& a, const IndexSpan& b) { return a.lo < b.lo; });
    std::uint64_t cursor = lo;
    for (const IndexSpan& span : spans) {
        if (cursor > hi) break;
        if (cursor < span.lo) runs.push_back(IndexSpan{static_cast<std::uint32_t>(cursor), span.lo - 1});
        cursor = std::max<std::uint64_t>(cursor, std::uint64_t{span.hi} + 1);
    }
    if (cursor <= hi) runs.push_back(IndexSpan{static_cast<std::uint32_t>(cursor), hi});
    return runs;
}

}  // namespace vantrel
