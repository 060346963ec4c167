// Copy and Paste: Range.Copy and v.Copy fill the clipboard with a snapshot of values, formulas and number
// formats; Paste, PasteSpecial and Copy Destination write it into the active sheet. Every refusal (shape,
// merges, protection, the grid's edge) comes before the first cell is written.
#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "formula/rewrite.h"
#include "types/failure.h"
#include "vm/array_edits.h"
#include "vm/cell_window.h"
#include "vm/style_edits.h"
#include "vm/vba_interp.h"
#include "vm/vba_values.h"

namespace vantrel {
namespace {

using Rows = std::vector<std::vector<Value>>;

std::uint32_t rows_of(const CellRect& r) { return r.last_row - r.first_row + 1; }
std::uint32_t cols_of(const CellRect& r) { return r.last_col - r.first_col + 1; }

Rows area_rows(const CellMap* cells, const CellRect& area) {
    Rows rows;
    if (area.first_row > area.last_row || area.first_col > area.last_col) return rows;
    check_window_size(area);
    rows.reserve(rows_of(area));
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

bool contains(const CellRect& outer, const CellRect& inner) {
    return inner.first_row >= outer.first_row && inner.last_row <= outer.last_row &&
           inner.first_col >= outer.first_col && inner.last_col <= outer.last_col;
}

bool overlaps(const CellRect& a, const CellRect& b) {
    return a.first_row <= b.last_row && b.first_row <= a.last_row && a.first_col <= b.last_col &&
           b.first_col <= a.last_col;
}

const std::vector<CellRect>& merges_of(const Vm& vm, const std::string& key) {
    static const std::vector<CellRect> none;
    const auto found = vm.merges.find(key);
    return found == vm.merges.end() ? none : found->second;
}

// The merges lying wholly inside the rectangle, relative to its top-left cell, sorted.
std::vector<CellRect> relative_merges(const std::vector<CellRect>& merges, const CellRect& rect, bool swap) {
    std::vector<CellRect> out;
    for (const CellRect& m : merges) {
        if (!contains(rect, m)) continue;
        CellRect r{m.first_row - rect.first_row, m.first_col - rect.first_col, m.last_row - rect.first_row,
                   m.last_col - rect.first_col};
        if (swap) r = CellRect{r.first_col, r.first_row, r.last_col, r.last_row};
        out.push_back(r);
    }
    std::sort(out.begin(), out.end(), [](const CellRect& a, const CellRect& b) {
        return std::tie(a.first_row, a.first_col, a.last_row, a.last_col) <
               std::tie(b.first_row, b.first_col, b.last_row, b.last_col);
    });
    return out;
}

// A destination of `rows` by `cols` cells from (row, col) must end inside the grid.
CellRect destination_rect(std::uint32_t row, std::uint32_t col, std::uint64_t rows, std::uint64_t cols) {
    if (row + rows - 1 > kMaxRows || col + cols - 1 > kMaxCols) fail("Paste error: destination runs off the sheet");
    return CellRect{row, col, static_cast<std::uint32_t>(row + rows - 1), static_cast<std::uint32_t>(col + cols - 1)};
}

void check_in_grid(const CellRect& rect) {
    if (rect.first_row < 1 || rect.first_col < 1 || rect.last_row > kMaxRows || rect.last_col > kMaxCols) {
        fail("Paste error: destination runs off the sheet");
    }
}

// A pasted formula's cell: the formula evaluated at once, as Excel enters it; one the engine does not
// evaluate keeps the value its source showed, as a formula loaded from a file does.
void write_pasted_formula(VbaRun& run, CellPos pos, const std::string& text, const CopiedFormula& source,
                          bool transpose, const Value& shown) {
    check_formula_stack_room(run, text);
    try {
        if (source.fixed) {
            const ExtentSize ref = transpose ? ExtentSize{source.fixed->cols, source.fixed->rows} : *source.fixed;
            run.vm.set_fixed_array_formula(pos, ref, text);
        } else {
            run.vm.set_cell_formula(pos.row, pos.col, text, source.array_context);
        }
        return;
    } catch (const Failure&) {
    }
    run.vm.active_cells_mut(CellRect{pos.row, pos.col, pos.row, pos.col}).insert_or_assign(pos, Cell(shown, text));
}

void write_pasted_number_formats(Vm& vm, const CopiedNumberFormats& codes, const CellRect& dest,
                                 const auto& source_of) {
    const auto formats = vm.number_formats.find(vm.active_sheet);
    const bool dest_has_formats = formats != vm.number_formats.end() && !formats->second.empty();
    if (codes.empty() && !dest_has_formats) return;
    for (std::uint32_t i = 0; i < rows_of(dest); ++i) {
        for (std::uint32_t j = 0; j < cols_of(dest); ++j) {
            const CellRect cell{dest.first_row + i, dest.first_col + j, dest.first_row + i, dest.first_col + j};
            const auto code = codes.find(source_of(i, j));
            if (code != codes.end()) {
                set_number_format(vm, vm.active_sheet, cell, code->second);
            } else if (get_cell_number_format(vm, cell.first_row, cell.first_col) != nullptr) {
                set_number_format(vm, vm.active_sheet, cell, "General");
            }
        }
    }
}

// Area k of the clipboard into the active sheet's rectangle, source_of(i, j) naming the copied cell (row
// and column within the area) that row i and column j of the rectangle take. Values go first, so that
// the formulas written after them read the pasted cells; a formula's own cell and the elements its array
// answer fills stay empty until it is written.
void write_pasted_area(VbaRun& run, const Clipboard& clip, std::size_t k, const CellRect& dest, PasteParts parts, bool transpose,
                       const auto& source_of) {
    Vm& vm = run.vm;
    const Rows& values = clip.area_values[k];
    const CopiedFormulas& formulas = clip.area_formulas[k];
    const bool with_formulas = parts.formulas && !formulas.empty();
    if (parts.values) {
        release_array_cells(vm, vm.active_sheet, dest);
        CellMap& cells = vm.active_cells_mut(dest);
        for (std::uint32_t i = 0; i < rows_of(dest); ++i) {
            for (std::uint32_t j = 0; j < cols_of(dest); ++j) {
                const CellPos from = source_of(i, j);
                const bool formula = with_formulas && formulas.contains(from);
                cells.insert_or_assign(CellPos{dest.first_row + i, dest.first_col + j},
                                       formula ? Cell() : Cell(values[from.row][from.col]));
            }
        }
    }
    if (parts.number_formats) write_pasted_number_formats(vm, clip.area_number_formats[k], dest, source_of);
    if (!with_formulas || !parts.values) return;
    const CellRect& source = clip.areas[k];
    for (std::uint32_t i = 0; i < rows_of(dest); ++i) {
        for (std::uint32_t j = 0; j < cols_of(dest); ++j) {
            const CellPos from = source_of(i, j);
            const auto found = formulas.find(from);
            if (found == formulas.end() || found->second.text.empty()) continue;
            const CellPos to{dest.first_row + i, dest.first_col + j};
            const std::string text =
                pasted_formula_text(found->second.text, std::int64_t{to.row} - (source.first_row + from.row),
                                    std::int64_t{to.col} - (source.first_col + from.col));
            write_pasted_formula(run, to, text, found->second, transpose, values[from.row][from.col]);
        }
    }
}

void paste_single_area(VbaRun& run, const Clipboard& clip, std::string_view destination, bool transpose,
                       PasteParts parts) {
    Vm& vm = run.vm;
    const bool single_cell = clip.height == 1 && clip.width == 1;
    const std::uint64_t rows = transpose ? clip.width : clip.height;
    const std::uint64_t cols = transpose ? clip.height : clip.width;
    CellRect dest;
    if (destination.find(':') == std::string_view::npos) {
        const std::optional<CellRect> cell = parse_vba_cell_address(destination);
        if (!cell) fail("Paste error: invalid destination address '{}'", destination);
        dest = destination_rect(cell->first_row, cell->first_col, rows, cols);
    } else {
        const std::optional<CellRect> area = resolve_vba_area(vm, destination);
        if (!area) fail("Paste error: invalid destination range '{}'", destination);
        dest = *area;
        if (dest.first_row > dest.last_row || dest.first_col > dest.last_col) {
            fail("Paste error: invalid destination range '{}'", destination);
        }
        check_in_grid(dest);
        if (!single_cell && (rows_of(dest) != rows || cols_of(dest) != cols)) {
            fail("Paste error: shape mismatch (source {}x{}, destination {}x{})", rows, cols, rows_of(dest), cols_of(dest));
        }
    }
    check_window_size(dest);
    const std::vector<CellRect>& merges = merges_of(vm, vm.active_sheet);
    for (const CellRect& m : merges) {
        const CellRect top_left{dest.first_row, dest.first_col, dest.first_row, dest.first_col};
        if (contains(m, top_left) && (m.first_row != dest.first_row || m.first_col != dest.first_col)) {
            fail("Paste error: destination cell is inside a merged range but isn't its top-left cell");
        }
    }
    if (rows_of(dest) > 1 || cols_of(dest) > 1) {
        for (const CellRect& m : merges) {
            if (overlaps(m, dest) && !contains(dest, m)) fail("Paste error: destination partially overlaps a merged range");
        }
    }
    if (!single_cell) {
        if (const std::optional<CellRect> source = resolve_vba_area(vm, clip.source_text)) {
            if (relative_merges(merges_of(vm, clip.source_sheet), *source, false) !=
                relative_merges(merges, dest, transpose)) {
                fail("Paste error: source and destination merge layouts differ");
            }
        }
    }
    write_pasted_area(run, clip, 0, dest, parts, transpose, [&](std::uint32_t i, std::uint32_t j) {
        return single_cell ? CellPos{0, 0} : transpose ? CellPos{j, i} : CellPos{i, j};
    });
}

// The order in which areas that line up (the same columns, or the same rows) paste one after another
// into one block, as Excel pastes a copy of visible cells or of rows picked apart: top to bottom (left to
// right). None when they do not line up.
std::optional<std::vector<std::size_t>> stacking_order(const std::vector<CellRect>& areas, bool& down) {
    const CellRect& first = areas.front();
    const auto same = [&](auto part) {
        return std::all_of(areas.begin(), areas.end(), [&](const CellRect& area) { return part(area) == part(first); });
    };
    down = same([](const CellRect& a) { return std::pair(a.first_col, a.last_col); });
    if (!down && !same([](const CellRect& a) { return std::pair(a.first_row, a.last_row); })) return std::nullopt;
    std::vector<std::size_t> order(areas.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return down ? areas[a].first_row < areas[b].first_row : areas[a].first_col < areas[b].first_col;
    });
    for (std::size_t k = 1; k < order.size(); ++k) {
        const CellRect& before = areas[order[k - 1]];
        const CellRect& next = areas[order[k]];
        if (down ? next.first_row <= before.last_row : next.first_col <= before.last_col) return std::nullopt;
    }
    return order;
}

// Areas that line up, pasted together as one block from the destination's first cell.
void paste_stacked(VbaRun& run, const Clipboard& clip, const CellRect& dest, const std::vector<std::size_t>& order,
                   bool down, PasteParts parts) {
    Vm& vm = run.vm;
    std::uint64_t rows = down ? 0 : rows_of(clip.areas.front());
    std::uint64_t cols = down ? cols_of(clip.areas.front()) : 0;
    for (const CellRect& area : clip.areas) (down ? rows : cols) += down ? rows_of(area) : cols_of(area);
    const bool single_cell = dest.first_row == dest.last_row && dest.first_col == dest.last_col;
    if (!single_cell && (rows_of(dest) != rows || cols_of(dest) != cols)) {
        fail("Paste error: shape mismatch (source {}x{}, destination {}x{})", rows, cols, rows_of(dest), cols_of(dest));
    }
    const CellRect block = destination_rect(dest.first_row, dest.first_col, rows, cols);
    check_window_size(block);
    for (const CellRect& m : merges_of(vm, vm.active_sheet)) {
        if (overlaps(m, block) && !contains(block, m)) fail("Paste error: destination partially overlaps a merged range");
    }
    check_array_write(vm, vm.active_sheet, block);
    std::uint32_t at = 0;
    for (const std::size_t k : order) {
        const CellRect& area = clip.areas[k];
        const CellRect part = down ? CellRect{block.first_row + at, block.first_col, block.first_row + at + rows_of(area) - 1, block.last_col}
                                   : CellRect{block.first_row, block.first_col + at, block.last_row, block.first_col + at + cols_of(area) - 1};
        write_pasted_area(run, clip, k, part, parts, false, [](std::uint32_t i, std::uint32_t j) { return CellPos{i, j}; });
        at += down ? rows_of(area) : cols_of(area);
    }
}

void paste_areas(VbaRun& run, const Clipboard& clip, std::string_view destination,
                 const std::optional<std::vector<CellRect>>& dest, bool transpose, PasteParts parts) {
    Vm& vm = run.vm;
    const std::size_t count = clip.areas.size();
    if (!dest) fail("Paste error: invalid destination range '{}'", destination);
    bool down = false;
    if (count > 1 && dest->size() == 1 && !transpose) {
        if (const std::optional<std::vector<std::size_t>> order = stacking_order(clip.areas, down)) {
            return paste_stacked(run, clip, dest->front(), *order, down, parts);
        }
    }
    const auto same_shape = [&](std::size_t k) {
        return rows_of(clip.areas[k]) == rows_of((*dest)[k]) && cols_of(clip.areas[k]) == cols_of((*dest)[k]);
    };
    if (count == 1) fail("Paste error: multi-area paste is not yet supported by vantrel (diagnosed, not executed)");
    if (dest->size() == 1) fail("Paste error: source has {} disjoint areas but the destination is a single area", count);
    if (dest->size() != count) fail("Paste error: source has {} areas but destination has {} areas", count, dest->size());
    for (std::size_t k = 0; k < count; ++k) {
        if (!same_shape(k)) {
            fail("Paste error: area {} shape mismatch (source {}x{}, destination {}x{})", k + 1, rows_of(clip.areas[k]),
                 cols_of(clip.areas[k]), rows_of((*dest)[k]), cols_of((*dest)[k]));
        }
    }
    if (transpose) fail("Paste error: multi-area paste is not yet supported by vantrel (diagnosed, not executed)");
    for (const CellRect& area : *dest) check_in_grid(area);
    for (const CellRect& area : *dest) check_array_write(vm, vm.active_sheet, area);
    for (std::size_t k = 0; k < count; ++k) {
        write_pasted_area(run, clip, k, (*dest)[k], parts, false, [](std::uint32_t i, std::uint32_t j) { return CellPos{i, j}; });
    }
}

CellPos offset_in(const CellRect& area, CellPos pos) { return CellPos{pos.row - area.first_row, pos.col - area.first_col}; }

bool inside(const CellRect& area, CellPos pos) {
    return pos.row >= area.first_row && pos.row <= area.last_row && pos.col >= area.first_col && pos.col <= area.last_col;
}

// The formulas of the area, and the elements of the arrays whose formulas it holds: a paste writes the
// formula again and its answer fills them. An array's elements without its formula copy as values.
CopiedFormulas copied_formulas(const Vm& vm, const std::string& sheet, const CellRect& area) {
    CopiedFormulas formulas;
    const CellMap* cells = vm.sheet_cells(sheet);
    if (cells == nullptr) return formulas;
    const auto marks = vm.array_formulas.find(sheet);
    for_each_cell_in(*cells, area, [&](CellPos pos, const Cell& cell) {
        if (!cell.has_formula()) return;
        const auto mark = marks != vm.array_formulas.end() ? marks->second.find(pos) : ArrayFormulaMarks::const_iterator{};
        const bool array_context = marks != vm.array_formulas.end() && mark != marks->second.end();
        CopiedFormula copied{std::string(cell.formula()), array_context};
        if (array_context && mark->second.fixed()) {
            const ExtentSize ref = fixed_extent_size(mark->second);
            copied.fixed = ExtentSize{std::min(ref.rows, area.last_row - pos.row + 1), std::min(ref.cols, area.last_col - pos.col + 1)};
        }
        formulas.insert_or_assign(offset_in(area, pos), std::move(copied));
    });
    if (const AnswerExtents* extents = sheet_array_extents(vm, sheet)) {
        for (const auto& [anchor, extent] : *extents) {
            if (!inside(area, anchor)) continue;
            const CellRect rect = extent.rect(anchor);
            const CellRect shared{rect.first_row, rect.first_col, std::min(rect.last_row, area.last_row),
                                  std::min(rect.last_col, area.last_col)};
            for (std::uint32_t row = shared.first_row; row <= shared.last_row; ++row) {
                for (std::uint32_t col = shared.first_col; col <= shared.last_col; ++col) {
                    if (CellPos{row, col} != anchor) formulas.try_emplace(offset_in(area, CellPos{row, col}));
                }
            }
        }
    }
    return formulas;
}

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
    if (found == vm.object_variables.end()) fail("'{}' is Nothing — Set was never called", variable);
    const RangeRef range = expect_range_object(found->second, "Copy");
    copy_range_to_clipboard(vm, range.sheet, range.areas, fmt::format("<{}>", variable));
}

// PasteSpecial's Paste argument: the XlPasteType constants whose parts a clipboard holds.
PasteParts paste_parts(const Value& kind) {
    switch (vba_round_to_integer(kind)) {
        case -4104:  // xlPasteAll
        case 7:      // xlPasteAllExceptBorders
        case 11:     // xlPasteFormulasAndNumberFormats
        case 13:     // xlPasteAllUsingSourceTheme
        case 14:     // xlPasteAllMergingConditionalFormats
            return PasteParts{};
        case -4163: return PasteParts{true, false, false};  // xlPasteValues
        case 12: return PasteParts{true, false, true};      // xlPasteValuesAndNumberFormats
        case -4123: return PasteParts{true, true, false};   // xlPasteFormulas
        case -4122: return PasteParts{false, false, true};  // xlPasteFormats: the number formats
        default: fail("PasteSpecial Paste:={} is not supported: a paste carries values, formulas and number formats", vba_value_to_string(kind));
    }
}

}  // namespace

