// Paste: where the clipboard's areas land (one area, or several stacked as Excel stacks them) and what
// each cell receives — a value, a formula moved as Excel moves it, a number format, or the result of
// PasteSpecial's operation. Every refusal (shape, merges, protection, the grid's edge) comes before the
// first cell is written.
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
#include "vm/vba_interp.h"
#include "vm/vba_values.h"

namespace vantrel {
namespace {

using Rows = std::vector<std::vector<Value>>;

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
                                 const auto& source_of, const auto& skipped) {
    const auto formats = vm.number_formats.find(vm.active_sheet);
    const bool dest_has_formats = formats != vm.number_formats.end() && !formats->second.empty();
    if (codes.empty() && !dest_has_formats) return;
    for (std::uint32_t i = 0; i < rows_of(dest); ++i) {
        for (std::uint32_t j = 0; j < cols_of(dest); ++j) {
            if (skipped(source_of(i, j))) continue;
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

// A number as a formula writes it: every digit of an Integer, the shortest digits that read back as a Float.
std::string formula_number(const Value& number) {
    return number.is(ValueTag::Integer) ? i64_to_decimal_string(number.integer()) : float_text(number.number());
}

// A value as an Operation takes it: a number, a date, a text that reads as a number, or a blank cell (0).
std::optional<Value> operation_number(const Value& value) {
    switch (value.tag()) {
        case ValueTag::Integer:
        case ValueTag::Float: return value;
        case ValueTag::Date: return Value(value.date());
        case ValueTag::Empty: return Value(0);
        case ValueTag::Str: {
            const std::optional<double> parsed = parse_vba_number_text(value.text());
            if (!parsed) return std::nullopt;
            return Value(*parsed);
        }
        default: return std::nullopt;
    }
}

constexpr std::string_view kOperationSigns[] = {"", "+", "-", "*", "/"};

// The Operation on two numbers: whole when both are whole and so is the answer, #DIV/0! for a division by 0.
Value operate(PasteOperation operation, const Value& left, const Value& right) {
    const double a = left.is(ValueTag::Integer) ? static_cast<double>(left.integer()) : left.number();
    const double b = right.is(ValueTag::Integer) ? static_cast<double>(right.integer()) : right.number();
    double x = 0;
    switch (operation) {
        case PasteOperation::Add: x = a + b; break;
        case PasteOperation::Subtract: x = a - b; break;
        case PasteOperation::Multiply: x = a * b; break;
        default:
            if (b == 0) return Value(ErrorKind::DivZero);
            x = a / b;
    }
    if (!std::isfinite(x)) return Value(ErrorKind::Num);
    const bool whole = left.is(ValueTag::Integer) && right.is(ValueTag::Integer) && x == std::trunc(x) &&
                       std::fabs(x) < 9007199254740992.0;
    return whole ? Value(static_cast<std::int64_t>(x)) : Value(x);
}

// PasteSpecial's Operation into one cell, as Excel makes it: a copied text or error value that is no number
// is pasted as it is; a destination text or error value that is no number stays; numbers (a blank counts 0)
// give the Operation's answer, a destination date staying a date. A formula on either side makes the cell a
// formula of both: =(destination)+copied, =destination+(copied).
void operate_into_cell(VbaRun& run, CellPos to, PasteOperation operation, const Value& copied,
                       const std::string* copied_formula) {
    Vm& vm = run.vm;
    CellMap& cells = vm.active_cells_mut(CellRect{to.row, to.col, to.row, to.col});
    const auto found = cells.find(to);
    const Value current = found == cells.end() ? Value() : found->second.value;
    const bool current_has_formula = found != cells.end() && found->second.has_formula();
    const std::string current_formula = current_has_formula ? std::string(found->second.formula()) : std::string();
    const std::optional<Value> right = operation_number(copied);
    const std::optional<Value> left = operation_number(current);
    if (copied_formula == nullptr && !right) {
        cells.insert_or_assign(to, Cell(copied));
        return;
    }
    if (current_formula.empty() && !left) return;
    if (copied_formula == nullptr && current_formula.empty()) {
        Value answer = operate(operation, *left, *right);
        if (current.is(ValueTag::Date) && answer.is(ValueTag::Integer)) answer = Value(Date{answer.integer()});
        cells.insert_or_assign(to, Cell(std::move(answer)));
        return;
    }
    const std::string sign(kOperationSigns[static_cast<std::size_t>(operation)]);
    // A stored formula's text starts with its "=".
    const auto operand = [](const std::string* formula, const std::optional<Value>& number) {
        if (formula == nullptr) return formula_number(*number);
        return "(" + formula->substr(formula->starts_with('=') ? 1 : 0) + ")";
    };
    const std::string lhs = operand(current_formula.empty() ? nullptr : &current_formula, left);
    const std::string rhs = operand(copied_formula, right);
    const std::string text = "=" + lhs + sign + rhs;
    check_formula_stack_room(run, text);
    vm.set_cell_formula(to.row, to.col, text);
}

// Whether the area of the active sheet holds any cell of an array formula or of an array's answer.
bool meets_array(const Vm& vm, const CellRect& area) {
    if (const auto marks = vm.array_formulas.find(vm.active_sheet); marks != vm.array_formulas.end()) {
        for (const auto& [pos, mark] : marks->second) {
            if (overlaps(CellRect{pos.row, pos.col, pos.row, pos.col}, area)) return true;
        }
    }
    if (const AnswerExtents* extents = sheet_array_extents(vm, vm.active_sheet)) {
        for (const auto& [anchor, extent] : *extents) {
            if (overlaps(extent.rect(anchor), area)) return true;
        }
    }
    return false;
}

// Area k of the clipboard into the active sheet's rectangle, source_of(i, j) naming the copied cell (row
// and column within the area) that row i and column j of the rectangle take. Values go first, so that
// the formulas written after them read the pasted cells; a formula's own cell and the elements its array
// answer fills stay empty until it is written. With SkipBlanks a copied cell holding nothing leaves its
// destination as it was; with an Operation the copied values combine with the destination's.
void write_pasted_area(VbaRun& run, const Clipboard& clip, std::size_t k, const CellRect& dest,
                       const PasteOptions& options, const auto& source_of) {
    Vm& vm = run.vm;
    const PasteParts parts = options.parts;
    const Rows& values = clip.area_values[k];
    const CopiedFormulas& formulas = clip.area_formulas[k];
    const bool with_formulas = parts.formulas && !formulas.empty();
    const auto skipped = [&](CellPos from) {
        return options.skip_blanks && values[from.row][from.col].is_empty() && !formulas.contains(from);
    };
    const CellRect& source = clip.areas[k];
    const auto moved_formula = [&](CellPos from, CellPos to) -> std::optional<std::string> {
        const auto found = formulas.find(from);
        if (!with_formulas || found == formulas.end() || found->second.text.empty()) return std::nullopt;
        return pasted_formula_text(found->second.text, std::int64_t{to.row} - (source.first_row + from.row),
                                   std::int64_t{to.col} - (source.first_col + from.col));
    };
    if (parts.values && options.operation != PasteOperation::None) {
        const bool copied_arrays = std::any_of(formulas.begin(), formulas.end(), [&](const auto& entry) {
            return entry.second.array_context || entry.second.text.empty();
        });
        if ((with_formulas && copied_arrays) || meets_array(vm, dest)) {
            fail("PasteSpecial: an Operation from or onto an array formula is not supported");
        }
        for (std::uint32_t i = 0; i < rows_of(dest); ++i) {
            for (std::uint32_t j = 0; j < cols_of(dest); ++j) {
                const CellPos from = source_of(i, j);
                if (skipped(from)) continue;
                const CellPos to{dest.first_row + i, dest.first_col + j};
                const std::optional<std::string> formula = moved_formula(from, to);
                const Value& copied = values[from.row][from.col];
                operate_into_cell(run, to, options.operation, copied, formula ? &*formula : nullptr);
            }
        }
        if (parts.number_formats) {
            write_pasted_number_formats(vm, clip.area_number_formats[k], dest, source_of, skipped);
        }
        return;
    }
    if (parts.values) {
        release_array_cells(vm, vm.active_sheet, dest);
        CellMap& cells = vm.active_cells_mut(dest);
        for (std::uint32_t i = 0; i < rows_of(dest); ++i) {
            for (std::uint32_t j = 0; j < cols_of(dest); ++j) {
                const CellPos from = source_of(i, j);
                if (skipped(from)) continue;
                const bool formula = with_formulas && formulas.contains(from);
                cells.insert_or_assign(CellPos{dest.first_row + i, dest.first_col + j},
                                       formula ? Cell() : Cell(values[from.row][from.col]));
            }
        }
    }
    if (parts.number_formats) write_pasted_number_formats(vm, clip.area_number_formats[k], dest, source_of, skipped);
    if (!with_formulas || !parts.values) return;
    for (std::uint32_t i = 0; i < rows_of(dest); ++i) {
        for (std::uint32_t j = 0; j < cols_of(dest); ++j) {
            const CellPos from = source_of(i, j);
            const CellPos to{dest.first_row + i, dest.first_col + j};
            const std::optional<std::string> text = moved_formula(from, to);
            if (!text) continue;
            const CopiedFormula& copied = formulas.find(from)->second;
            write_pasted_formula(run, to, *text, copied, options.transpose, values[from.row][from.col]);
        }
    }
}

// A single-cell destination takes the pasted shape from its cell; a larger one must have that shape,
// unless a single cell was copied, which fills it.
void paste_single_area(VbaRun& run, const Clipboard& clip, const CellRect& given, const PasteOptions& options) {
    Vm& vm = run.vm;
    const bool transpose = options.transpose;
    const bool single_cell = clip.height == 1 && clip.width == 1;
    const std::uint64_t rows = transpose ? clip.width : clip.height;
    const std::uint64_t cols = transpose ? clip.height : clip.width;
    CellRect dest = given;
    if (given.first_row == given.last_row && given.first_col == given.last_col) {
        dest = destination_rect(given.first_row, given.first_col, rows, cols);
    } else {
        if (dest.first_row > dest.last_row || dest.first_col > dest.last_col) {
            fail("Paste error: invalid destination range '{}'", format_range_a1(dest));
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
    if (!single_cell && clip.areas.size() == 1 &&
        relative_merges(merges_of(vm, clip.source_sheet), clip.areas.front(), false) !=
            relative_merges(merges, dest, transpose)) {
        fail("Paste error: source and destination merge layouts differ");
    }
    write_pasted_area(run, clip, 0, dest, options, [&](std::uint32_t i, std::uint32_t j) {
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
                   bool down, const PasteOptions& options) {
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
        write_pasted_area(run, clip, k, part, options, [](std::uint32_t i, std::uint32_t j) { return CellPos{i, j}; });
        at += down ? rows_of(area) : cols_of(area);
    }
}

void paste_areas(VbaRun& run, const Clipboard& clip, const std::vector<CellRect>& dest, const PasteOptions& options) {
    Vm& vm = run.vm;
    const std::size_t count = clip.areas.size();
    bool down = false;
    if (count > 1 && dest.size() == 1 && !options.transpose) {
        if (const std::optional<std::vector<std::size_t>> order = stacking_order(clip.areas, down)) {
            return paste_stacked(run, clip, dest.front(), *order, down, options);
        }
    }
    const auto same_shape = [&](std::size_t k) {
        return rows_of(clip.areas[k]) == rows_of(dest[k]) && cols_of(clip.areas[k]) == cols_of(dest[k]);
    };
    if (count == 1) fail("Paste error: multi-area paste is not yet supported by vantrel (diagnosed, not executed)");
    if (dest.size() == 1) fail("Paste error: source has {} disjoint areas but the destination is a single area", count);
    if (dest.size() != count) fail("Paste error: source has {} areas but destination has {} areas", count, dest.size());
    for (std::size_t k = 0; k < count; ++k) {
        if (!same_shape(k)) {
            fail("Paste error: area {} shape mismatch (source {}x{}, destination {}x{})", k + 1, rows_of(clip.areas[k]),
                 cols_of(clip.areas[k]), rows_of(dest[k]), cols_of(dest[k]));
        }
    }
    if (options.transpose) {
        fail("Paste error: multi-area paste is not yet supported by vantrel (diagnosed, not executed)");
    }
    for (const CellRect& area : dest) check_in_grid(area);
    for (const CellRect& area : dest) check_array_write(vm, vm.active_sheet, area);
    for (std::size_t k = 0; k < count; ++k) {
        write_pasted_area(run, clip, k, dest[k], options,
                          [](std::uint32_t i, std::uint32_t j) { return CellPos{i, j}; });
    }
}

}  // namespace

void paste_clipboard(VbaRun& run, const RangeRef& destination, const PasteOptions& options) {
    Vm& vm = run.vm;
    // A range kept in an object variable can outlive its sheet.
    if (!vm.sheets.contains(destination.sheet)) fail("Sheet '{}' not found", destination.sheet);
    if (destination.areas.empty()) fail("Paste error: invalid destination range ''");
    // The cells are written as the active sheet's.
    ActiveSheetSwitch active(run, destination.sheet);
    vm.check_sheet_not_protected(vm.active_sheet, vm.active_sheet);
    if (!vm.clipboard) fail("Paste error: Clipboard is empty");
    const Clipboard& clip = *vm.clipboard;
    if (clip.areas.size() < 2 && destination.areas.size() < 2) {
        paste_single_area(run, clip, destination.areas.front(), options);
    } else {
        paste_areas(run, clip, destination.areas, options);
    }
    vm.end_index_stale = true;
}

}  // namespace vantrel
