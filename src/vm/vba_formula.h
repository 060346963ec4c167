// Formula writes from VBA: parse, evaluate against the active sheet and store text and value.
// Kept apart from the interpreter headers, whose expression tree shares names with the formula engine's.
#pragma once

#include <cstdint>
#include <string>

#include "vm/state.h"

namespace vantrel {

// Fails with the formula engine's parse or evaluation message and then stores nothing.
void set_vba_cell_formula(Vm& vm, std::uint32_t row, std::uint32_t col, const std::string& text);

}  // namespace vantrel