void copy_range_to_clipboard(Vm& vm, const std::string& sheet, const std::vector<CellRect>& areas, std::string text) {
    for (const CellRect& area : areas) calculate_before_read(vm, sheet, area);
    const CellMap* cells = vm.sheet_cells(sheet);
    Clipboard clip;
    clip.source_text = std::move(text);
    clip.source_sheet = sheet;
    clip.areas = areas;
    clip.area_values.reserve(areas.size());
    for (const CellRect& area : areas) {
        if (area.first_row > area.last_row || area.first_col > area.last_col) {
            fail("RangeCopy: the corners of '{}' are in reverse order", clip.source_text);
        }
        clip.area_values.push_back(area_rows(cells, area));
    }
    for (const CellRect& area : areas) {
        clip.area_formulas.push_back(copied_formulas(vm, sheet, area));
        clip.area_number_formats.push_back(copied_number_formats(vm, sheet, area));
    }
    clip.height = rows_of(areas.front());
    clip.width = cols_of(areas.front());
    if (areas.size() == 1) clip.values = clip.area_values.front();
    vm.clipboard = std::move(clip);
}

void paste_clipboard(VbaRun& run, std::string_view destination, bool transpose, PasteParts parts) {
    Vm& vm = run.vm;
    vm.check_sheet_not_protected(vm.active_sheet, vm.active_sheet);
    if (!vm.clipboard) fail("Paste error: Clipboard is empty");
    const Clipboard& clip = *vm.clipboard;
    const std::optional<std::vector<CellRect>> dest = resolve_range_argument(vm, destination);
    if (clip.areas.size() < 2 && (!dest || dest->size() < 2)) {
        paste_single_area(run, clip, destination, transpose, parts);
    } else {
        paste_areas(run, clip, destination, dest, transpose, parts);
    }
    vm.end_index_stale = true;
}

