// Argument helpers shared by the worksheet-function families.
// Each evaluates exactly the argument it is asked for and returns or throws at once.
#include "formula/args.h"

#include <optional>
#include <variant>

#include "formula/convert.h"
#include "formula/eval.h"

namespace vantrel {

[[gnu::noinline]] Value scalar_arg(const FunctionCall& call, std::size_t i) {
    return eval_formula_expr(call.args[i], call.cells);
}

void refuse_ranges_of_cells(const FunctionCall& call, std::initializer_list<std::size_t> indices) {
    for (const std::size_t i : indices) {
        if (i >= call.args.size()) continue;
        const std::optional<ArgReference> reference = reference_arg(call.args[i], call.cells);
        const CellRect* rect = reference ? std::get_if<CellRect>(&*reference) : nullptr;
        if (rect != nullptr && (rect->first_row != rect->last_row || rect->first_col != rect->last_col)) {
            throw ErrorValueAnswer{ErrorKind::Value};
        }
    }
}

[[gnu::noinline]] double number_arg(const FunctionCall& call, std::size_t i) {
    return formula_value_to_number(eval_formula_expr(call.args[i], call.cells));
}

}  // namespace vantrel
