// Storing many formulas at once (set_cell_formula_batch): each as Vm::set_cell_formula stores it, but a
// formula copied down its column from an earlier one of the batch is not parsed again.
#pragma once

#include <cstdint>
#include <string_view>

#include "formula/formula_groups.h"
#include "vm/state.h"

namespace vantrel {

// True when the formula reads its own cell (stored as 0), as Vm::set_cell_formula answers.
bool set_cell_formula_of_batch(Vm& vm, std::uint32_t row, std::uint32_t col, std::string_view text,
                               FormulaBatchParser& batch);

}  // namespace vantrel
