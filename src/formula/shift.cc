// Shifting relative references: the formula text is copied piece by piece, each reference corner that
// moves being written anew. Must never change a character outside the corners it moves.
#include "formula/shift.h"

#include <vector>

#include "formula/parser.h"
#include "formula/rewrite.h"
#include "formula/spelt_refs.h"
#include "records/cell_rect.h"
#include "types/a1.h"
#include "types/failure.h"

namespace vantrel {
namespace {

struct Corner {
    TextSpan span;
    RefCorner at;
};

std::vector<Corner> corners_of(std::span<const FormulaRef> refs) {
    std::vector<Corner> corners;
    corners.reserve(refs.size() * 2);
    for (const FormulaRef& ref : refs) {
        if (const auto* cell = std::get_if<CellFormulaRef>(&ref)) {
            corners.push_back({cell->span, cell->cell});
        } else {
            const auto& range = std::get<RangeFormulaRef>(ref);
            corners.push_back({range.first_span, range.first});
            corners.push_back({range.second_span, range.second});
        }
    }
    return corners;
}

// One coordinate after the move: unchanged when anchored or not moved, else it must stay in 1..limit.
std::optional<std::uint32_t> moved(std::uint32_t value, bool anchored, std::int64_t offset, std::uint32_t limit) {
    if (anchored || offset == 0) return value;
    const std::int64_t target = std::int64_t{value} + offset;
    if (target < 1 || target > std::int64_t{limit}) return std::nullopt;
    return static_cast<std::uint32_t>(target);
}

// The corner moved, none when it would leave the grid; a part that is 0 (a whole column's row) stays 0.
std::optional<RefCorner> moved_corner(RefCorner corner, std::int64_t row_offset, std::int64_t col_offset) {
    const auto col = corner.col == 0 ? std::optional<std::uint32_t>(0) : moved(corner.col, corner.col_abs, col_offset, kMaxCols);
    const auto row = corner.row == 0 ? std::optional<std::uint32_t>(0) : moved(corner.row, corner.row_abs, row_offset, kMaxRows);
    if (!col || !row) return std::nullopt;
    corner.col = *col;
    corner.row = *row;
    return corner;
}

// The edits moving one spelt reference: each corner that moves written anew, or the reference "#REF!"
// whole when a corner would leave the grid.
void spelt_moves(const FormulaRef& ref, std::int64_t row_offset, std::int64_t col_offset, std::vector<FormulaTextEdit>& edits) {
    const TextSpan whole = std::visit([](const auto& r) { return r.span; }, ref);
    const std::vector<Corner> corners = corners_of(std::span(&ref, 1));
    const std::size_t mark = edits.size();
    for (const Corner& corner : corners) {
        const auto to = moved_corner(corner.at, row_offset, col_offset);
        if (!to) {
            edits.resize(mark);
            edits.push_back({whole.start, whole.end, "#REF!"});
            return;
        }
        if (*to == corner.at) continue;
        std::string text;
        append_spelt_corner(text, *to);
        edits.push_back({corner.span.start, corner.span.end, std::move(text)});
    }
}

}  // namespace

std::string shift_references_by_spelling(std::string_view body, std::int64_t row_offset, std::int64_t col_offset) {
    std::vector<FormulaTextEdit> edits;
    for (const FormulaRef& ref : spelt_formula_refs(body).refs) spelt_moves(ref, row_offset, col_offset, edits);
    return apply_text_edits(body, std::move(edits));
}

std::optional<std::string> shift_relative_references(std::string_view body, std::span<const FormulaRef> refs,
                                                     std::int64_t row_offset, std::int64_t col_offset) {
    const std::vector<Corner> corners = corners_of(refs);
    std::vector<FormulaTextEdit> edits;
    for (const Corner& corner : corners) {
        const auto col = moved(corner.at.col, corner.at.col_abs, col_offset, kMaxCols);
        const auto row = moved(corner.at.row, corner.at.row_abs, row_offset, kMaxRows);
        if (!col || !row) return std::nullopt;
        if (*col == corner.at.col && *row == corner.at.row) continue;
        edits.push_back({corner.span.start, corner.span.end,
                         format_cell_reference(*col, *row, corner.at.col_abs, corner.at.row_abs)});
    }
    return apply_text_edits(body, std::move(edits));
}

std::optional<std::string> shift_formula_body(std::string_view body, std::int64_t row_offset, std::int64_t col_offset) {
    try {
        return shift_relative_references(body, parse_formula_refs(body), row_offset, col_offset);
    } catch (const Failure&) {
        // A text the parser refuses moves by its spelling, but never off the grid either.
        std::string moved = shift_references_by_spelling(body, row_offset, col_offset);
        if (gains_ref_error(body, moved)) return std::nullopt;
        return moved;
    }
}

std::optional<std::string> shift_formula_text(std::string_view stored, std::int64_t row_offset, std::int64_t col_offset) {
    if (row_offset == 0 && col_offset == 0) return std::nullopt;
    const std::string_view body = formula_body(stored);
    auto moved = shift_formula_body(body, row_offset, col_offset);
    if (!moved || *moved == body) return std::nullopt;
    return restore_formula_sign(stored, std::move(*moved));
}

}  // namespace vantrel
