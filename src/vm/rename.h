// Renaming a sheet: its formulas' qualifiers on every sheet, every per-sheet record, the order, the
// active sheet and the rename map follow the new name. Every check runs before the first change.
#pragma once

#include <string_view>

#include "vm/state.h"

namespace vantrel {

// Fails, in this order, "Sheet '{}' not found" (old name as given), "Sheet name must not be empty",
// "Cannot rename: sheet '{}' is protected" (old name as given) and "Sheet '{}' already exists" (new
// name as given). The rename map records a sheet's first source name once: a chain of renames updates
// that entry, and a later sheet that takes an old name never overwrites another sheet's entry.
void rename_sheet(Vm& vm, std::string_view old_name, std::string_view new_name);

}  // namespace vantrel
