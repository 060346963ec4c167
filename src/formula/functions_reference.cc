// The reference worksheet functions: addresses built from numbers, coordinates read from references as
// written, and single cells reached by offset or by address text. No position here may wrap.
#include "formula/functions_reference.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "formula/convert.h"
#include "formula/eval.h"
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

// There is no current cell, so no argument, or one that is not a reference, gives 1; the latter is
// still evaluated for its failures.
Value reference_coordinate(const FunctionCall& call, bool row) {
    if (call.args.empty()) return Value(1);
    if (const RefCorner* corner = written_corner(call.args[0])) {
        return Value(std::int64_t{row ? corner->row : corner->col});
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

// Reads the one cell the offset lands on; the height and width arguments are never evaluated.
Value offset_function(const FunctionCall& call) {
    if (call.args.size() < 3) fail_message("OFFSET requires at least 3 arguments");
    const RefCorner* base = written_corner(call.args[0]);
    if (base == nullptr) fail_message("OFFSET: first argument must be a cell reference");
    const auto rows = truncate_to<std::int64_t>(eval_number(call.args[1], call.cells));
    const auto cols = truncate_to<std::int64_t>(eval_number(call.args[2], call.cells));
    const auto row = offset_coordinate(base->row, rows);
    const auto col = offset_coordinate(base->col, cols);
    if (!row || !col) return Value(ErrorKind::Ref);
    return formula_cell_value(call.cells, *row, *col);
}

// Absolute markers mean nothing without a current cell, so every "$" is dropped before the address is
// read; no sheet prefix is understood.
[[gnu::noinline]] Value indirect_cell(const Value& reference, const CellMap& cells) {
    if (!reference.is(ValueTag::Str)) fail("INDIRECT: expected string, got {}", display_value(reference));
    std::string address = reference.text();
    std::erase(address, '$');
    const std::optional<A1Range> range = parse_a1_range(address);
    if (!range) fail("INDIRECT: invalid reference '{}'", reference.text());
    return formula_cell_value(cells, range->row1, range->col1);
}

Value indirect_function(const FunctionCall& call) {
    if (call.args.empty()) fail_message("INDIRECT requires 1 argument");
    return indirect_cell(eval_formula_expr(call.args[0], call.cells), call.cells);
}

}  // namespace

std::span<const FunctionEntry> reference_functions() {
    static constexpr FunctionEntry entries[] = {
        {"ADDRESS", address_function}, {"COLUMN", column_function}, {"INDIRECT", indirect_function},
        {"OFFSET", offset_function},   {"ROW", row_function},
    };
    return entries;
}

}  // namespace vantrel
