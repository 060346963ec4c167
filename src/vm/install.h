// Installing a loaded workbook into a fresh state object, and the defined names of its source file.
// Must never read the file while installing, nor keep defined names in the state.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "records/loaded_sheet.h"
#include "vm/state.h"

namespace vantrel {

// Fills a state made by Vm() with `sheets` (at least one), in order: each sheet's cells with their
// formulas, its per-sheet records and its source identity go under its key; two sheets of one key share
// it, the later's cells and records replacing the earlier's where both have them. The first sheet becomes
// active. Returns the keys in load order. The records are moved out of `sheets`; a state left by a failure
// part-way (only memory can run out) is to be discarded.
std::vector<std::string> install_loaded_workbook(Vm& vm, std::vector<LoadedSheet> sheets);

// The defined names of the package at the source path, read again on every call: name to formula text
// (names compared exactly, the later of two equal names winning). Empty without a source path, without an
// "xl/workbook.xml" part, or when that part is not UTF-8. Fails "cannot read '{}': {}" (the path and the
// reader's message) when the package cannot be read.
std::map<std::string, std::string> defined_names(const Vm& vm);

}  // namespace vantrel
