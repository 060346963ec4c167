// The workbook's names that a run defines (`Range("A1").Name = "Amt"`), and the spelling rule every name of
// the workbook keeps (defined names and table names alike). A name stands for a tracked range, so it follows
// the edits made during and after the run, and is saved among the workbook's defined names.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vm/state.h"

namespace vantrel {

// Fails unless the name reads as a name in a formula, as spreadsheet applications require of defined and
// table names: a letter, '_' or '\' first, then letters, digits, '_', '.' and '\', at most 255 characters,
// and nothing a formula reads as a reference ("A1", "Tax2023", "R1C1", "R", "C"). `what` names it in the
// message ("name", an argument's name).
void check_workbook_name_spelling(std::string_view what, std::string_view name);

// The name (as spelled) for the range, from now on; replaces a name of the run's that differs only in
// letter case, and stands in for a name of the loaded workbook's of that name. Fails, defining nothing,
// for a name spelled otherwise than names are, or taken by a table.
void define_run_time_name(Vm& vm, std::string_view name, RangeRef range);

// Each name the runs defined, as spelled, with its reference as a defined name holds it
// ("Data!$A$4:$B$9"; "Data!#REF!" once its cells were deleted, "#REF!$A$4" once its sheet was), by name.
std::vector<std::pair<std::string, std::string>> run_time_name_formulas(const Vm& vm);

// The workbook's defined names as Vm.defined_names lists them: the loaded file's as it held them, and the
// runs' as they stand (run_time_name_formulas), each in place of a loaded one spelled the same, case aside.
std::map<std::string, std::string> listed_defined_names(const Vm& vm);

}  // namespace vantrel
