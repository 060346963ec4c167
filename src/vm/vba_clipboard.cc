// Copy and the paste statements: Range.Copy and v.Copy fill the clipboard with a snapshot of values,
// formulas and number formats; Paste, PasteSpecial and Copy Destination read their arguments and hand the
// destination to the paste itself.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "formula/rewrite.h"
#include "types/failure.h"
#include "types/number_text.h"
#include "vm/array_edits.h"
#include "vm/cell_window.h"
#include "vm/style_edits.h"
#include "vm/vba_arguments.h"
#include "vm/vba_interp.h"
#include "vm/vba_values.h"

namespace vantrel {
namespace {

using Rows = std::vector<std::vector<Value>>;

// Builds the area's values as rows, top to bottom, each row left to right; a position with no
// cell, or a sheet with no cell map, gives an empty Value, so a 2-row by 3-column area always
// yields 2 rows of 3 values.
Rows area_rows(const CellMap* cells, const CellRect& area) {
    Rows rows;
    // Reversed corners give no rows rather than a size check on a negative span.
    if (area.first_row > area.last_row || area.first_col > area.last_col) return rows;
    check_window_size(area);
    rows.reserve(rows_of(area));
    // The 64-bit counters keep `<= last_row` from wrapping when the last row or column is the
    // largest 32-bit index; the casts below are in range because the counter never passes it.
    for (std::uint64_t row = area.first_row; row <= area.last_row; ++row) {
        std::vector<Value>& out = rows.emplace_back();
        out.reserve(cols_of(area));
        for (std::uint64_t col = area.first_col; col <= area.last_col; ++col) {
            if (cells == nullptr) {
                out.emplace_back();
                continue;
            }
            const auto found = cells->find(CellPos{static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(col)});
            if (found == cells->end()) {
                out.emplace_back();
                continue;
            }
            // A formula's array answer pastes as the value its cell shows: no value cell of a file holds an
            // array.
            out.push_back(shown_value(found->second.value));
        }
    }
    return rows;
}

// Offsets are unsigned, so only positions inside the area give meaningful results: an area from
// row 3, column 2 maps (5, 4) to (2, 2).
CellPos offset_in(const CellRect& area, CellPos pos) { return CellPos{pos.row - area.first_row, pos.col - area.first_col}; }

// All four bounds are inclusive, so a single-cell area contains its one cell.
bool inside(const CellRect& area, CellPos pos) {
    return pos.row >= area.first_row && pos.row <= area.last_row && pos.col >= area.first_col && pos.col <= area.last_col;
}

// The formulas of the area, and the elements of the arrays whose formulas it holds: a paste writes the
// formula again and its answer fills them. An array's elements without its formula copy as values.
CopiedFormulas copied_formulas(const Vm& vm, const std::string& sheet, const CellRect& area) {
    CopiedFormulas formulas;
    const CellMap* cells = vm.sheet_cells(sheet);
    // A sheet with no cells has no formulas to copy.
    if (cells == nullptr) return formulas;
    const auto marks = vm.array_formulas.find(sheet);
    for_each_cell_in(*cells, area, [&](CellPos pos, const Cell& cell) {
        if (!cell.has_formula()) return;
        // The default iterator is only a placeholder: `array_context` reads it only when the sheet
        // has marks.
        const auto mark = marks != vm.array_formulas.end() ? marks->second.find(pos) : ArrayFormulaMarks::const_iterator{};
        const bool array_context = marks != vm.array_formulas.end() && mark != marks->second.end();
        CopiedFormula copied{std::string(cell.formula()), array_context};
        // A fixed array formula keeps its extent, cut to what fits in the area from its cell: a
        // 5-row extent at row 8 of an area ending at row 10 keeps min(5, 3) = 3 rows.
        if (array_context && mark->second.fixed()) {
            const ExtentSize ref = fixed_extent_size(mark->second);
            copied.fixed = ExtentSize{std::min(ref.rows, area.last_row - pos.row + 1), std::min(ref.cols, area.last_col - pos.col + 1)};
        }
        // Keyed by offset so a paste can place each formula relative to its destination's corner.
        formulas.insert_or_assign(offset_in(area, pos), std::move(copied));
    });
    // Cells an answer spills over inside the area get an empty entry, so a paste refills them from
    // the re-entered formula instead of copying their values; `try_emplace` leaves any real
    // formula already recorded there.
    if (const AnswerExtents* extents = sheet_array_extents(vm, sheet)) {
        for (const auto& [anchor, extent] : *extents) {
            if (!inside(area, anchor)) continue;
            const CellRect rect = extent.rect(anchor);
            // The answer's rectangle is clipped at the area's last row and column only.
            const CellRect shared{rect.first_row, rect.first_col, std::min(rect.last_row, area.last_row),
                                  std::min(rect.last_col, area.last_col)};
            for (std::uint32_t row = shared.first_row; row <= shared.last_row; ++row) {
                for (std::uint32_t col = shared.first_col; col <= shared.last_col; ++col) {
                    // The anchor holds the formula entry itself and is skipped.
                    if (CellPos{row, col} != anchor) formulas.try_emplace(offset_in(area, CellPos{row, col}));
                }
            }
        }
    }
    return formulas;
}

// The area's number format codes keyed by offset; a sheet with no formats gives none.
CopiedNumberFormats copied_number_formats(const Vm& vm, const std::string& sheet, const CellRect& area) {
    CopiedNumberFormats codes;
    const auto formats = vm.number_formats.find(sheet);
    if (formats == vm.number_formats.end()) return codes;
    for_each_cell_in(formats->second, area,
                     [&](CellPos pos, const std::string& code) { codes.insert_or_assign(offset_in(area, pos), code); });
    return codes;
}

void copy_object_variable(VbaRun& run, const std::string& variable) {
    Vm& vm = run.vm;
    check_object_variable_set(vm, variable);
    const auto found = vm.object_variables.find(variable);
    // A variable that was never Set fails here, before any range is read.
    if (found == vm.object_variables.end()) fail("'{}' is Nothing — Set was never called", variable);
    const RangeRef range = expect_range_object(found->second.get(), "Copy");
    // The clipboard's source text is the variable name in angle brackets, e.g. `<r>`.
    copy_range_to_clipboard(vm, range.sheet, range.areas, fmt::format("<{}>", variable));
}

// Positional order of PasteSpecial's arguments: index 0 is Paste, 1 Operation, 2 SkipBlanks, 3
// Transpose, as `BoundArgs` reads them below.
constexpr std::string_view kPasteSpecialNames[] = {"Paste", "Operation", "SkipBlanks", "Transpose"};
constexpr MethodParameters kPasteSpecialParameters{"PasteSpecial", kPasteSpecialNames};

// PasteSpecial's Paste argument: the XlPasteType constants whose parts a clipboard holds.
PasteParts paste_parts(const Value& kind) {
    // The kind is rounded to an integer first; the all-in-one kinds take default-built parts, and
    // the flags of the others read values, formulas, number formats in that order.
    switch (vba_round_to_integer(kind)) {
        case kXlPasteAll:
        case kXlPasteAllExceptBorders:
        case kXlPasteFormulasAndNumberFormats:
        case kXlPasteAllUsingSourceTheme:
        case kXlPasteAllMergingConditionalFormats:
            return PasteParts{};
        case kXlPasteValues: return PasteParts{true, false, false};
        case kXlPasteValuesAndNumberFormats: return PasteParts{true, false, true};
        case kXlPasteFormulas: return PasteParts{true, true, false};
        case kXlPasteFormats: return PasteParts{false, false, true};  // the number formats
        // Any other XlPasteType fails, quoting the value as given.
        default: fail("PasteSpecial Paste:={} is not supported: a paste carries values, formulas and number formats", vba_value_to_string(kind));
    }
}

}  // namespace

void copy_range_to_clipboard(Vm& vm, const std::string& sheet, const std::vector<CellRect>& areas, std::string text) {
    // Each area is recalculated first so the snapshot holds current answers, not stale ones.
    for (const CellRect& area : areas) calculate_before_read(vm, sheet, area);
    const CellMap* cells = vm.sheet_cells(sheet);
    Clipboard clip;
    clip.source_text = std::move(text);
    clip.source_sheet = sheet;
    clip.areas = areas;
    clip.area_values.reserve(areas.size());
    for (const CellRect& area : areas) {
        // Reversed corners fail after calculation but before any value is read.
        if (area.first_row > area.last_row || area.first_col > area.last_col) {
            fail("RangeCopy: the corners of '{}' are in reverse order", clip.source_text);
        }
        clip.area_values.push_back(area_rows(cells, area));
    }
    // A second pass fills formulas and formats, one entry per area, at the same index as
    // `area_values`.
    for (const CellRect& area : areas) {
        clip.area_formulas.push_back(copied_formulas(vm, sheet, area));
        clip.area_number_formats.push_back(copied_number_formats(vm, sheet, area));
    }
    // Height and width come from the first area alone.
    clip.height = rows_of(areas.front());
    clip.width = cols_of(areas.front());
    // `values` is filled only for a single-area copy.
    if (areas.size() == 1) clip.values = clip.area_values.front();
    // The new snapshot replaces any earlier clipboard as a whole.
    vm.clipboard = std::move(clip);
}

namespace {

// The destination a Copy statement gives as text: areas of the active sheet, or a name's range.
RangeRef destination_of_text(const Vm& vm, std::string_view text) {
    // Text that names no range fails; the message says address or range by whether the text holds
    // a colon.
    if (std::optional<RangeRef> range = find_range_text(vm, text)) return std::move(*range);
    if (text.find(':') == std::string_view::npos) fail("Paste error: invalid destination address '{}'", text);
    fail("Paste error: invalid destination range '{}'", text);
}

}  // namespace

// The source address text as written is kept as the clipboard's source text.
void exec_range_copy(VbaRun& run, const VbaStmt::RangeCopy& stmt) {
    Vm& vm = run.vm;
    const RangeRef source = resolve_range_text(vm, stmt.address);
    copy_range_to_clipboard(vm, source.sheet, source.areas, stmt.address);
    // With a Destination, the paste follows at once from the snapshot just taken.
    if (stmt.destination) paste_clipboard(run, destination_of_text(vm, *stmt.destination));
}

// Same as a range copy, with the source taken from an object variable.
void exec_object_copy(VbaRun& run, const VbaStmt::ObjectCopy& stmt) {
    copy_object_variable(run, stmt.variable);
    if (stmt.destination) paste_clipboard(run, destination_of_text(run.vm, *stmt.destination));
}

namespace {

// PasteSpecial's arguments: Paste (what is pasted), Operation (xlPasteSpecialOperationNone, Add, Subtract,
// Multiply or Divide), SkipBlanks and Transpose.
PasteOptions paste_special_options(VbaRun& run, const MethodArgs& args) {
    const BoundArgs bound(kPasteSpecialParameters, args);
    PasteOptions options;
    // An omitted Paste argument keeps the default parts.
    if (const std::optional<Value> kind = bound.value(run, 0)) options.parts = paste_parts(*kind);
    // Operation defaults to none; any other number is refused.
    switch (bound.number(run, 1, kXlPasteSpecialOperationNone)) {
        case kXlPasteSpecialOperationNone: options.operation = PasteOperation::None; break;
        case kXlPasteSpecialOperationAdd: options.operation = PasteOperation::Add; break;
        case kXlPasteSpecialOperationSubtract: options.operation = PasteOperation::Subtract; break;
        case kXlPasteSpecialOperationMultiply: options.operation = PasteOperation::Multiply; break;
        case kXlPasteSpecialOperationDivide: options.operation = PasteOperation::Divide; break;
        default: bound.refuse_value(run, 1);
    }
    // SkipBlanks and Transpose default to False when omitted.
    options.skip_blanks = bound.flag(run, 2, false);
    options.transpose = bound.flag(run, 3, false);
    return options;
}

constexpr std::string_view kPasteNames[] = {"Destination", "Link"};
constexpr MethodParameters kPasteParameters{"Paste", kPasteNames};

}  // namespace

void paste_special_vba_range(VbaRun& run, const RangeRef& destination, const MethodArgs& args) {
    paste_clipboard(run, destination, paste_special_options(run, args));
}

// PasteSpecial and Paste onto a range; a sheet's Paste into its Destination, else into its selection. The
// Destination is that sheet's: `Worksheets("S").Paste Destination:=Range("C1")` pastes into S!C1.
void exec_range_paste(VbaRun& run, const VbaStmt::RangePaste& stmt) {
    const ObjectRef target = eval_range_object(run, stmt.range);
    if (const auto* sheet = std::get_if<ObjectRef::Worksheet>(&target.node)) {
        if (stmt.special) fail("Worksheet.PasteSpecial is not supported: paste special onto a range");
        // A sheet missing from the workbook fails with the run-time error 9 text.
        if (!run.vm.sheets.contains(sheet->key)) fail("Subscript out of range");
        const BoundArgs bound(kPasteParameters, stmt.args);
        // Only Link:=True is refused; False or an omitted Link passes.
        if (bound.flag(run, 1, false)) bound.refuse_value(run, 1);  // a link to the source
        // The sheet is made active for the rest of this branch, so an unqualified Range in
        // Destination and the selection read against it.
        ActiveSheetSwitch active(run, sheet->key);
        // Without Destination the paste goes into the sheet's selection.
        const RangeRef destination = bound.given(0) ? bound.range(run, 0) : vba_selection(run.vm, sheet->key);
        return paste_clipboard(run, destination);
    }
    const RangeRef range = expect_range_object(target, stmt.special ? "PasteSpecial" : "Paste");
    if (stmt.special) return paste_special_vba_range(run, range, stmt.args);
    // Any argument to Range.Paste fails, since the range is already the destination.
    if (!stmt.args.empty()) fail("Range.Paste takes no Destination: paste onto the destination range itself");
    paste_clipboard(run, range);
}

}  // namespace vantrel
