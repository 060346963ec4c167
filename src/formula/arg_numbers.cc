// Argument lists of the statistical families, read from the cell map in place.
// The cap is checked before any cell of a range is read; arguments are taken strictly left to right.
#include "formula/arg_numbers.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <variant>

#include "formula/args.h"
#include "formula/array_extents.h"
#include "formula/convert.h"
#include "formula/eval.h"
#include "records/cell_lookups.h"
#include "types/failure.h"

namespace vantrel {
namespace {

const Value kEmpty;

}  // namespace

ArgCells::ArgCells(const FormulaExpr& expr, const CellMap& cells) : cells_(cells) {
    // A single cell is read as its value, as before any range machinery: the same value, without a column
    // listing or memo for one cell.
    const std::optional<ArgReference> reference =
        expr.as<ExprCellRef>() == nullptr ? reference_arg(expr, cells) : std::nullopt;
    if (!reference || std::holds_alternative<ErrorKind>(*reference)) {
        if (reference) reference_error_ = std::get<ErrorKind>(*reference);
        scalar_ = reference ? Value(std::get<ErrorKind>(*reference)) : eval_formula_expr(expr, cells);
        if (scalar_.is(ValueTag::Array)) size_ = scalar_.array().size();
        return;
    }
    rect_ = std::get<CellRect>(*reference);
    checked_cell_count(rect_);
    is_range_ = true;
    width_ = std::uint64_t{rect_.last_col} - rect_.first_col + 1;
    size_ = (std::uint64_t{rect_.last_row} - rect_.first_row + 1) * width_;
    if (width_ == 1) column_ = scoped_column_cells(cells, rect_.first_col, rect_.first_row, rect_.last_row);
}

CellPos ArgCells::pos_at(std::uint64_t i) const {
    if (width_ == 1) return CellPos{static_cast<std::uint32_t>(rect_.first_row + i), rect_.first_col};
    return CellPos{static_cast<std::uint32_t>(rect_.first_row + i / width_),
                   static_cast<std::uint32_t>(rect_.first_col + i % width_)};
}

const Value& ArgCells::stored(const CellPos& pos) const {
    const auto it = cells_.find(pos);
    return it == cells_.end() ? kEmpty : it->second.value;
}

const Value& ArgCells::at(std::uint64_t i) const {
    if (!is_range_) return scalar_.is(ValueTag::Array) ? scalar_.array()[i] : scalar_;
    return stored(pos_at(i));
}

void ArgCells::look_up(std::uint64_t begin, std::size_t count, const char* wanted, const Value** out) const {
    const std::uint64_t end = std::min<std::uint64_t>(size_, begin + count);
    if (!is_range_ || !column_) {
        for (std::uint64_t i = begin; i < end; ++i) {
            if (wanted[i - begin] != 0) out[i - begin] = &at(i);
        }
        return;
    }
    for (std::uint64_t i = begin; i < end; ++i) {
        if (wanted[i - begin] != 0) out[i - begin] = &kEmpty;
    }
    const std::uint64_t first_row = rect_.first_row + begin;
    const std::uint64_t end_row = rect_.first_row + end;
    // Rows are distinct, so the first cell at first_row or after is at most begin places into the range's
    // cells; in a column stored without gaps it is exactly there.
    const auto limit = column_->begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(begin, column_->size()));
    auto it = limit != column_->end() && limit->row == first_row
                  ? limit
                  : std::lower_bound(column_->begin(), limit, first_row,
                                     [](const ColumnCell& c, std::uint64_t row) { return c.row < row; });
    for (; it != column_->end() && it->row < end_row; ++it) {
        const std::uint64_t k = it->row - first_row;
        if (wanted[k] != 0) out[k] = it->value;
    }
}

std::span<std::int8_t> ArgCells::memo(std::string_view key) const {
    if (!column_) return {};
    return scoped_column_memo(cells_, rect_.first_col, rect_.first_row, rect_.last_row, key);
}

void ArgCells::for_each(absl::FunctionRef<void(const Value&)> visit) const {
    if (!is_range_ || !column_) {
        for (std::uint64_t i = 0; i < size_; ++i) visit(at(i));
        return;
    }
    std::uint64_t row = rect_.first_row;
    for (const ColumnCell& c : *column_) {
        for (; row < c.row; ++row) visit(kEmpty);
        visit(*c.value);
        ++row;
    }
    for (; row <= rect_.last_row; ++row) visit(kEmpty);
}

