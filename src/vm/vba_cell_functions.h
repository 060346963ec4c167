// A running module's Functions used in cell formulas (=Twice(A1)), in two halves that never meet in one
// translation unit: the formula side evaluates the arguments, the interpreter's side runs the Function.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "records/cell.h"
#include "records/cell_rect.h"
#include "types/value.h"

namespace vantrel {

class VbaRun;
class FunctionsBeyondTable;
struct VbaProcedure;

// While it lives, a formula evaluated on this thread that calls one of the run's Functions gets what the
// Function gives for the argument values; other unknown names stay #NAME?.
class VbaCellFunctions {
public:
    explicit VbaCellFunctions(VbaRun& run);
    ~VbaCellFunctions();
    VbaCellFunctions(const VbaCellFunctions&) = delete;
    VbaCellFunctions& operator=(const VbaCellFunctions&) = delete;

private:
    std::unique_ptr<FunctionsBeyondTable> functions_;
};

// The run's public Function of that name, in any letter case; null when the module has none.
const VbaProcedure* find_cell_function(VbaRun& run, std::string_view name);

// One argument of a formula's call: a reference's cells (of the sheet whose cells the formula reads), or
// the value of any other expression (an array as a VBA array).
struct CellFunctionArgument {
    Value value;
    std::optional<CellRect> reference;
};

// The Function's value for a formula, as the cell shows it: run reading the workbook as stored and
// changing nothing; a failure in it, or End, gives #VALUE! as in Excel. A reference is a Range for a
// parameter of no type, Variant or Object, as Excel passes it, and its value for a typed one. The macro's
// Err and its place are as before.
Value call_cell_function(VbaRun& run, const VbaProcedure& function, std::vector<CellFunctionArgument> args,
                         const CellMap& cells);

}  // namespace vantrel