void exec_range_copy(VbaRun& run, const VbaStmt::RangeCopy& stmt) {
    Vm& vm = run.vm;
    const RangeRef source = resolve_range_text(vm, stmt.address);
    copy_range_to_clipboard(vm, source.sheet, source.areas, stmt.address);
    if (stmt.destination) paste_clipboard(run, *stmt.destination, false);
}

void exec_object_copy(VbaRun& run, const VbaStmt::ObjectCopy& stmt) {
    copy_object_variable(run, stmt.variable);
    if (stmt.destination) paste_clipboard(run, *stmt.destination, false);
}

void paste_clipboard_to(VbaRun& run, const RangeRef& destination, bool transpose, PasteParts parts) {
    ActiveSheetSwitch active(run, destination.sheet);
    paste_clipboard(run, range_address(destination), transpose, parts);
}

// PasteSpecial and Paste onto a range; a sheet's Paste into its Destination, else into its selection. The
// Destination is that sheet's: `Worksheets("S").Paste Destination:=Range("C1")` pastes into S!C1.
void exec_range_paste(VbaRun& run, const VbaStmt::RangePaste& stmt) {
    const ObjectRef target = eval_range_object(run, stmt.range);
    if (const auto* sheet = std::get_if<ObjectRef::Worksheet>(&target.node)) {
        if (stmt.special) fail("Worksheet.PasteSpecial is not supported: paste special onto a range");
        if (!run.vm.sheets.contains(sheet->key)) fail("Subscript out of range");
        ActiveSheetSwitch active(run, sheet->key);
        const RangeRef destination = stmt.destination ? expect_range_object(eval_range_object(run, *stmt.destination), "Paste")
                                                      : vba_selection(run.vm, sheet->key);
        return paste_clipboard_to(run, destination);
    }
    const RangeRef range = expect_range_object(target, stmt.special ? "PasteSpecial" : "Paste");
    if (stmt.destination) fail("Range.Paste takes no Destination: paste onto the destination range itself");
    const PasteParts parts = stmt.parts ? paste_parts(eval_vba_expr(run, *stmt.parts)) : PasteParts{};
    const bool transpose = stmt.transpose && vba_is_truthy(eval_vba_expr(run, *stmt.transpose));
    paste_clipboard_to(run, range, transpose, parts);
}

}  // namespace vantrel
