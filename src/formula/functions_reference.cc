// The reference worksheet functions: addresses built from numbers, coordinates read from references as
// written, and ranges reached by offset or by address text. No position here may wrap.
#include "formula/functions_reference.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "formula/array_args.h"
#include "formula/convert.h"
#include "formula/eval.h"
#include "formula/args.h"
#include "formula/functions_lambda.h"
#include "formula/functions_lookup.h"
#include "formula/rewrite.h"
#include "records/cell_rect.h"
#include "types/a1.h"
#include "types/failure.h"

namespace vantrel {
namespace {

constexpr std::int64_t kMaxCoordinate = std::numeric_limits<std::uint32_t>::max();

[[noreturn, gnu::noinline, gnu::cold]] void fail_message(const char* message) { fail(std::string(message)); }

[[gnu::noinline]] double eval_number(const FormulaExpr& expr, const CellMap& cells) {
    return formula_value_to_number(eval_formula_expr(expr, cells));
}

// The first corner of a reference as written (a range is not put in order), or null for any other
// expression.
const RefCorner* written_corner(const FormulaExpr& expr) {
    if (const auto* cell = expr.as<ExprCellRef>()) return &cell->cell;
    if (const auto* range = expr.as<ExprRange>()) return &range->first;
    return nullptr;
}

// The grid of the files this system reads and writes; ADDRESS names no cell beyond it.
constexpr double kGridRows = 1'048'576;
constexpr double kGridColumns = 16'384;

// absolute: 1 both parts absolute, 2 the row only, 3 the column only, 4 neither. In R1C1 text a relative
// part is written in brackets, as an offset (ADDRESS(2, 3, 4, FALSE) is R[2]C[3]).
[[gnu::noinline]] std::string address_text(std::uint32_t row, std::uint32_t col, std::int32_t absolute, bool a1) {
    const bool row_abs = absolute == 1 || absolute == 2;
    const bool col_abs = absolute == 1 || absolute == 3;
    if (!a1) {
        return (row_abs ? fmt::format("R{}", row) : fmt::format("R[{}]", row)) +
               (col_abs ? fmt::format("C{}", col) : fmt::format("C[{}]", col));
    }
    std::string text;
    if (col_abs) text += '$';
    append_a1_column_letters(text, col);
    if (row_abs) text += '$';
    text += std::to_string(row);
    return text;
}

// A row, column or absolute code outside its range is #VALUE!. A sheet name is put before the address,
// quoted where a formula would have to quote it.
Value address_function(const FunctionCall& call) {
    if (call.args.size() < 2 || call.args.size() > 5) fail_message("ADDRESS requires 2 to 5 arguments");
    const double row = std::trunc(eval_number(call.args[0], call.cells));
    const double col = std::trunc(eval_number(call.args[1], call.cells));
    const double absolute = call.args.size() >= 3 ? std::trunc(eval_number(call.args[2], call.cells)) : 1;
    bool a1 = true;
    if (call.args.size() >= 4) {
        const Value flag = scalar_arg(call, 3);
        if (flag.is(ValueTag::Error)) return flag;
        a1 = formula_value_truthy(flag);
    }
    std::string sheet;
    if (call.args.size() == 5) {
        const Value name = scalar_arg(call, 4);
        if (name.is(ValueTag::Error)) return name;
        sheet = formula_scalar_text(name);
    }
    if (!(row >= 1 && row <= kGridRows && col >= 1 && col <= kGridColumns && absolute >= 1 && absolute <= 4)) {
        return Value(ErrorKind::Value);
    }
    std::string text = address_text(static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(col),
                                    static_cast<std::int32_t>(absolute), a1);
    if (call.args.size() == 5) text = (sheet.empty() ? std::string() : quote_sheet_name(sheet)) + "!" + text;
    return Value(std::move(text));
}

// No argument: the formula's own cell (1 outside a cell's formula). A reference gives its first corner as
// written; any other argument is still evaluated: an error value is the answer, anything else gives 1.
Value reference_coordinate(const FunctionCall& call, bool row) {
    if (call.args.empty()) {
        const std::optional<CellPos> own = formula_own_cell();
        if (!own) return Value(1);
        return Value(std::int64_t{row ? own->row : own->col});
    }
    if (const RefCorner* corner = written_corner(call.args[0]); corner != nullptr && call.args[0].kind() == ExprKind::CellRef) {
        return Value(std::int64_t{row ? corner->row : corner->col});
    }
    // A range gives the numbers of all its rows (a column of them) or columns (a row of them).
    if (const std::optional<ArgReference> built = reference_arg(call.args[0], call.cells)) {
        if (const auto* error = std::get_if<ErrorKind>(&*built)) return Value(*error);
        const CellRect& rect = std::get<CellRect>(*built);
        const std::uint32_t first = row ? rect.first_row : rect.first_col;
        const std::uint32_t last = row ? rect.last_row : rect.last_col;
        check_array_cells(std::uint64_t{last} - first + 1);
        std::vector<Value> numbers;
        numbers.reserve(std::size_t{last} - first + 1);
        for (std::uint64_t k = first; k <= last; ++k) numbers.push_back(Value(static_cast<std::int64_t>(k)));
        const std::uint32_t cols = row ? 1 : last - first + 1;
        return array_result(std::move(numbers), cols);
    }
    const Value value = eval_formula_expr(call.args[0], call.cells);
    if (value.is(ValueTag::Error)) return value;
    return Value(1);
}

Value row_function(const FunctionCall& call) { return reference_coordinate(call, true); }
Value column_function(const FunctionCall& call) { return reference_coordinate(call, false); }

// base + delta as a row (column) of the grid, or nothing when it falls outside 1..last. base is below
// 2^32, so clamping delta just above the largest coordinate first keeps the sum in 64 bits.
std::optional<std::uint32_t> offset_coordinate(std::uint32_t base, std::int64_t delta, std::uint32_t last) {
    const std::int64_t target = std::int64_t{base} + std::min(delta, kMaxCoordinate + 1);
    if (target <= 0 || target > last) return std::nullopt;
    return static_cast<std::uint32_t>(target);
}

// The base moved by rows and columns, its size that of the base unless a height or width is given. A
// size below 1, or a range off the sheet's coordinates, is #REF!.
[[gnu::noinline]] ArgReference offset_reference(const FunctionCall& call) {
    if (call.args.size() < 3) fail_message("OFFSET requires at least 3 arguments");
    const std::optional<ArgReference> base = reference_arg(call.args[0], call.cells);
    if (!base) {
        const Value value = eval_formula_expr(call.args[0], call.cells);
        return value.is(ValueTag::Error) ? value.error() : ErrorKind::Value;  // no reference to move
    }
    if (const auto* error = std::get_if<ErrorKind>(&*base)) return *error;
    const CellRect& from = std::get<CellRect>(*base);
    const auto rows = truncate_to<std::int64_t>(eval_number(call.args[1], call.cells));
    const auto cols = truncate_to<std::int64_t>(eval_number(call.args[2], call.cells));
    std::int64_t height = std::int64_t{from.last_row} - from.first_row + 1;
    std::int64_t width = std::int64_t{from.last_col} - from.first_col + 1;
    if (call.args.size() >= 4) height = truncate_to<std::int64_t>(eval_number(call.args[3], call.cells));
    if (call.args.size() >= 5) width = truncate_to<std::int64_t>(eval_number(call.args[4], call.cells));
    if (height < 1 || width < 1) return ErrorKind::Ref;
    const auto top = offset_coordinate(from.first_row, rows, kMaxRows);
    const auto left = offset_coordinate(from.first_col, cols, kMaxCols);
    if (!top || !left) return ErrorKind::Ref;
    const auto bottom = offset_coordinate(*top, height - 1, kMaxRows);
    const auto right = offset_coordinate(*left, width - 1, kMaxCols);
    if (!bottom || !right) return ErrorKind::Ref;
    return CellRect{*top, *left, *bottom, *right};
}

Value offset_function(const FunctionCall& call) { return reference_value(offset_reference(call), call.cells); }

// Absolute markers mean nothing without a current cell, so every "$" is dropped before the address is
// read. A text that names no cell is #REF!, as is any value but a text; a sheet prefix is beyond what a
// formula here evaluates, so it fails as a sheet-qualified reference does.
[[gnu::noinline]] ArgReference indirect_reference(const FunctionCall& call) {
    if (call.args.empty() || call.args.size() > 2) fail_message("INDIRECT requires 1 or 2 arguments");
    const Value reference = eval_formula_expr(call.args[0], call.cells);
    if (reference.is(ValueTag::Error)) return reference.error();
    if (call.args.size() == 2 && !formula_value_truthy(scalar_arg(call, 1))) {
        fail("INDIRECT: R1C1 reference text is not supported");
    }
    if (!reference.is(ValueTag::Str)) return ErrorKind::Ref;
    if (reference.text().find('!') != std::string::npos) fail("cross-sheet formula evaluation is not supported yet");
    std::string address = reference.text();
    std::erase(address, '$');
    const std::optional<A1Range> range = parse_a1_range(address);
    // A corner past the grid spells a name, not a cell.
    if (!range || std::max(range->row1, range->row2) > kMaxRows || std::max(range->col1, range->col2) > kMaxCols ||
        std::min(range->row1, range->row2) == 0) {
        return ErrorKind::Ref;
    }
    return CellRect{std::min(range->row1, range->row2), std::min(range->col1, range->col2),
                    std::max(range->row1, range->row2), std::max(range->col1, range->col2)};
}

Value indirect_function(const FunctionCall& call) { return reference_value(indirect_reference(call), call.cells); }

// CHOOSE and IF give the reference of the argument they choose (SUM(CHOOSE(2, B1:B2, B3:B4)) sums
// B3:B4); nothing when the choice is an array or the chosen argument is no reference.
[[gnu::noinline]] std::optional<ArgReference> chosen_reference(const FunctionCall& call) {
    std::size_t chosen = 0;
    if (call.name == "CHOOSE") {
        if (call.args.size() < 2) return std::nullopt;
        const Value index = eval_formula_expr(call.args[0], call.cells);
        if (index.is(ValueTag::Array)) return std::nullopt;
        const double k = std::trunc(formula_value_to_number(index));
        if (!(k >= 1 && k < static_cast<double>(call.args.size()))) return ErrorKind::Value;
        chosen = static_cast<std::size_t>(k);
    } else {
        if (call.args.size() < 2 || call.args.size() > 3) return std::nullopt;
        const Value condition = eval_formula_expr(call.args[0], call.cells);
        if (condition.is(ValueTag::Array)) return std::nullopt;
        const std::variant<bool, ErrorKind> flag = formula_condition(condition);
        if (const auto* error = std::get_if<ErrorKind>(&flag)) return *error;
        chosen = std::get<bool>(flag) ? 1 : 2;
        if (chosen >= call.args.size()) return std::nullopt;
    }
    return reference_arg(call.args[chosen], call.cells);
}

}  // namespace

namespace {

// How deep CHOOSE, IF and LET are followed for the reference they give. Each level that gives no reference
// is evaluated again for its value, so the work doubles with every level: deeper ones count as values.
constexpr int kMaxChosenReferenceDepth = 8;
[[gnu::tls_model("initial-exec")]] thread_local int chosen_reference_depth = 0;

struct ChosenReferenceLevel {
    ChosenReferenceLevel() { ++chosen_reference_depth; }
    ~ChosenReferenceLevel() { --chosen_reference_depth; }
    ChosenReferenceLevel(const ChosenReferenceLevel&) = delete;
    ChosenReferenceLevel& operator=(const ChosenReferenceLevel&) = delete;
};

}  // namespace

std::optional<ArgReference> reference_call_result(const ExprCall& call, const CellMap& cells) {
    const FunctionCall as_call{call.name, call.args, cells};
    // The call is evaluated here rather than through the dispatcher, so its error answers stop here too:
    // they are the reference the argument stands for.
    try {
        if (call.name == "OFFSET") return offset_reference(as_call);
        if (call.name == "INDIRECT") return indirect_reference(as_call);
        if (call.name == "INDEX") return index_reference(as_call);
        if (call.name == "XLOOKUP") return xlookup_reference(as_call);
        if (call.name == "CHOOSE" || call.name == "IF" || call.name == "LET") {
            if (chosen_reference_depth >= kMaxChosenReferenceDepth) return std::nullopt;
            const ChosenReferenceLevel level;
            return call.name == "LET" ? let_reference(as_call) : chosen_reference(as_call);
        }
    } catch (const ErrorValueAnswer& answer) {
        return ArgReference(answer.kind);
    } catch (const ArrayWhereScalar&) {
        // INDEX(B1:B4, SEQUENCE(2)): the values of the references, one per element, are the call's value, which
        // the dispatcher gives by applying the function to each element.
        return std::nullopt;
    }
    return std::nullopt;
}

std::span<const FunctionEntry> reference_functions() {
    static constexpr FunctionEntry entries[] = {
        {"ADDRESS", address_function}, {"COLUMN", column_function}, {"INDIRECT", indirect_function},
        {"OFFSET", offset_function},   {"ROW", row_function},
    };
    return entries;
}

}  // namespace vantrel
