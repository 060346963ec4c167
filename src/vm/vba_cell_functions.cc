// The formula side of a module's Functions in cells: the evaluator asks here for names no worksheet
// function has, and the arguments become what the Function's parameters receive.
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "formula/dispatch.h"
#include "formula/eval.h"
#include "vm/vba_cell_functions.h"
#include "vm/cell_window.h"

namespace vantrel {
namespace {

// Values row by row as a VBA array (1 To rows, 1 To columns), as a Variant parameter receives them.
Value vba_array_of(std::vector<Value> values, std::size_t rows, std::size_t cols) {
    VbaArray array;
    array.bounds = {ArrayBound{1, static_cast<std::int64_t>(rows)}, ArrayBound{1, static_cast<std::int64_t>(cols)}};
    array.elements = std::move(values);
    return Value(std::move(array));
}

Value shown_cell(const CellMap& cells, std::uint32_t row, std::uint32_t col) {
    const auto found = cells.find(CellPos{row, col});
    return found == cells.end() ? Value() : shown_value(found->second.value);
}

// What the Function's parameter receives: the value of a one-cell reference, the values of a larger one
// as .Value reads them, else the argument's value (an array as a VBA array).
Value argument_value(const FormulaExpr& arg, const CellMap& cells) {
    if (const std::optional<ArgReference> reference = reference_arg(arg, cells)) {
        if (const auto* error = std::get_if<ErrorKind>(&*reference)) return Value(*error);
        const CellRect& rect = std::get<CellRect>(*reference);
        if (rect.first_row == rect.last_row && rect.first_col == rect.last_col) {
            return shown_cell(cells, rect.first_row, rect.first_col);
        }
        std::vector<Value> values;
        values.reserve(static_cast<std::size_t>(checked_cell_count(rect)));
        for (std::uint32_t row = rect.first_row; row <= rect.last_row; ++row) {
            for (std::uint32_t col = rect.first_col; col <= rect.last_col; ++col) {
                values.push_back(shown_cell(cells, row, col));
            }
        }
        return vba_array_of(std::move(values), rect.last_row - rect.first_row + 1, rect.last_col - rect.first_col + 1);
    }
    Value value = eval_formula_expr(arg, cells);
    if (!value.is(ValueTag::Array)) return value;
    const Array& array = value.array();
    return vba_array_of(std::vector<Value>(array.begin(), array.end()), array.rows(), array.cols);
}

std::optional<Value> answer_cell_function(void* context, std::string_view name, std::span<const FormulaExpr> args,
                                          const CellMap& cells) {
    VbaRun& run = *static_cast<VbaRun*>(context);
    const VbaProcedure* function = find_cell_function(run, name);
    if (function == nullptr) return std::nullopt;
    std::vector<Value> values;
    values.reserve(args.size());
    for (const FormulaExpr& arg : args) values.push_back(argument_value(arg, cells));
    return call_cell_function(run, *function, std::move(values));
}

}  // namespace

VbaCellFunctions::VbaCellFunctions(VbaRun& run)
    : functions_(std::make_unique<FunctionsBeyondTable>(answer_cell_function, &run)) {}

VbaCellFunctions::~VbaCellFunctions() = default;

}  // namespace vantrel
