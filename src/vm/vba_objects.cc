// Object references and range resolution: address text to areas (with run-time names), object
// expressions to range objects, the selection, With targets and sheet references.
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
    // The output is never longer than the input, so one reservation is enough: "$A$1:$B$2" becomes
    // "A1:B2".
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c != '$') out += c;
    }
    return out;
}

// A name a macro defined (`.Name = "Amt"`): the range on the sheet it was defined on, as it stands now.
// A name whose cells or sheet were deleted refers to #REF!: Range of it is run-time error 1004.
const RangeRef* run_time_name(const Vm& vm, std::string_view address) {
    // The text is lowered before the lookup, so "Amt" and "AMT" reach the same entry.
    const auto found = vm.vba_names.find(to_lower(address));
    if (found == vm.vba_names.end()) return nullptr;
    const TrackedRange& named = *found->second.range;
    // Any Gone state other than No fails here. The returned pointer points into the tracked range
    // the VM keeps.
    if (named.gone != TrackedRange::Gone::No) fail("Method 'Range' of object '_Global' failed");
    return &named.range;
}

// The areas of a defined name's text as it reads now, "Data!$B$2:$B$9" or "'My Data'!$A$1,'My Data'!$C$1", all
// on one sheet; none for any other text (a constant, a formula, areas on two sheets, "Data!#REF!").
std::optional<RangeRef> qualified_areas(const Vm& vm, std::string_view text) {
    // The leading '=' is optional. Each pass of the loop below reads one sheet-qualified area and
    // moves past it.
    if (text.starts_with('=')) text.remove_prefix(1);
    RangeRef result;
    while (true) {
        std::string qualifier;
        // In a quoted sheet name, two quotes stand for one, and a single quote ends the name. For
        // "'O''Neil'!A1" the qualifier becomes O'Neil and the text left is "!A1". A name with no
        // closing quote leaves i at the end and is rejected.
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
            // An unquoted qualifier runs up to the first '!'. The '!' is kept so the check below
            // treats both branches alike.
            const std::size_t bang = text.find('!');
            if (bang == std::string_view::npos) return std::nullopt;
            qualifier = text.substr(0, bang);
            text.remove_prefix(bang);
        }
        if (!text.starts_with('!')) return std::nullopt;
        text.remove_prefix(1);
        // Area addresses hold no commas, so the first comma after the '!' separates areas. With no
        // comma, substr takes the rest of the text.
        const std::size_t comma = text.find(',');
        const std::optional<CellRect> area = parse_vba_range_address(text.substr(0, comma));
        std::string key = sheet_key(qualifier);
        // Rejects an area that does not parse, a sheet the workbook lacks, and an area on a
        // different sheet from the ones before it. For "Data!$B$2:$B$9" the result is Data's key
        // with the one area B2:B9.
        if (!area || !vm.sheets.contains(key) || (!result.sheet.empty() && result.sheet != key)) return std::nullopt;
        result.sheet = std::move(key);
        result.areas.push_back(*area);
        if (comma == std::string_view::npos) return result;
        text.remove_prefix(comma + 1);
    }
}

// Suffix for the error messages: 1 gives "", while 0 or 2 give "s".
std::string plural(std::size_t count) { return count == 1 ? "" : "s"; }

// Rows and columns count from 1, inclusive at both ends, so row 0 and column 0 are off the grid.
bool in_grid(std::uint32_t row, std::uint32_t col) { return row >= 1 && row <= kMaxRows && col >= 1 && col <= kMaxCols; }

