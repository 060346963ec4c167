// Installing a loaded workbook into a fresh state object, and the defined names of its source file.
// Must never read the file: what the workbook keeps of its file was taken while it loaded.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/loaded_sheet.h"
#include "types/hash_map.h"
#include "vm/state.h"

namespace vantrel {

// Fills a state made by Vm() with `sheets` (at least one), in order: each sheet's cells with their
// formulas, its per-sheet records and its source identity go under its key; two sheets of one key share
// it, the later's cells and records replacing the earlier's where both have them. The first sheet becomes
// active. Returns the keys in load order. The records are moved out of `sheets`; a state left by a failure
// part-way (only memory can run out) is to be discarded.
std::vector<std::string> install_loaded_workbook(Vm& vm, std::vector<LoadedSheet> sheets);

// The defined names of the package the workbook was loaded from, as they stood when it loaded: name to
// formula text (names compared exactly, the later of two equal names winning). Empty for a workbook that
// was not loaded from an .xlsx or .xlsm package.
std::map<std::string, std::string> defined_names(const Vm& vm);

// The text of the loaded workbook's defined name `name` (letter case aside) as it reads now, as a save
// writes it: its references after the edits, renames and deletions since the load. None when the workbook
// defines no such name. Each text is kept once worked out and brought up to date with the later edits only.
std::optional<std::string> defined_name_text_now(const Vm& vm, std::string_view name);

// The serial, in the 1900 date system the engine holds dates in, of the first day the workbook's own serial
// numbers count from: 1,462 (1904-01-01) for a workbook loaded from a package in the 1904 date system,
// else 0 (1899-12-31).
std::int64_t first_date_serial(const Vm& vm);

// The name as the workbook defines it for the formulas of the sheet `host` (a key), for a name a formula
// uses, in any letter case: a defined name of its source package, of the whole
// workbook or local to that sheet, a name a macro gave a range, or a table's name; nothing when none is
// so named. Formulas using one are never evaluated.
std::optional<std::string> workbook_defined_name(const Vm& vm, std::string_view host, std::string_view upper_name);
// The same for many look-ups: each name case-folded (fold_case) to its answer there.
HashMap<std::string, std::string> defined_name_index(const Vm& vm, std::string_view host);

}  // namespace vantrel
