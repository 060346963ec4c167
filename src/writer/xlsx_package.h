// The .xlsx/.xlsm package writer: workbook, sheets, styles and shared strings regenerated, every other part
// carried over. Builds the archive's bytes in memory; never writes a file.
#pragma once

#include <string>
#include <string_view>

#include "vm/state.h"

namespace vantrel {

// The complete archive. `macro_enabled` selects the macro-enabled workbook type and keeps the source's VBA
// project. The source package is the one the workbook kept when it loaded; its entries are copied as
// stored. Fails with the archive writer's message, the refusal of a cell outside the grid, or "too many
// parts to save: ..." when the package would hold more entries than loading reads.
std::string build_xlsx_package(const Vm& vm, bool macro_enabled);

// Whether the styles part a save would write from defines a named style (cellStyle) of exactly this name.
bool has_named_style(const Vm& vm, std::string_view name);

}  // namespace vantrel