[[gnu::noinline]] void for_each_arg_value(const FunctionCall& call, std::size_t from,
                                          absl::FunctionRef<void(const Value&)> visit) {
    for (std::size_t i = from; i < call.args.size(); ++i) {
        const ArgCells values(call.args[i], call.cells);
        values.for_each(visit);
    }
}

namespace {

[[noreturn]] void answer(ErrorKind kind) { throw ErrorValueAnswer{kind}; }

// The stored values of a rectangle's cells in row-major order, cells without one skipped. A rectangle
// larger than the sheet's stored cells is served from the stored cells, sorted into that order, so that no
// step is spent per empty position; a column that the recalculation pass lists is walked along the list. A
// template, so that the visit of each cell is inlined on this, the hottest path of SUM and the statistics.
template <typename Visit>
void visit_stored_cells(const CellRect& rect, const CellMap& cells, Visit&& visit) {
    const std::uint64_t rows = std::uint64_t{rect.last_row} - rect.first_row + 1;
    const std::uint64_t cols = std::uint64_t{rect.last_col} - rect.first_col + 1;
    if (const auto held = scoped_extent_answer(cells, rect)) {
        for (std::uint32_t r = rect.first_row; r <= rect.last_row; ++r) {
            for (std::uint32_t c = rect.first_col; c <= rect.last_col; ++c) {
                const Value& value = held->answer->at(r - held->anchor.row, c - held->anchor.col);
                if (!value.is_empty()) visit(value);
            }
        }
        return;
    }
    if (rows > cells.size() / cols) {
        std::vector<std::pair<CellPos, const Value*>> inside;
        for (const auto& [pos, cell] : cells) {
            if (pos.row < rect.first_row || pos.row > rect.last_row || pos.col < rect.first_col ||
                pos.col > rect.last_col) {
                continue;
            }
            inside.emplace_back(pos, &cell.value);
        }
        std::sort(inside.begin(), inside.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& entry : inside) visit(*entry.second);
        return;
    }
    if (cols == 1) {
        if (const auto column = scoped_column_cells(cells, rect.first_col, rect.first_row, rect.last_row)) {
            for (const ColumnCell& c : *column) visit(*c.value);
            return;
        }
    }
    for_each_cell_lookup(cells, rect, [&](CellPos, CellMap::const_iterator found) {
        if (found != cells.end()) visit(found->second.value);
    });
}

}  // namespace

[[gnu::noinline]] void for_each_argument_number(const FunctionCall& call, std::size_t from, std::size_t to,
                                                NumberRules rules, absl::FunctionRef<void(double)> add) {
    // A cell can hold a NaN (set from Python); no spreadsheet number is one, so it counts as #NUM!.
    const auto take = [&](double x) {
        if (!std::isnan(x)) {
            add(x);
        } else if (!rules.skip_errors) {
            answer(ErrorKind::Num);
        }
    };
    // A value of a reference or an array: numbers count, and with the A forms Booleans and texts too. A
    // switch on the kind, not an optional number, keeps this per-cell step free of stores and reloads.
    const auto listed = [&](const Value& value) {
        switch (value.tag()) {
            case ValueTag::Integer: take(static_cast<double>(value.integer())); return;
            case ValueTag::Float: take(value.number()); return;
            case ValueTag::Date: take(static_cast<double>(value.date())); return;
            case ValueTag::Error:
                if (!rules.skip_errors) answer(rules.errors_as_value ? ErrorKind::Value : value.error());
                return;
            case ValueTag::Boolean:
                if (rules.a_form) take(value.boolean() ? 1.0 : 0.0);
                return;
            case ValueTag::Str:
                if (rules.a_form) take(0.0);
                return;
            default: return;
        }
    };
    for (std::size_t i = from; i < to; ++i) {
        const FormulaExpr& arg = call.args[i];
        const std::optional<ArgReference> reference = reference_arg(arg, call.cells);
        if (reference) {
            if (const auto* kind = std::get_if<ErrorKind>(&*reference)) {
                if (!rules.skip_errors) answer(*kind);
                continue;
            }
            const CellRect& rect = std::get<CellRect>(*reference);
            if (rules.capped) checked_cell_count(rect);
            visit_stored_cells(rect, call.cells, listed);
            continue;
        }
        const Value value = eval_formula_expr(arg, call.cells);
        if (value.is(ValueTag::Array)) {
            for (const Value& element : value.array()) listed(element);
        } else if (value.is(ValueTag::Error)) {
            if (!rules.skip_errors) answer(value.error());
        } else if (value.is(ValueTag::Record)) {
            continue;
        } else if (const auto number = number_if_convertible(value)) {
            take(*number);
        } else if (value.is(ValueTag::Str)) {
            // A typed text reads as VALUE reads it: " 12 ", "50%" and "1/2/2020" are numbers.
            if (const std::optional<double> number = read_number_text(value.text())) {
                take(*number);
            } else if (!rules.skip_typed_text) {
                answer(ErrorKind::Value);
            }
        }
    }
}

