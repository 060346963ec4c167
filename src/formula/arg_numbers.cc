// Argument lists of the statistical families, read from the cell map in place.
// The cap is checked before any cell of a range is read; arguments are taken strictly left to right.
#include "formula/arg_numbers.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <variant>

#include "formula/convert.h"
#include "formula/eval.h"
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

std::vector<double> argument_numbers(const FunctionCall& call, std::size_t from) {
    std::vector<double> numbers;
    for_each_arg_value(call, from, [&](const Value& value) {
        if (const auto number = stored_number(value)) numbers.push_back(*number);
    });
    return numbers;
}

std::pair<std::vector<double>, std::vector<double>> paired_numeric_args(std::string_view name, const FunctionCall& call) {
    if (call.args.size() != 2) fail("{} requires 2 arguments", name);
    const FunctionCall first{call.name, call.args.first(1), call.cells};
    const FunctionCall second{call.name, call.args.subspan(1), call.cells};
    std::pair<std::vector<double>, std::vector<double>> lists{argument_numbers(first), argument_numbers(second)};
    if (lists.first.empty() || lists.first.size() != lists.second.size()) {
        fail("{}: arrays must have equal length", name);
    }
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
