// The reference worksheet functions: addresses built from numbers, coordinates read from references as
// written, and ranges reached by offset or by address text. No position here may wrap.
#include "formula/functions_reference.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "formula/convert.h"
#include "formula/eval.h"
#include "formula/functions_lookup.h"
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

[[gnu::noinline]] std::string address_text(std::uint32_t row, std::uint32_t col, std::int32_t absolute) {
    std::string text;
    if (absolute == 1 || absolute == 3) text += '$';
    append_a1_column_letters(text, col);
    if (absolute == 1 || absolute == 2) text += '$';
    text += std::to_string(row);
    return text;
}

// Nothing is checked against the grid: row 0 and column 0 are written as they come ($A$0, $$5).
Value address_function(const FunctionCall& call) {
    if (call.args.size() < 2) fail_message("ADDRESS requires at least 2 arguments");
    const auto row = truncate_to<std::uint32_t>(eval_number(call.args[0], call.cells));
    const auto col = truncate_to<std::uint32_t>(eval_number(call.args[1], call.cells));
    const auto absolute = call.args.size() >= 3 ? truncate_to<std::int32_t>(eval_number(call.args[2], call.cells)) : 1;
    return Value(address_text(row, col, absolute));
}

// No argument: the formula's own cell (1 outside a cell's formula). A reference gives its first corner as
// written; any other argument is still evaluated for its failures and gives 1.
Value reference_coordinate(const FunctionCall& call, bool row) {
    if (call.args.empty()) {
        const std::optional<CellPos> own = formula_own_cell();
        if (!own) return Value(1);
        return Value(std::int64_t{row ? own->row : own->col});
    }
    if (const RefCorner* corner = written_corner(call.args[0])) {
        return Value(std::int64_t{row ? corner->row : corner->col});
    }
    // A range built by a function (OFFSET, INDEX, ...) gives its top-left cell.
    if (const std::optional<ArgReference> built = reference_arg(call.args[0], call.cells)) {
        if (const auto* error = std::get_if<ErrorKind>(&*built)) return Value(*error);
        const CellRect& rect = std::get<CellRect>(*built);
        return Value(std::int64_t{row ? rect.first_row : rect.first_col});
    }
    eval_formula_expr(call.args[0], call.cells);
    return Value(1);
}

Value row_function(const FunctionCall& call) { return reference_coordinate(call, true); }
Value column_function(const FunctionCall& call) { return reference_coordinate(call, false); }

// base + delta as a sheet coordinate, or nothing when it is not positive or beyond 32 bits. base is
// below 2^32, so clamping delta just above the largest coordinate first keeps the sum in 64 bits.
std::optional<std::uint32_t> offset_coordinate(std::uint32_t base, std::int64_t delta) {
    const std::int64_t target = std::int64_t{base} + std::min(delta, kMaxCoordinate + 1);
    if (target <= 0 || target > kMaxCoordinate) return std::nullopt;
    return static_cast<std::uint32_t>(target);
}

// The base moved by rows and columns, its size that of the base unless a height or width is given. A
// size below 1, or a range off the sheet's coordinates, is #REF!.
[[gnu::noinline]] ArgReference offset_reference(const FunctionCall& call) {
    if (call.args.size() < 3) fail_message("OFFSET requires at least 3 arguments");
    const std::optional<ArgReference> base = reference_arg(call.args[0], call.cells);
    if (!base) fail_message("OFFSET: first argument must be a cell reference");
    if (const auto* error = std::get_if<ErrorKind>(&*base)) return *error;
    const CellRect& from = std::get<CellRect>(*base);
    const auto rows = truncate_to<std::int64_t>(eval_number(call.args[1], call.cells));
    const auto cols = truncate_to<std::int64_t>(eval_number(call.args[2], call.cells));
    std::int64_t height = std::int64_t{from.last_row} - from.first_row + 1;
    std::int64_t width = std::int64_t{from.last_col} - from.first_col + 1;
    if (call.args.size() >= 4) height = truncate_to<std::int64_t>(eval_number(call.args[3], call.cells));
    if (call.args.size() >= 5) width = truncate_to<std::int64_t>(eval_number(call.args[4], call.cells));
    if (height < 1 || width < 1) return ErrorKind::Ref;
    const auto top = offset_coordinate(from.first_row, rows);
    const auto left = offset_coordinate(from.first_col, cols);
    if (!top || !left) return ErrorKind::Ref;
    const auto bottom = offset_coordinate(*top, height - 1);
    const auto right = offset_coordinate(*left, width - 1);
    if (!bottom || !right) return ErrorKind::Ref;
    return CellRect{*top, *left, *bottom, *right};
}

Value offset_function(const FunctionCall& call) { return single_value_of(offset_reference(call), call.cells); }

// Absolute markers mean nothing without a current cell, so every "$" is dropped before the address is
// read; no sheet prefix is understood.
[[gnu::noinline]] ArgReference indirect_reference(const FunctionCall& call) {
    if (call.args.empty()) fail_message("INDIRECT requires 1 argument");
    const Value reference = eval_formula_expr(call.args[0], call.cells);
    if (!reference.is(ValueTag::Str)) fail("INDIRECT: expected string, got {}", display_value(reference));
    std::string address = reference.text();
    std::erase(address, '$');
    const std::optional<A1Range> range = parse_a1_range(address);
    if (!range) fail("INDIRECT: invalid reference '{}'", reference.text());
    return CellRect{std::min(range->row1, range->row2), std::min(range->col1, range->col2),
                    std::max(range->row1, range->row2), std::max(range->col1, range->col2)};
}

Value indirect_function(const FunctionCall& call) { return single_value_of(indirect_reference(call), call.cells); }

}  // namespace

std::optional<ArgReference> reference_call_result(const ExprCall& call, const CellMap& cells) {
    const FunctionCall as_call{call.name, call.args, cells};
    if (call.name == "OFFSET") return offset_reference(as_call);
    if (call.name == "INDIRECT") return indirect_reference(as_call);
    if (call.name == "INDEX") return index_reference(as_call);
    if (call.name == "XLOOKUP") return xlookup_reference(as_call);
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
