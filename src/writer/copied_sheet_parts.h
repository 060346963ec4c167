// What a save writes for a copy of a loaded sheet beyond its cells: the parts its notes need, made anew
// from its source's, and a relationships part of its own for them and its links to other files. Reads the
// source package; never changes it.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "vm/state.h"
#include "writer/package_parts.h"
#include "writer/sheet_plan.h"

namespace vantrel {

struct CopiedSheetParts {
    std::string source_part;                         // the worksheet part the copy's kept elements come from
    std::set<std::string, std::less<>> related_ids;  // the ids of the copy's relationships part
};
using CopiedSheets = std::map<std::string, CopiedSheetParts, std::less<>>;  // by sheet key

// For every planned sheet that is a copy of a loaded sheet whose part the package holds: its notes (the
// source's comments part and their legacy drawing, each following the copy's edits) as new parts with
// their content types, and its links to other files, related in a relationships part of the copy's own
// (in carried.made, where the table parts add theirs later) under the ids its source used.
CopiedSheets add_copied_sheet_parts(const SourceParts& package, const Vm& vm, const std::vector<SheetPartPlan>& plans,
                                    CarriedParts& carried);

}  // namespace vantrel
