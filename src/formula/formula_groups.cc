// Copies of a formula down a column, told apart from other formulas by their text alone: the model's text
// with each relative reference rewritten for the copy's row must be the copy's text byte for byte. The
// parser reads any letters-then-digits token not followed by "(" as a cell, where it lies in the grid,
// whatever the text around it (but for a deleted sheet's cell after "#REF!", which is no reference in
// either text), so such a text parses to the model's tree with those references moved, and nothing else
// changed.
#include "formula/formula_groups.h"

#include <charconv>
#include <limits>
#include <utility>
#include <variant>

#include "formula/eval.h"
#include "formula/parser.h"
#include "records/cell_rect.h"
#include "types/a1.h"

namespace vantrel {
namespace {

RefCorner shifted(RefCorner corner, std::int64_t rows, std::int64_t columns) {
    if (!corner.row_abs) corner.row = static_cast<std::uint32_t>(corner.row + rows);
    if (!corner.col_abs) corner.col = static_cast<std::uint32_t>(corner.col + columns);
    return corner;
}

std::unique_ptr<FormulaExpr> boxed(FormulaExpr expr) { return std::make_unique<FormulaExpr>(std::move(expr)); }

std::unique_ptr<const SheetQualifier> copied(const std::unique_ptr<const SheetQualifier>& sheet) {
    return sheet ? std::make_unique<const SheetQualifier>(*sheet) : nullptr;
}

bool is_ascii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

}  // namespace

FormulaExpr shifted_formula_copy(const FormulaExpr& tree, std::int64_t rows, std::int64_t columns) {
    return std::visit(
        [&](const auto& node) -> FormulaExpr {
            using T = std::decay_t<decltype(node)>;
            if constexpr (std::is_same_v<T, ExprNumber> || std::is_same_v<T, ExprBool>) {
                return FormulaExpr(node);
            } else if constexpr (std::is_same_v<T, ExprString>) {
                return FormulaExpr(ExprString{node.text});
            } else if constexpr (std::is_same_v<T, ExprCellRef>) {
                return FormulaExpr(ExprCellRef{copied(node.sheet), shifted(node.cell, rows, columns)});
            } else if constexpr (std::is_same_v<T, ExprRange>) {
                return FormulaExpr(ExprRange{copied(node.sheet), shifted(node.first, rows, columns),
                                             shifted(node.second, rows, columns)});
            } else if constexpr (std::is_same_v<T, ExprBinary>) {
                return FormulaExpr(ExprBinary{node.op, boxed(shifted_formula_copy(*node.left, rows, columns)),
                                              boxed(shifted_formula_copy(*node.right, rows, columns))});
            } else if constexpr (std::is_same_v<T, ExprNeg>) {
                return FormulaExpr(ExprNeg{boxed(shifted_formula_copy(*node.operand, rows, columns))});
            } else if constexpr (std::is_same_v<T, ExprValue>) {
                // A parsed tree holds one only for #REF!, which no copy moves.
                return FormulaExpr(ExprValue{node.value});
            } else if constexpr (std::is_same_v<T, ExprAlias>) {
                return FormulaExpr(ExprAlias{node.target});
            } else {
                ExprCall call{node.name, {}, node.function, node.bare};
                call.args.reserve(node.args.size());
                for (const FormulaExpr& arg : node.args) call.args.push_back(shifted_formula_copy(arg, rows, columns));
                return FormulaExpr(std::move(call));
            }
        },
        tree.node);
}

namespace {

// Whether the bytes at a and b agree; the pieces are a few bytes long, shorter than a call of memcmp.
bool same_bytes(const char* a, const char* b, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// The letters of column col (at least 1) into out, which holds 16; how many.
std::size_t column_letters(char* out, std::uint32_t col) {
    char reversed[16];
    std::size_t n = 0;
    for (; col != 0; col = (col - 1) / 26) reversed[n++] = static_cast<char>('A' + (col - 1) % 26);
    for (std::size_t i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
    return n;
}

}  // namespace

bool FormulaGroups::copies_model(const Model& model, std::uint32_t distance, bool across, std::string_view body) {
    std::size_t at = 0;  // into the copy's body, and into the model's up to the numbers moved
    std::size_t from = 0;
    for (const Piece& piece : model.pieces) {
        const std::size_t length = piece.end - from;
        if (body.size() - at < length || !same_bytes(body.data() + at, model.body.data() + from, length)) return false;
        at += length;
        from = piece.end;
        if (piece.number == 0) continue;
        // Past the grid the same spelling is a name, not a cell.
        if (piece.number + std::uint64_t{distance} > (across ? kMaxCols : kMaxRows)) return false;
        char written[16];
        const std::size_t count = across ? column_letters(written, piece.number + distance)
                                         : static_cast<std::size_t>(
                                               std::to_chars(written, written + sizeof written, piece.number + distance).ptr -
                                               written);
        if (body.size() - at < count || !same_bytes(body.data() + at, written, count)) return false;
        at += count;
        from = piece.resume;
    }
    return at == body.size() && from == model.body.size();
}

namespace {

// The pieces of a model's text: a corner with a relative row ends a piece just before its row digits,
// which must read as that row, so that a copy's digits in their place read as the copy's row (the
// letters before them, the column, stay); across, the same of relative columns and their letters, which
// must be capitals. Nothing for a text where a relative row (column) is not so written.
std::optional<std::vector<FormulaGroups::Piece>> model_pieces(std::string_view body, const std::vector<FormulaRef>& refs,
                                                              bool across) {
    std::vector<FormulaGroups::Piece> pieces;
    const auto add_row = [&](const TextSpan& span, const RefCorner& corner) {
        if (corner.row_abs) return true;
        std::size_t digits = span.end;
        while (digits > span.start && body[digits - 1] >= '0' && body[digits - 1] <= '9') --digits;
        std::uint32_t row = 0;
        const auto [end, error] = std::from_chars(body.data() + digits, body.data() + span.end, row);
        if (error != std::errc{} || end != body.data() + span.end || row != corner.row || row == 0) return false;
        pieces.push_back({static_cast<std::uint32_t>(digits), row, static_cast<std::uint32_t>(span.end)});
        return true;
    };
    const auto add_column = [&](const TextSpan& span, const RefCorner& corner) {
        if (corner.col_abs) return true;
        const std::size_t letters = span.start < span.end && body[span.start] == '$' ? span.start + 1 : span.start;
        std::size_t letters_end = letters;
        std::uint64_t col = 0;
        while (letters_end < span.end && body[letters_end] >= 'A' && body[letters_end] <= 'Z' && col <= 0xFFFFFF) {
            col = col * 26 + static_cast<std::uint64_t>(body[letters_end++] - 'A' + 1);
        }
        if (letters_end == letters || col != corner.col) return false;
        pieces.push_back({static_cast<std::uint32_t>(letters), corner.col, static_cast<std::uint32_t>(letters_end)});
        return true;
    };
    const auto add = [&](const TextSpan& span, const RefCorner& corner) {
        return across ? add_column(span, corner) : add_row(span, corner);
    };
    for (const FormulaRef& ref : refs) {
        if (const auto* cell = std::get_if<CellFormulaRef>(&ref)) {
            if (!add(cell->span, cell->cell)) return std::nullopt;
        } else {
            const auto& range = std::get<RangeFormulaRef>(ref);
            if (!add(range.first_span, range.first) || !add(range.second_span, range.second)) return std::nullopt;
        }
    }
    pieces.push_back({static_cast<std::uint32_t>(body.size()), 0, static_cast<std::uint32_t>(body.size())});
    return pieces;
}

}  // namespace

bool FormulaGroups::parse_into(CellPos pos, std::string_view text, std::optional<FormulaExpr>& slot,
                               const std::optional<FormulaExpr>** copy_of) {
    const std::string_view body = formula_body(text);
    const auto copied_from = [&](const Model& model, std::uint32_t rows, std::uint32_t columns) {
        if (copy_of != nullptr) {
            *copy_of = model.slot;
        } else {
            slot.emplace(shifted_formula_copy(**model.slot, rows, columns));
        }
        ++copies_;
        return true;
    };
    if (const auto above = by_column_.find(pos.col); above != by_column_.end() && pos.row > above->second.place &&
                                                     copies_model(above->second, pos.row - above->second.place, false, body)) {
        return copied_from(above->second, pos.row - above->second.place, 0);
    }
    if (const auto left = by_row_.find(pos.row); left != by_row_.end() && pos.col > left->second.place &&
                                                 copies_model(left->second, pos.col - left->second.place, true, body)) {
        return copied_from(left->second, 0, pos.col - left->second.place);
    }
    if (body.size() > kMaxGroupedText || !is_ascii(body)) {
        FormulaExpr tree = parse_formula(text);
        if (formula_has_sheet_ref(tree)) return false;
        slot.emplace(std::move(tree));
        return true;
    }
    ParsedFormula parsed = parse_formula_with_refs(text);
    for (const FormulaRef& ref : parsed.refs) {
        const bool qualified = std::visit([](const auto& r) { return r.sheet.has_value(); }, ref);
        if (qualified) return false;
    }
    slot.emplace(std::move(parsed.tree));
    const auto make_model = [&](HashMap<std::uint32_t, Model>& models, std::uint32_t line, std::uint32_t place,
                                bool across) {
        std::optional<std::vector<Piece>> pieces = model_pieces(body, parsed.refs, across);
        if (!pieces) {
            models.erase(line);
            return;
        }
        Model& model = models[line];
        model.place = place;
        model.body.assign(body);
        model.pieces = std::move(*pieces);
        model.slot = &slot;
    };
    make_model(by_column_, pos.col, pos.row, false);
    make_model(by_row_, pos.row, pos.col, true);
    return true;
}

const FormulaExpr& FormulaBatchParser::parse(CellPos pos, std::string_view text) {
    std::optional<FormulaExpr>& slot = models_.emplace_back();
    const std::size_t copies_before = groups_.copies();
    bool usable = false;
    try {
        usable = groups_.parse_into(pos, text, slot);
    } catch (...) {
        models_.pop_back();
        throw;
    }
    if (!usable) {
        models_.pop_back();
        last_.emplace(parse_formula(text));
        return *last_;
    }
    if (groups_.copies() == copies_before) return *slot;  // a model: kept for the copies below it
    last_.emplace(std::move(*slot));
    models_.pop_back();
    return *last_;
}

}  // namespace vantrel
