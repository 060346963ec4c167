// The worksheet-function name table and the argument routines of the handler convention.
// A family joins the table by listing its entries below; nothing registers itself at start-up.
#include "formula/dispatch.h"

#include <algorithm>

#include "formula/convert.h"
#include "formula/eval.h"
#include "formula/functions_database.h"
#include "formula/functions_dates.h"
#include "formula/functions_dynamic_shape.h"
#include "formula/functions_dynamic_sort.h"
#include "formula/functions_financial.h"
#include "formula/functions_lambda.h"
#include "formula/functions_criteria.h"
#include "formula/functions_distributions.h"
#include "formula/functions_logic.h"
#include "formula/functions_lookup.h"
#include "formula/functions_math.h"
#include "formula/functions_reference.h"
#include "formula/functions_workdays.h"
#include "formula/functions_text.h"
#include "formula/functions_stats.h"
#include "types/failure.h"

namespace vantrel {
namespace {

bool is_valid_function_name(std::string_view name) {
    if (name.empty() || name.size() > kMaxFunctionNameLength) return false;
    if (name[0] < 'A' || name[0] > 'Z') return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'; });
}

}  // namespace

FunctionTable::FunctionTable(std::initializer_list<std::span<const FunctionEntry>> families) {
    for (const auto family : families) {
        for (const FunctionEntry& entry : family) {
            if (!is_valid_function_name(entry.name) || entry.handler == nullptr) {
                fail("invalid worksheet function entry '{}'", entry.name);
            }
            if (!handlers_.emplace(entry.name, entry.handler).second) {
                fail("worksheet function '{}' is listed twice", entry.name);
            }
        }
    }
}

FunctionHandler FunctionTable::find(std::string_view name) const {
    if (name.empty() || name.size() > kMaxFunctionNameLength) return nullptr;
    const auto it = handlers_.find(name);
    return it == handlers_.end() ? nullptr : it->second;
}

const FunctionTable& worksheet_functions() {
    // A family file (functions_math.cc, say) defines beside its handlers
    //     std::span<const FunctionEntry> math_functions() {
    //         static constexpr FunctionEntry entries[] = {{"ABS", abs_function}, {"PI", pi_function}};
    //         return entries;
    //     }
    // declares it in its header and is listed here, as in table({math_functions(), logic_functions()}).
    // The table is built once, at first use.
    static const FunctionTable table({
        math_functions(),
        logic_functions(),
        lookup_functions(),
        reference_functions(),
        date_functions(),
        workday_functions(),
        text_functions(),
        text_search_functions(),
        text_convert_functions(),
        lambda_functions(),
        dynamic_sort_functions(),
        dynamic_shape_functions(),
        criteria_functions(),
        stats_functions(),
        distribution_functions(),
        database_functions(),
        financial_functions(),
    });
    return table;
}

Value call_worksheet_function(std::string_view name, std::span<const FormulaExpr> args, const CellMap& cells) {
    const FunctionHandler handler = worksheet_functions().find(name);
    if (handler == nullptr) return Value(ErrorKind::Name);
    // Whatever a family computes, no NaN or infinity leaves a call: such a result is #NUM!.
    try {
        return finite_result(handler(FunctionCall{name, args, cells}));
    } catch (const ErrorValueAnswer& answer) {
        return Value(answer.kind);
    }
}

std::uint64_t checked_cell_count(const CellRect& rect) {
    // Both factors are at most 2^32; the product of parsed ranges fits 64 bits (columns start at 1), and
    // saturates for hand-built ones.
    const std::uint64_t rows = std::uint64_t{rect.last_row} - rect.first_row + 1;
    const std::uint64_t cols = std::uint64_t{rect.last_col} - rect.first_col + 1;
    const std::uint64_t count = rows > UINT64_MAX / cols ? UINT64_MAX : rows * cols;
    if (count > kMaxExpandedCells) fail("Range too large ({} cells); maximum is 1,000,000", count);
    return count;
}

CellRect range_rect(const ExprRange& range) {
    return CellRect{std::min(range.first.row, range.second.row), std::min(range.first.col, range.second.col),
                    std::max(range.first.row, range.second.row), std::max(range.first.col, range.second.col)};
}

CellRect expandable_rect(const ExprRange& range) {
    const CellRect rect = range_rect(range);
    checked_cell_count(rect);
    return rect;
}

std::optional<ArgReference> reference_arg(const FormulaExpr& expr, const CellMap& cells) {
    if (const auto* range = expr.as<ExprRange>()) return range_rect(*range);
    if (const auto* cell = expr.as<ExprCellRef>()) return CellRect{cell->cell.row, cell->cell.col, cell->cell.row, cell->cell.col};
    if (const auto* call = expr.as<ExprCall>()) return reference_call_result(*call, cells);
    return std::nullopt;
}

Value single_value_of(const ArgReference& reference, const CellMap& cells) {
    if (const auto* error = std::get_if<ErrorKind>(&reference)) return Value(*error);
    const CellRect& rect = std::get<CellRect>(reference);
    const bool one_row = rect.first_row == rect.last_row;
    const bool one_col = rect.first_col == rect.last_col;
    if (one_row && one_col) return formula_cell_value(cells, rect.first_row, rect.first_col);
    // Implicit intersection: the cell of a one-column range in the formula's own row, of a one-row range
    // in its own column.
    if (const std::optional<CellPos> own = formula_own_cell()) {
        if (one_col && own->row >= rect.first_row && own->row <= rect.last_row) {
            return formula_cell_value(cells, own->row, rect.first_col);
        }
        if (one_row && own->col >= rect.first_col && own->col <= rect.last_col) {
            return formula_cell_value(cells, rect.first_row, own->col);
        }
    }
    return Value(ErrorKind::Value);
}

std::vector<Value> rect_values(const CellRect& rect, const CellMap& cells) {
    std::vector<Value> values;
    values.reserve(static_cast<std::size_t>(checked_cell_count(rect)));
    for (std::uint64_t r = rect.first_row; r <= rect.last_row; ++r) {
        for (std::uint64_t c = rect.first_col; c <= rect.last_col; ++c) {
            values.push_back(formula_cell_value(cells, static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c)));
        }
    }
    return values;
}

std::vector<Value> expand_arg_values(const FormulaExpr& expr, const CellMap& cells) {
    return reference_values(reference_arg(expr, cells), expr, cells);
}

std::vector<Value> reference_values(const std::optional<ArgReference>& reference, const FormulaExpr& expr,
                                    const CellMap& cells) {
    std::vector<Value> one;
    if (!reference) {
        Value value = eval_formula_expr(expr, cells);
        // An array value (SEQUENCE, FILTER, ...) is a list of values as a range is, one level deep.
        if (value.is(ValueTag::Array)) return std::move(*std::get<Box<Array>>(value));
        one.push_back(std::move(value));
        return one;
    }
    if (const auto* error = std::get_if<ErrorKind>(&*reference)) {
        one.push_back(Value(*error));
        return one;
    }
    return rect_values(std::get<CellRect>(*reference), cells);
}

Value array_result(std::vector<Value> values) {
    if (values.empty()) return Value();
    if (values.size() == 1) return std::move(values.front());
    return Value(Array(std::move(values)));
}

}  // namespace vantrel
