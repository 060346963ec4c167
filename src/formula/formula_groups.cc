// Copies of a formula down a column, told apart from other formulas by their text alone: the model's text
// with each relative reference rewritten for the copy's row must be the copy's text byte for byte. The
// parser reads any letters-then-digits token not followed by "(" as a cell whatever the text around it, so
// such a text parses to the model's tree with those references moved, and nothing else changed.
#include "formula/formula_groups.h"

#include <charconv>
#include <limits>
#include <utility>
#include <variant>

#include "formula/eval.h"
#include "formula/parser.h"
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
                // Only evaluation builds these, never the parser, so a parsed tree holds none.
                return FormulaExpr(ExprValue{node.value});
            } else if constexpr (std::is_same_v<T, ExprAlias>) {
                return FormulaExpr(ExprAlias{node.target});
            } else {
                ExprCall call{node.name, {}};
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

}  // namespace

bool FormulaGroups::copies_model(const Model& model, std::uint32_t rows, std::string_view body) const {
    std::size_t at = 0;  // into the copy's body, and into the model's up to the rows moved
    std::size_t from = 0;
    for (const Piece& piece : model.pieces) {
        const std::size_t length = piece.end - from;
        if (body.size() - at < length || !same_bytes(body.data() + at, model.body.data() + from, length)) return false;
        at += length;
        from = piece.end;
        if (piece.row == 0) continue;
        if (piece.row > std::numeric_limits<std::uint32_t>::max() - rows) return false;
        char digits[16];
        const auto digits_end = std::to_chars(digits, digits + sizeof digits, piece.row + rows).ptr;
        const auto count = static_cast<std::size_t>(digits_end - digits);
        if (body.size() - at < count || !same_bytes(body.data() + at, digits, count)) return false;
        at += count;
        from = piece.resume;
    }
    return at == body.size() && from == model.body.size();
}

namespace {

// The pieces of a model's text: a corner with a relative row ends a piece just before its row digits,
// which must read as that row, so that a copy's digits in their place read as the copy's row (the
// letters before them, the column, stay). Nothing for a text where a relative row is not so written.
std::optional<std::vector<FormulaGroups::Piece>> model_pieces(std::string_view body, const std::vector<FormulaRef>& refs) {
    std::vector<FormulaGroups::Piece> pieces;
    const auto add = [&](const TextSpan& span, const RefCorner& corner) {
        if (corner.row_abs) return true;
        std::size_t digits = span.end;
        while (digits > span.start && body[digits - 1] >= '0' && body[digits - 1] <= '9') --digits;
        std::uint32_t row = 0;
        const auto [end, error] = std::from_chars(body.data() + digits, body.data() + span.end, row);
        if (error != std::errc{} || end != body.data() + span.end || row != corner.row || row == 0) return false;
        pieces.push_back({static_cast<std::uint32_t>(digits), row, static_cast<std::uint32_t>(span.end)});
        return true;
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
    const auto found = by_column_.find(pos.col);
    if (found != by_column_.end() && pos.row > found->second.row &&
        copies_model(found->second, pos.row - found->second.row, body)) {
        if (copy_of != nullptr) {
            *copy_of = found->second.slot;
        } else {
            slot.emplace(shifted_formula_copy(**found->second.slot, pos.row - found->second.row, 0));
        }
        ++copies_;
        return true;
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
    std::optional<std::vector<Piece>> pieces = model_pieces(body, parsed.refs);
    if (!pieces) {
        by_column_.erase(pos.col);
        return true;
    }
    Model& model = by_column_[pos.col];
    model.row = pos.row;
    model.body.assign(body);
    model.pieces = std::move(*pieces);
    model.slot = &slot;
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