std::vector<double> argument_numbers_or_answer(const FunctionCall& call, std::size_t from, std::size_t to,
                                               NumberRules rules) {
    std::vector<double> numbers;
    for_each_argument_number(call, from, to, rules, [&](double x) { numbers.push_back(x); });
    return numbers;
}

[[gnu::noinline]] double number_or_answer(const FunctionCall& call, std::size_t i) {
    const Value value = scalar_arg(call, i);
    if (value.is(ValueTag::Error)) answer(value.error());
    return formula_value_to_number(value);  // a text as Excel reads it: "1/1/2000" is 36526
}

[[gnu::noinline]] double non_boolean_number_or_answer(const FunctionCall& call, std::size_t i) {
    const Value value = scalar_arg(call, i);
    if (value.is(ValueTag::Error)) answer(value.error());
    if (value.is(ValueTag::Boolean)) answer(ErrorKind::Value);
    return formula_value_to_number(value);
}

[[gnu::noinline]] bool flag_or_answer(const FunctionCall& call, std::size_t i) {
    const std::variant<bool, ErrorKind> condition = formula_condition(scalar_arg(call, i));
    if (const auto* kind = std::get_if<ErrorKind>(&condition)) answer(*kind);
    return std::get<bool>(condition);
}

[[gnu::noinline]] std::pair<std::vector<double>, std::vector<double>> paired_numeric_args(std::string_view name,
                                                                                        const FunctionCall& call) {
    if (call.args.size() != 2) fail("{} requires 2 arguments", name);
    const ArrayContextScope context(true);  // both lists are array parameters
    const ArgCells first(call.args[0], call.cells);
    const ArgCells second(call.args[1], call.cells);
    if (first.size() != second.size()) answer(ErrorKind::NA);
    std::pair<std::vector<double>, std::vector<double>> lists;
    // Of the positions left, the first list's errors win over the second's, wherever they stand; within a
    // list the first error value wins, save that #NULL! gives way to any other (Excel's COVARIANCE.P over
    // #NULL!, #NUM!, #REF! beside numbers is #NUM!).
    std::optional<ErrorKind> first_error;
    std::optional<ErrorKind> second_error;
    const auto keep = [](std::optional<ErrorKind>& kept, ErrorKind kind) {
        if (!kept || *kept == ErrorKind::Null) kept = kind;
    };
    for (std::uint64_t i = 0; i < first.size(); ++i) {
        const Value& x = first.at(i);
        const Value& y = second.at(i);
        const auto a = stored_number(x);
        const auto b = stored_number(y);
        if (a && b) {
            lists.first.push_back(*a);
            lists.second.push_back(*b);
            continue;
        }
        // A text, a Boolean or a blank leaves its position out; an error value is the answer whatever
        // stands beside it.
        if (x.is(ValueTag::Error)) keep(first_error, x.error());
        if (y.is(ValueTag::Error)) keep(second_error, y.error());
    }
    if (first_error) answer(*first_error);
    if (second_error) answer(*second_error);
    return lists;
}

Value number_result_or_num(double x) {
    if (std::isnan(x)) return Value(ErrorKind::Num);
    return number_result(x);
}

Value float_result_or_num(double x) {
    if (std::isnan(x)) return Value(ErrorKind::Num);
    return Value(x);
}

}  // namespace vantrel
