// Helpers shared by the formula tests: a compact text of syntax trees and of expected failures.
// Test-only; the tree printer recurses and is meant for the small trees the tests write out.
#pragma once

#include <gtest/gtest.h>

#include "failure_of.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "formula/expr.h"
#include "records/cell.h"
#include "types/a1.h"
#include "types/failure.h"
#include "types/number_text.h"

namespace vantrel::testing {

using vantrel::failure_of;

inline constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
inline constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

inline std::string corner_text(const RefCorner& c) {
    std::string out;
    if (c.col_abs) out += '$';
    out += a1_column_letters(c.col);
    if (c.row_abs) out += '$';
    out += std::to_string(c.row);
    return out;
}

// Numbers as shortest digits, texts quoted, references in A1 with a [sheet] prefix, (op l r), (neg x),
// NAME(args).
inline std::string tree_text(const FormulaExpr& e) {
    static const char* const kOps[] = {"+", "-", "*", "/", "=", "<>", "<", "<=", ">", ">=", "&"};
    switch (e.kind()) {
        case ExprKind::Number: return float_text(e.as<ExprNumber>()->value);
        case ExprKind::String: return '"' + e.as<ExprString>()->text + '"';
        case ExprKind::Bool: return e.as<ExprBool>()->value ? "TRUE" : "FALSE";
        case ExprKind::CellRef: {
            const auto& r = *e.as<ExprCellRef>();
            return (r.sheet ? "[" + r.sheet->name + "]" : "") + corner_text(r.cell);
        }
        case ExprKind::Range: {
            const auto& r = *e.as<ExprRange>();
            return (r.sheet ? "[" + r.sheet->name + "]" : "") + corner_text(r.first) + ":" + corner_text(r.second);
        }
        case ExprKind::Binary: {
            const auto& b = *e.as<ExprBinary>();
            return std::string("(") + kOps[static_cast<int>(b.op)] + " " + tree_text(*b.left) + " " +
                   tree_text(*b.right) + ")";
        }
        case ExprKind::Neg: return "(neg " + tree_text(*e.as<ExprNeg>()->operand) + ")";
        case ExprKind::Call: {
            const auto& c = *e.as<ExprCall>();
            std::string out = c.name + "(";
            for (std::size_t i = 0; i < c.args.size(); ++i) out += (i ? ", " : "") + tree_text(c.args[i]);
            return out + ")";
        }
        case ExprKind::Value: {
            const Value& value = e.as<ExprValue>()->value;
            return value.is(ValueTag::Error) ? std::string(display_error_kind(value.error())) : "<value>";
        }
        case ExprKind::Alias: return "<alias>";
    }
    return "?";
}

// The message of the Failure that f throws, or a marker when it throws none.
inline void put(CellMap& cells, std::string_view a1, Value value) {
    const auto cell = parse_a1_cell(a1);
    cells[CellPos{cell->row, cell->col}] = Cell(std::move(value));
}

inline void put_formula(CellMap& cells, std::string_view a1, std::string formula, Value value = Value()) {
    const auto cell = parse_a1_cell(a1);
    cells[CellPos{cell->row, cell->col}] = Cell(std::move(value), std::move(formula));
}

inline Value at(const CellMap& cells, std::string_view a1) {
    const auto cell = parse_a1_cell(a1);
    const auto it = cells.find(CellPos{cell->row, cell->col});
    return it == cells.end() ? Value() : it->second.value;
}

}  // namespace vantrel::testing