// Each area is split into visible row runs and visible column runs, and every pair of them becomes
// one rectangle. For example, A1:C5 with row 3 hidden gives rows 1–2 and 4–5 with columns 1–3, so
// the result is A1:C2 and A4:C5. A sheet with no hidden entry keeps everything.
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
        // The same run splitter serves columns: it only works on index spans.
        const std::vector<IndexSpan> cols = visible_row_segments(area.first_col, area.last_col, hidden_cols);
        for (const IndexSpan& r : rows) {
            for (const IndexSpan& c : cols) visible.areas.push_back(CellRect{r.lo, c.lo, r.hi, c.hi});
        }
    }
    // Fails when every cell of every area is hidden, or when the range had no areas to begin with.
    if (visible.areas.empty()) fail("SpecialCells: no visible cells were found (Error 1004)");
    return ObjectRef{std::move(visible)};
}

// Gives the first selection on the sheet whose tracked cells still exist. select_vba_range keeps
// at most one selection per sheet.
const VbaSelection* sheet_selection(const Vm& vm, std::string_view key) {
    for (const VbaSelection& selection : vm.selections) {
        if (selection.areas->gone == TrackedRange::Gone::No && selection.areas->range.sheet == key) return &selection;
    }
    return nullptr;
}

// Both edges are inclusive.
bool area_holds(const CellRect& area, std::uint32_t row, std::uint32_t col) {
    return row >= area.first_row && row <= area.last_row && col >= area.first_col && col <= area.last_col;
}

}  // namespace

// Every comma-separated part must parse, and a single bad part rejects the whole list. For
// example, "A1,B2:C3" gives two areas.
std::optional<std::vector<CellRect>> parse_area_list(std::string_view text) {
    std::vector<CellRect> areas;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        // When no comma is left, comma - start wraps to a huge count, and substr clamps it to the
        // rest of the text.
        const std::optional<CellRect> area = parse_vba_range_address(text.substr(start, comma - start));
        if (!area) return std::nullopt;
        areas.push_back(*area);
        if (comma == std::string_view::npos) return areas;
        start = comma + 1;
    }
}

ObjectRef single_area(std::string sheet, const CellRect& area) {
    return ObjectRef{RangeRef{std::move(sheet), {area}}};
}

const RangeRef* range_variable(const Vm& vm, std::string_view name) {
    if (vm.object_variables.empty()) return nullptr;  // spares a built-in's every call the hashing
    const auto found = vm.object_variables.find(hash_key(name));
    return found == vm.object_variables.end() ? nullptr : found->second.range();
}

RangeRef vba_selection(const Vm& vm) { return vba_selection(vm, vm.active_sheet); }

// A sheet with no recorded selection reports A1, as a fresh sheet does.
RangeRef vba_selection(const Vm& vm, const std::string& key) {
    const VbaSelection* selection = sheet_selection(vm, key);
    if (selection == nullptr) return RangeRef{key, {CellRect{1, 1, 1, 1}}};
    return RangeRef{key, selection->areas->range.areas};
}

// The active cell is tracked apart from the selection, so it follows inserted and deleted cells
// the same way.
RangeRef vba_active_cell(const Vm& vm) {
    const VbaSelection* selection = sheet_selection(vm, vm.active_sheet);
    if (selection == nullptr) return RangeRef{vm.active_sheet, {CellRect{1, 1, 1, 1}}};
    return RangeRef{vm.active_sheet, selection->active->range.areas};
}

// The new active cell is always the top-left corner of the first area. With activate set and that
// cell inside the current selection (A1 when there is none), only the active cell moves. For
// example, with A1:C3 selected, Activate on B2 keeps A1:C3, while Activate on E5 selects E5.
void select_vba_range(Vm& vm, const RangeRef& range, bool activate) {
    // Only the active sheet's cells can be selected.
    if (range.sheet != vm.active_sheet || range.areas.empty()) {
        fail("{} method of Range class failed", activate ? "Activate" : "Select");
    }
    const CellRect& first = range.areas.front();
    const CellRect active{first.first_row, first.first_col, first.first_row, first.first_col};
    const VbaSelection* current = sheet_selection(vm, range.sheet);
    const std::vector<CellRect> selected = current != nullptr ? current->areas->range.areas : std::vector{CellRect{1, 1, 1, 1}};
    const bool inside = std::any_of(selected.begin(), selected.end(), [&](const CellRect& area) {
        return area_holds(area, first.first_row, first.first_col);
    });
    // Activating a cell of the selection moves the active cell within it; anything else is selected.
    VbaSelection selection{vm.tracked_ranges.track(RangeRef{range.sheet, activate && inside ? selected : range.areas}, true),
                           vm.tracked_ranges.track(RangeRef{range.sheet, {active}}, true)};
    // This runs after the new selection is tracked. It drops entries whose cells are gone, along
    // with this sheet's old entry, leaving one live selection per sheet.
    std::erase_if(vm.selections, [&](const VbaSelection& kept) {
        return kept.areas->gone != TrackedRange::Gone::No || kept.areas->range.sheet == range.sheet;
    });
    vm.selections.push_back(std::move(selection));
}

