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

// The corner as the parser reads it back: "$" flags, column letters, row digits.
void append_corner(std::string& out, const RefCorner& corner) {
    if (corner.col_abs) out += '$';
    append_a1_column_letters(out, corner.col);
    if (corner.row_abs) out += '$';
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, corner.row).ptr;
    out.append(digits, end);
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

bool FormulaGroups::copies_model(const Model& model, std::uint32_t rows, std::string_view body) {
    std::size_t from = 0;  // into the model's body
    std::size_t at = 0;    // into the copy's body
    const auto same = [&](std::string_view piece) {
        if (body.substr(at, piece.size()) != piece) return false;
        at += piece.size();
        return true;
    };
    const auto corner_matches = [&](const TextSpan& span, const RefCorner& corner) {
        if (!same(std::string_view(model.body).substr(from, span.start - from))) return false;
        from = span.end;
        if (!corner.row_abs && corner.row > std::numeric_limits<std::uint32_t>::max() - rows) return false;
        scratch_.clear();
        append_corner(scratch_, shifted(corner, rows, 0));
        return same(scratch_);
    };
    for (const FormulaRef& ref : model.refs) {
        if (const auto* cell = std::get_if<CellFormulaRef>(&ref)) {
            if (!corner_matches(cell->span, cell->cell)) return false;
        } else {
            const auto& range = std::get<RangeFormulaRef>(ref);
            if (!corner_matches(range.first_span, range.first) || !corner_matches(range.second_span, range.second)) {
                return false;
            }
        }
    }
    return same(std::string_view(model.body).substr(from)) && at == body.size();
}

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
    Model& model = by_column_[pos.col];
    model.row = pos.row;
    model.body.assign(body);
    model.refs = std::move(parsed.refs);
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
