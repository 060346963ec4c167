// Reading an argument in its rows and columns.
#include "formula/array_grid.h"

#include <optional>
#include <variant>

namespace vantrel {

ArrayGrid grid_arg(const FunctionCall& call, std::size_t i) {
    return reference_grid(reference_arg(call.args[i], call.cells), call.args[i], call.cells);
}

ArrayGrid reference_grid(const std::optional<ArgReference>& reference, const FormulaExpr& expr, const CellMap& cells) {
    ArrayGrid grid;
    grid.values = reference_values(reference, expr, cells);
    grid.rows = grid.values.size();
    if (reference) {
        if (const auto* rect = std::get_if<CellRect>(&*reference)) {
            grid.cols = std::uint64_t{rect->last_col} - rect->first_col + 1;
            grid.rows = std::uint64_t{rect->last_row} - rect->first_row + 1;
        }
    }
    return grid;
}

}  // namespace vantrel