// A corner off the grid (A0, XFE1) is no address: no statement may reach such a cell.
std::optional<CellRect> parse_vba_range_address(std::string_view address) {
    // Both corners are checked, so a range such as A1:XFE1 is rejected as a whole.
    const std::optional<A1Range> range = parse_a1_range(without_dollars(address));
    if (!range || !in_grid(range->row1, range->col1) || !in_grid(range->row2, range->col2)) return std::nullopt;
    return CellRect{range->row1, range->col1, range->row2, range->col2};
}

std::optional<CellRect> parse_vba_cell_address(std::string_view address) {
    const std::optional<A1Cell> cell = parse_a1_cell(without_dollars(address));
    if (!cell || !in_grid(cell->row, cell->col)) return std::nullopt;
    return CellRect{cell->row, cell->col, cell->row, cell->col};
}

// Fails with the sheet's limits in the message when the row or column is past the last one.
void check_cell_in_grid(std::uint64_t row, std::uint64_t col) {
    if (row > kMaxRows || col > kMaxCols) {
        fail("Cell ({}, {}) is outside the sheet (rows 1 to {}, columns 1 to {})", row, col, kMaxRows, kMaxCols);
    }
}

// A name defined by a macro wins. Otherwise the workbook's defined-name text as it reads now is
// parsed, and the result is nullopt for an unknown name or for text that is not areas on one
// sheet.
std::optional<RangeRef> workbook_name_range(const Vm& vm, std::string_view name) {
    if (const RangeRef* named = run_time_name(vm, name)) return *named;
    const std::optional<std::string> text = defined_name_text_now(vm, name);
    if (!text) return std::nullopt;
    std::optional<RangeRef> areas = qualified_areas(vm, *text);
    // A loaded name whose cells or sheet were deleted fails as a macro's own does.
    if (!areas && text->find("#REF!") != std::string::npos) fail("Method 'Range' of object '_Global' failed");
    return areas;
}

// Tried in order: a literal address list, a macro-defined name, then a workbook name. A
// macro-defined name on another sheet gives nullopt at once and never falls through to the
// workbook names.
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

// Only single-area results are kept, so a multi-area name such as "A1,C1" gives nullopt here.
std::optional<CellRect> resolve_vba_area(const Vm& vm, std::string_view address) {
    if (std::optional<CellRect> area = parse_vba_range_address(address)) return area;
    const std::optional<std::vector<CellRect>> areas = resolve_range_argument(vm, address);
    if (areas && areas->size() == 1) return areas->front();
    return std::nullopt;
}

// A result from the active sheet is labelled with that sheet. Otherwise the workbook name carries
// its own sheet.
std::optional<RangeRef> find_range_text(const Vm& vm, std::string_view address) {
    std::optional<std::vector<CellRect>> areas = resolve_range_argument(vm, address);
    if (areas) return RangeRef{vm.active_sheet, std::move(*areas)};
    // Range("Qtys") of a name on another sheet is that sheet's cells, as Application.Range gives them.
    return workbook_name_range(vm, address);
}

