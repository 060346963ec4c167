// The .xlsx/.xlsm package writer: workbook, sheets, styles and shared strings regenerated, every other part
// carried over. Builds the archive's bytes in memory; never writes a file.
#pragma once

#include <string>

#include "vm/state.h"

namespace vantrel {

// The complete archive. `macro_enabled` selects the macro-enabled workbook type and keeps the source's VBA
// project. Fails with the source package reader's message, the archive writer's, or the refusal of a cell
// outside the grid (checked before the source package is read).
std::string build_xlsx_package(const Vm& vm, bool macro_enabled);

}  // namespace vantrel
