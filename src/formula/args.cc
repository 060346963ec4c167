// Argument helpers shared by the worksheet-function families.
// Each evaluates exactly the argument it is asked for and returns or throws at once.
#include "formula/args.h"

#include "formula/convert.h"
#include "formula/eval.h"

namespace vantrel {

[[gnu::noinline]] Value scalar_arg(const FunctionCall& call, std::size_t i) {
    return eval_formula_expr(call.args[i], call.cells);
}

[[gnu::noinline]] double number_arg(const FunctionCall& call, std::size_t i) {
    return formula_value_to_number(eval_formula_expr(call.args[i], call.cells));
}

}  // namespace vantrel