RangeRef resolve_range_text(const Vm& vm, std::string_view address) {
    if (std::optional<RangeRef> range = find_range_text(vm, address)) return std::move(*range);
    fail("Range: invalid address '{}'", address);
}

// Checked first because the evaluation recurses for Union, Areas, SpecialCells and their nested
// objects.
ObjectRef eval_range_object(VbaRun& run, const ObjectExpr& object) {
    run.check_stack();
    const Vm& vm = run.vm;
    if (const auto* range = std::get_if<ObjectExpr::Range>(&object.node)) return ObjectRef{resolve_range_text(vm, range->address)};
    if (const auto* variable = std::get_if<ObjectExpr::Variable>(&object.node)) {
        const auto found = vm.object_variables.find(variable->name);
        if (found == vm.object_variables.end()) {
            fail("Object variable '{}' is not set (Set was never called, or it holds Nothing)", variable->name);
        }
        return found->second.get();
    }
    // Areas are concatenated in item order, and overlaps are kept rather than merged. A Union with
    // no items gives an empty range on the active sheet.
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
        // The index is 1-based after vba_truncate. For example, Areas(2) of a three-area range is
        // its second area, while 0 or 4 fails.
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
    // Cells always addresses the active sheet and is checked against the grid before use.
    if (const auto* cells = std::get_if<ObjectExpr::Cells>(&object.node)) {
        const std::uint32_t row = eval_vba_cells_index(run, *cells->row, "row");
        const std::uint32_t col = eval_vba_cells_index(run, *cells->col, "col");
        check_cell_in_grid(row, col);
        return single_area(vm.active_sheet, CellRect{row, col, row, col});
    }
    if (const auto* step = std::get_if<ObjectExpr::Step>(&object.node)) return eval_range_step(run, *step);
    if (std::holds_alternative<ObjectExpr::ActiveCell>(object.node)) return ObjectRef{vba_active_cell(vm)};
    if (std::holds_alternative<ObjectExpr::Selection>(object.node)) return ObjectRef{vba_selection(vm)};
    // The innermost With must hold an object. A Name or Unmodeled target fails with "Object
    // required".
    if (std::holds_alternative<ObjectExpr::WithObject>(object.node)) {
        const WithTarget& target = with_target(vm);
        if (const auto* object = std::get_if<HeldObject>(&target.node)) return object->get();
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

// A Workbook or Nothing gives an Unmodeled target, so the block's member writes have nothing to
// act on.
WithTarget resolve_with_target(VbaRun& run, const WithTargetExpr& target) {
    TrackedRanges& ranges = run.vm.tracked_ranges;
    if (const auto* object = std::get_if<WithTargetExpr::Object>(&target.node)) {
        ObjectRef value = eval_range_object(run, object->object);
        if (std::holds_alternative<ObjectRef::Workbook>(value.node) || std::holds_alternative<ObjectRef::Nothing>(value.node)) {
            return WithTarget{WithTarget::Unmodeled{}};
        }
        return WithTarget{HeldObject(ranges, std::move(value))};
    }
    if (const auto* cells = std::get_if<WithTargetExpr::Cells>(&target.node)) {
        const std::uint32_t row = eval_vba_cells_index(run, *cells->row, "row");
        const std::uint32_t col = eval_vba_cells_index(run, *cells->col, "col");
        return WithTarget{HeldObject(ranges, ObjectRef{RangeRef{run.vm.active_sheet, {CellRect{row, col, row, col}}}})};
    }
    // An unknown variable becomes a Name target unless it is one of the application's object
    // names.
    if (const auto* variable = std::get_if<WithTargetExpr::Variable>(&target.node)) {
        const auto found = run.vm.object_variables.find(variable->name);
        if (found == run.vm.object_variables.end()) {
            // ThisWorkbook, ActiveWindow and the other objects of the application this interpreter does not
            // model hold no fields a block could set.
            if (is_vba_object_name(variable->name)) return WithTarget{WithTarget::Unmodeled{}};
            return WithTarget{WithTarget::Name{variable->name}};
        }
        // The block holds the variable's object itself, which goes on following the cells.
        const HeldObject& value = found->second;
        const ObjectRef object = value.get();
        if (std::holds_alternative<ObjectRef::Workbook>(object.node)) return WithTarget{WithTarget::Unmodeled{}};
        if (std::holds_alternative<ObjectRef::Nothing>(object.node)) fail("Object variable or With block variable not set");
        return WithTarget{value};
    }
    return WithTarget{WithTarget::Unmodeled{}};
}

SheetRef resolve_vba_sheet_ref(VbaRun& run, const VbaExpr& sheet) {
    const Vm& vm = run.vm;
    // The first field is the sheet key and the second the text shown for the reference. The active
    // sheet uses its key for both.
    if (sheet.kind() == ExprKind::ActiveSheet) return SheetRef{vm.active_sheet, vm.active_sheet};
    if (const auto* variable = sheet.as<VbaExpr::ObjectVar>()) {
        const std::string& name = variable->name;
        const auto found = vm.object_variables.find(name);
        if (found == vm.object_variables.end()) fail("'{}' is Nothing — Set was never called", name);
        const HeldObject& value = found->second;
        if (const std::string* key = value.sheet()) return SheetRef{*key, *key};
        if (value.range() != nullptr) fail("'{}' is a Range object, not a Worksheet", name);
        if (value.other<ObjectRef::Workbook>() != nullptr) {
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
        // Half-even rounding: 2.5 picks the second sheet and 3.5 the fourth. The shown text is the
        // position in decimal.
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
    // The key is lowered for the lookup, while the text keeps the case as written.
    std::string key = to_lower(text);
    if (!vm.sheets.contains(key)) fail("Subscript out of range");
    return SheetRef{std::move(key), std::move(text)};
}

// Fails only for a variable that is set to Nothing. A name that was never Set passes.
void check_object_variable_set(const Vm& vm, const std::string& name) {
    const auto found = vm.object_variables.find(name);
    if (found != vm.object_variables.end() && found->second.is_nothing()) {
        fail("Object variable or With block variable not set");
    }
}

// Gives the innermost open With block.
const WithTarget& with_target(const Vm& vm) {
    if (vm.with_stack.empty()) fail("Object variable or With block variable not set");
    return vm.with_stack.back();
}

// A Nothing object, or any other non-range object, reaches the last failure.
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

// spans is taken by value, so clamping it does not touch the caller's list. Hidden spans are
// clamped to lo–hi, those left empty are dropped, and the rest are sorted by start. A cursor then
// collects the gaps between them. For example, lo 1, hi 10 with hidden 3–4 and 4–6 gives 1–2 and
// 7–10.
std::vector<IndexSpan> visible_row_segments(std::uint32_t lo, std::uint32_t hi, std::vector<IndexSpan> spans) {
    std::vector<IndexSpan> runs;
    if (lo > hi) return runs;
    std::erase_if(spans, [&](IndexSpan& span) {
        span.lo = std::max(span.lo, lo);
        span.hi = std::min(span.hi, hi);
        return span.lo > span.hi;
    });
    std::stable_sort(spans.begin(), spans.end(), [](const IndexSpan& a, const IndexSpan& b) { return a.lo < b.lo; });
    // The cursor is 64-bit, so hi + 1 at the largest 32-bit index cannot wrap.
    std::uint64_t cursor = lo;
    for (const IndexSpan& span : spans) {
        if (cursor > hi) break;
        if (cursor < span.lo) runs.push_back(IndexSpan{static_cast<std::uint32_t>(cursor), span.lo - 1});
        // max keeps the cursor from moving back when spans overlap or one lies inside another.
        cursor = std::max<std::uint64_t>(cursor, std::uint64_t{span.hi} + 1);
    }
    if (cursor <= hi) runs.push_back(IndexSpan{static_cast<std::uint32_t>(cursor), hi});
    return runs;
}

}  // namespace vantrel
