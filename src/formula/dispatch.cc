// The worksheet-function name table and the argument routines of the handler convention.
// A family joins the table by listing its entries below; nothing registers itself at start-up.
#include "formula/dispatch.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <new>
#include <utility>

#include "formula/array_args.h"
#include "formula/array_extents.h"
#include "formula/column_cells.h"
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
#include "formula/scopes.h"
#include "records/cell_lookups.h"
#include "formula/functions_text.h"
#include "formula/functions_stats.h"
#include "formula/param_kinds.h"
#include "types/failure.h"

namespace vantrel {
namespace {

// Ranges at least this long are read down the columns a recalculation pass lists.
constexpr std::uint32_t kListedColumnRows = 64;
// Ranges of at least this many cells may be read by walking the whole map.
constexpr std::size_t kWalkedRangeCells = 4096;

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

namespace {

// The last answer apply_to_elements gave, keyed by the arguments it was for. The function around such a
// call evaluated it once already before it met the array, and would evaluate it again when applied to
// each element; taking this answer instead keeps nested calls linear in their depth instead of doubling
// at every level. Cleared at every call's start, so it never outlives the evaluation that made it (a
// LAMBDA evaluates the same nodes under other bindings).
// Held on the heap while it may be taken: a thread_local with a destructor would have the C library
// allocate when a thread first meets it, aborting the process when that fails.
[[gnu::tls_model("initial-exec")]] thread_local const FormulaExpr* retried_args = nullptr;
[[gnu::tls_model("initial-exec")]] thread_local Value* retried_value = nullptr;
// The innermost FunctionsBeyondTable of the thread.
[[gnu::tls_model("initial-exec")]] thread_local const FunctionsBeyondTable* beyond_table = nullptr;

}  // namespace

void release_retried_answer() noexcept {
    delete retried_value;
    retried_value = nullptr;
    retried_args = nullptr;
}

namespace {

// The function applied to each element of the arrays given where it takes one value, the arrays paired
// as an operator pairs them: an array of its answers. Every other argument is evaluated once (a
// parameter taking a whole range is passed as written). Nothing when no argument is an array.
[[gnu::noinline]] std::optional<Value> apply_to_elements(FunctionHandler handler, std::string_view name,
                                       std::span<const FormulaExpr> args, const CellMap& cells) {
    std::vector<Value> values(args.size());
    std::vector<bool> whole(args.size(), false);
    ArrayExtent extent{0, 0};
    for (std::size_t i = 0; i < args.size(); ++i) {
        whole[i] = takes_whole_range(name, i);
        if (whole[i]) continue;
        const auto* inner = args[i].as<ExprCall>();
        if (inner != nullptr && !inner->args.empty() && retried_args == inner->args.data()) {
            values[i] = std::move(*retried_value);
            release_retried_answer();
        } else {
            values[i] = eval_formula_expr(args[i], cells);
        }
        if (values[i].is(ValueTag::Array)) extent = paired_extent(extent, array_extent(values[i]));
    }
    if (extent.rows == 0) return std::nullopt;
    check_array_cells(saturating_product(extent.rows, extent.cols));
    std::vector<Value> results;
    results.reserve(extent.rows * extent.cols);
    std::vector<FormulaExpr> element_args;
    for (std::size_t r = 0; r < extent.rows; ++r) {
        for (std::size_t c = 0; c < extent.cols; ++c) {
            element_args.clear();
            for (std::size_t i = 0; i < args.size(); ++i) {
                if (whole[i]) {
                    element_args.emplace_back(ExprAlias{&args[i]});
                } else {
                    element_args.emplace_back(ExprValue{paired_element(values[i], r, c)});
                }
            }
            Value result;
            try {
                result = finite_result(handler(FunctionCall{name, element_args, cells}));
            } catch (const ErrorValueAnswer& answer) {
                result = Value(answer.kind);
            } catch (const ArrayWhereScalar& failure) {
                throw Failure(failure.message);  // an element that is an array itself: no deeper application
            }
            // An answer that is itself an array shows its first element, as a cell of the result would.
            if (result.is(ValueTag::Array)) result = result.array().empty() ? Value(ErrorKind::Calc) : Value(result.array().front());
            results.push_back(std::move(result));
        }
    }
    return Value(Array(std::move(results), static_cast<std::uint32_t>(extent.cols)));
}

// Out of line, so that the frame of call_worksheet_function, on the recursion path of nested calls, stays small.
[[gnu::noinline]] Value elements_or_failure(FunctionHandler handler, std::string_view name, std::span<const FormulaExpr> args,
                                            const CellMap& cells, const ArrayWhereScalar& failure) {
    if (std::optional<Value> applied = apply_to_elements(handler, name, args, cells)) {
        if (!args.empty()) {
            auto kept = std::make_unique<Value>(*applied);
            release_retried_answer();
            retried_value = kept.release();
            retried_args = args.data();
        }
        return std::move(*applied);
    }
    // Not this call's own arguments: the failure stands, and no call around this one takes it as its own.
    throw Failure(failure.message);
}

// What a ":" gives for a corner that is no reference: a name that none defines (A1:XFE1, the corner
// being past the last column) is #NAME? there as it is alone, and a LET name its error value.
ErrorKind corner_error(const FormulaExpr& corner) {
    const auto* call = corner.as<ExprCall>();
    if (call == nullptr || !call->args.empty()) return ErrorKind::Value;
    if (const std::optional<Value> bound = lookup_lambda_binding(call->name)) {
        return bound->is(ValueTag::Error) ? bound->error() : ErrorKind::Value;
    }
    return call->bare || worksheet_functions().find(call->name) == nullptr ? ErrorKind::Name : ErrorKind::Value;
}

[[gnu::noinline]] Value spanned_value(std::span<const FormulaExpr> args, const CellMap& cells) {
    return reference_value(spanned_reference(args, cells), cells);
}

Value call_handler(FunctionHandler handler, std::string_view name, std::span<const FormulaExpr> args,
                   const CellMap& cells) {
    if (retried_args != nullptr) [[unlikely]] release_retried_answer();
    // Whatever a family computes, no NaN or infinity leaves a call: such a result is #NUM!.
    try {
        return finite_result(handler(FunctionCall{name, args, cells}));
    } catch (const ErrorValueAnswer& answer) {
        return Value(answer.kind);
    } catch (const ArrayWhereScalar& failure) {
        return elements_or_failure(handler, name, args, cells, failure);
    }
}

}  // namespace

Value call_worksheet_function(std::string_view name, std::span<const FormulaExpr> args, const CellMap& cells) {
    const FunctionHandler handler = worksheet_functions().find(name);
    if (handler == nullptr) {
        if (name == kRangeCallName && args.size() == 2) return spanned_value(args, cells);
        if (name == kValueCallName && args.size() == 1) return eval_formula_expr(args[0], cells);
        if (beyond_table != nullptr) {
            if (std::optional<Value> answer = beyond_table->answer_(beyond_table->context_, name, args, cells)) {
                return finite_result(std::move(*answer));
            }
        }
        return Value(ErrorKind::Name);
    }
    return call_handler(handler, name, args, cells);
}

FunctionsBeyondTable::FunctionsBeyondTable(Answer answer, void* context)
    : answer_(answer), context_(context), outer_(std::exchange(beyond_table, this)) {}

FunctionsBeyondTable::~FunctionsBeyondTable() { beyond_table = outer_; }

Value call_worksheet_function(const ExprCall& call, const CellMap& cells) {
    if (call.function == nullptr) return call_worksheet_function(call.name, call.args, cells);
    return call_handler(call.function, call.name, call.args, cells);
}

namespace {

[[gnu::tls_model("initial-exec")]] thread_local std::uint64_t reference_cap = kMaxExpandedCells;
[[gnu::tls_model("initial-exec")]] thread_local std::string_view reference_cap_shown = "1,000,000";

}  // namespace

std::uint64_t checked_cell_count(const CellRect& rect) {
    // Both factors are at most 2^32; the product of parsed ranges fits 64 bits (columns start at 1), and
    // saturates for hand-built ones.
    const std::uint64_t rows = std::uint64_t{rect.last_row} - rect.first_row + 1;
    const std::uint64_t cols = std::uint64_t{rect.last_col} - rect.first_col + 1;
    const std::uint64_t count = rows > UINT64_MAX / cols ? UINT64_MAX : rows * cols;
    if (count > reference_cap) fail("Range too large ({} cells); maximum is {}", count, reference_cap_shown);
    return count;
}

ReferenceCellCap::ReferenceCellCap(std::uint64_t cells, std::string_view shown)
    : outer_cells_(std::exchange(reference_cap, cells)), outer_shown_(std::exchange(reference_cap_shown, shown)) {}

ReferenceCellCap::~ReferenceCellCap() {
    reference_cap = outer_cells_;
    reference_cap_shown = outer_shown_;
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
    if (const auto* call = expr.as<ExprCall>()) {
        if (call->args.empty()) {
            if (const std::optional<Value> bound = lookup_lambda_binding(call->name)) {
                if (const std::optional<CellRect> rect = bound_reference(*bound)) return *rect;
            }
            return std::nullopt;
        }
        if (call->name == kRangeCallName && call->args.size() == 2) return spanned_reference(call->args, cells);
        return reference_call_result(*call, cells);
    }
    if (const auto* alias = expr.as<ExprAlias>()) return reference_arg(*alias->target, cells);
    // #REF! where a reference stood before an edit removed it: wherever a reference is read, the error.
    if (const auto* literal = expr.as<ExprValue>(); literal != nullptr && literal->value.is(ValueTag::Error) &&
                                                    literal->value.error() == ErrorKind::Ref) {
        return ErrorKind::Ref;
    }
    return std::nullopt;
}

bool may_give_reference(const ExprCall& call) {
    static constexpr std::string_view names[] = {"CHOOSE", "IF", "INDEX", "INDIRECT", "OFFSET", "XLOOKUP", kRangeCallName};
    return call.args.empty() || std::find(std::begin(names), std::end(names), call.name) != std::end(names);
}

ArgReference spanned_reference(std::span<const FormulaExpr> args, const CellMap& cells) {
    const std::optional<ArgReference> first = reference_arg(args[0], cells);
    if (!first) return corner_error(args[0]);
    const std::optional<ArgReference> second = reference_arg(args[1], cells);
    if (!second) return corner_error(args[1]);
    if (const auto* error = std::get_if<ErrorKind>(&*first)) return *error;
    if (const auto* error = std::get_if<ErrorKind>(&*second)) return *error;
    const CellRect& a = std::get<CellRect>(*first);
    const CellRect& b = std::get<CellRect>(*second);
    return CellRect{std::min(a.first_row, b.first_row), std::min(a.first_col, b.first_col),
                    std::max(a.last_row, b.last_row), std::max(a.last_col, b.last_col)};
}

Value reference_value(const ArgReference& reference, const CellMap& cells) {
    if (!formula_array_context()) return single_value_of(reference, cells);
    if (const auto* error = std::get_if<ErrorKind>(&reference)) return Value(*error);
    const CellRect& rect = std::get<CellRect>(reference);
    if (rect.first_row == rect.last_row && rect.first_col == rect.last_col) {
        return formula_cell_value(cells, rect.first_row, rect.first_col);
    }
    return Value(Array(rect_values(rect, cells), rect.last_col - rect.first_col + 1));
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
    const auto count = static_cast<std::size_t>(checked_cell_count(rect));
    if (const auto held = scoped_extent_answer(cells, rect)) {
        values.reserve(count);
        for (std::uint32_t r = rect.first_row; r <= rect.last_row; ++r) {
            for (std::uint32_t c = rect.first_col; c <= rect.last_col; ++c) {
                values.push_back(held->answer->at(r - held->anchor.row, c - held->anchor.col));
            }
        }
        return values;
    }
    // In a recalculation pass a long range is read down its listed columns rather than cell by cell.
    if (rect.last_row - rect.first_row >= kListedColumnRows) {
        const std::size_t width = std::size_t{rect.last_col} - rect.first_col + 1;
        std::vector<std::optional<std::span<const ColumnCell>>> columns;
        for (std::uint64_t c = rect.first_col; c <= rect.last_col; ++c) {
            columns.push_back(scoped_column_cells(cells, static_cast<std::uint32_t>(c), rect.first_row, rect.last_row));
            if (!columns.back()) break;
        }
        if (columns.size() == width && columns.back()) {
            values.resize(count);
            for (std::size_t k = 0; k < width; ++k) {
                for (const ColumnCell& cell : *columns[k]) values[(cell.row - rect.first_row) * width + k] = *cell.value;
            }
            return values;
        }
    }
    // Numbers, what most references read, are copied without the variant's general copy.
    const auto copy = [](const Value& value) {
        if (value.is(ValueTag::Integer)) return Value(value.integer());
        if (value.is(ValueTag::Float)) return Value(value.number());
        return value;
    };
    // A range covering a good share of the sheet is read in one walk of the map, in the map's order:
    // looked up position by position, its cells would be reads scattered over the whole table.
    if (count >= kWalkedRangeCells && count >= cells.size() / 2) {
        const std::uint64_t rows = std::uint64_t{rect.last_row} - rect.first_row + 1;
        const std::uint64_t width = std::uint64_t{rect.last_col} - rect.first_col + 1;
        values.resize(count);
        for (const auto& [pos, cell] : cells) {
            fetch_ahead_of_walk(&pos);
            // A cell before the range's corner wraps round to past its end.
            const std::uint64_t r = pos.row - std::uint64_t{rect.first_row};
            const std::uint64_t c = pos.col - std::uint64_t{rect.first_col};
            // The element holds the Empty it was made with, which has nothing to destroy: it is made
            // anew in place, without the variant's general assignment.
            if (r < rows && c < width) ::new (&values[r * width + c]) Value(copy(cell.value));
        }
        return values;
    }
    values.reserve(count);
    for_each_cell_lookup(cells, rect, [&](CellPos, CellMap::const_iterator found) {
        if (found == cells.end()) {
            values.emplace_back();
        } else {
            values.push_back(copy(found->second.value));
        }
    });
    return values;
}

std::vector<Value> expand_arg_values(const FormulaExpr& expr, const CellMap& cells) {
    // An argument read as a list of values is an array argument: ranges and arrays in it are taken whole.
    const ArrayContextScope context(true);
    return reference_values(reference_arg(expr, cells), expr, cells);
}

std::vector<Value> reference_values(const std::optional<ArgReference>& reference, const FormulaExpr& expr,
                                    const CellMap& cells) {
    std::vector<Value> one;
    if (!reference) {
        const ArrayContextScope context(true);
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

Value array_result(std::vector<Value> values, std::uint32_t cols) {
    if (values.empty()) return Value();
    if (values.size() == 1) return std::move(values.front());
    return Value(Array(std::move(values), cols));
}

}  // namespace vantrel
