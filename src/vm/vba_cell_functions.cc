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

namespace vantrel {
namespace {

// A number of a formula as Excel hands it to a macro: a Double, whole or not.
Value as_double(Value value) {
    if (value.is(ValueTag::Integer)) return Value(static_cast<double>(value.integer()));
    return value;
}

// Values row by row as a VBA array (1 To rows, 1 To columns), as a Variant parameter receives them.
Value vba_array_of(std::vector<Value> values, std::size_t rows, std::size_t cols) {
    for (Value& value : values) value = as_double(std::move(value));
    VbaArray array;
    array.bounds = {ArrayBound{1, static_cast<std::int64_t>(rows)}, ArrayBound{1, static_cast<std::int64_t>(cols)}};
    array.elements = std::move(values);
    return Value(std::move(array));
}

// What the Function is given for an argument: a reference's cells, else the argument's value (an array as
// a VBA array).
CellFunctionArgument argument_of(const FormulaExpr& arg, const CellMap& cells) {
    if (const std::optional<ArgReference> reference = reference_arg(arg, cells)) {
        if (const auto* error = std::get_if<ErrorKind>(&*reference)) return {Value(*error), std::nullopt};
        return {Value(), std::get<CellRect>(*reference)};
    }
    Value value = eval_formula_expr(arg, cells);
    if (!value.is(ValueTag::Array)) return {as_double(std::move(value)), std::nullopt};
    const Array& array = value.array();
    return {vba_array_of(std::vector<Value>(array.begin(), array.end()), array.rows(), array.cols), std::nullopt};
}

std::optional<Value> answer_cell_function(void* context, std::string_view name, std::span<const FormulaExpr> args,
                                          const CellMap& cells) {
    VbaRun& run = *static_cast<VbaRun*>(context);
    const VbaProcedure* function = find_cell_function(run, name);
    if (function == nullptr) return std::nullopt;
    std::vector<CellFunctionArgument> arguments;
    arguments.reserve(args.size());
    for (const FormulaExpr& arg : args) arguments.push_back(argument_of(arg, cells));
    return call_cell_function(run, *function, std::move(arguments), cells);
}

}  // namespace

VbaCellFunctions::VbaCellFunctions(VbaRun& run)
    : functions_(std::make_unique<FunctionsBeyondTable>(answer_cell_function, &run)) {}

VbaCellFunctions::~VbaCellFunctions() = default;

}  // namespace vantrel
