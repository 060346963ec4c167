// The formula side of VBA's WorksheetFunction: a worksheet function run by the formula engine over
// references and values the interpreter hands it. Apart from the interpreter's own files, whose expression
// tree shares names with the formula engine's.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "records/cell.h"
#include "records/cell_rect.h"
#include "types/value.h"

namespace vantrel {

// One argument: a reference over the cells the call reads, or else a value.
struct WorksheetArgument {
    Value value;
    std::optional<CellRect> reference = {};
};

// The function's answer as a formula of a cell over `cells` would give it with these arguments written in
// it, ranges taken whole (array context) and read up to the cells a macro's reads take (kMaxWindowCells,
// not a formula's million); an error value is an answer like any other. Failures of the engine's own
// limits are thrown.
Value run_worksheet_function(std::string_view function, std::vector<WorksheetArgument> args, const CellMap& cells);

}  // namespace vantrel
