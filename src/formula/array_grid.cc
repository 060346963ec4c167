// Reading an argument in its rows and columns.
#include "formula/array_grid.h"

#include "formula/array_args.h"
#include "formula/eval.h"

#include <optional>
#include <variant>

namespace vantrel {

void check_nested_cells(const std::vector<Value>& values) {
    // The count starts at the top-level values and adds every element of every array reached,
    // depth-first with an explicit stack. Three values, one of them a 2 × 2 array, count 7.
    std::uint64_t count = values.size();
    std::vector<const Value*> open;
    for (const Value& value : values) {
        if (value.is(ValueTag::Array)) open.push_back(&value);
    }
    // The walk stops once the count passes the cap, so a deeply doubled result is not walked in
    // full before the failure.
    while (!open.empty() && count <= kMaxExpandedCells) {
        const Value* array = open.back();
        open.pop_back();
        for (const Value& element : array->array()) {
            ++count;
            if (element.is(ValueTag::Array)) open.push_back(&element);
        }
    }
    check_array_cells(count);
}

ArrayGrid grid_arg(const FunctionCall& call, std::size_t i) {
    // The argument is evaluated in array context, so an array answer is not cut down to one value.
    const ArrayContextScope context(true);
    return reference_grid(reference_arg(call.args[i], call.cells), call.args[i], call.cells);
}

ArrayGrid reference_grid(const std::optional<ArgReference>& reference, const FormulaExpr& expr, const CellMap& cells) {
    ArrayGrid grid;
    if (!reference) {
        // An array value keeps its rows and columns.
        Value value;
        {
            const ArrayContextScope context(true);
            value = eval_formula_expr(expr, cells);
        }
        if (value.is(ValueTag::Array)) {
            Array& items = *std::get<Box<Array>>(value);
            grid.cols = items.cols;
            grid.values = std::move(static_cast<std::vector<Value>&>(items));
            check_nested_cells(grid.values);
            // rows is derived from the element count, since the array keeps only its columns.
            grid.rows = grid.values.size() / grid.cols;
            return grid;
        }
        grid.values.push_back(std::move(value));
        grid.rows = 1;
        return grid;
    }
    grid.values = reference_values(reference, expr, cells);
    check_nested_cells(grid.values);
    // A reference that is not a rectangle gives one column, one row per value.
    grid.rows = grid.values.size();
    if (reference) {
        if (const auto* rect = std::get_if<CellRect>(&*reference)) {
            // A rectangle keeps its shape: B2:D5 gives 3 columns and 4 rows.
            grid.cols = std::uint64_t{rect->last_col} - rect->first_col + 1;
            grid.rows = std::uint64_t{rect->last_row} - rect->first_row + 1;
        }
    }
    return grid;
}

}  // namespace vantrel
