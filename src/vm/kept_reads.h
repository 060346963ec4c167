// The formulas a macro run read that no pass evaluates because they use a defined name, for the run's
// notice that names them. Each cell is looked at once per formula text, however often it is read.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/cell.h"
#include "records/cell_rect.h"
#include "types/hash_map.h"

namespace vantrel {

struct Vm;

struct KeptFormulaReads {
    // Per sheet key, the formula cells read, with the text looked at and whether it uses a defined name.
    struct Seen {
        std::string text;
        bool kept = false;
    };
    std::map<std::string, HashMap<CellPos, Seen>, std::less<>> cells;
    std::size_t count = 0;
    std::vector<std::string> first;  // "Data!B1", at most kCellsNamed, in the order read
    std::vector<std::string> names;  // distinct, as the workbook defines them
    std::optional<std::size_t> notice;  // its index in Vm::notices once there is one
    bool names_defined = false;  // the workbook defined a name when the run started
};

// Whether the workbook defines any name a formula may use: its source's, a macro's, a table's.
bool workbook_defines_names(const Vm& vm);

// Before a macro's read of the area of the sheet `key`: each formula there that uses a defined name joins the run's notice (Vm::notices), which names them all ("a macro read 2
// formulas it cannot evaluate, ...").
void note_kept_formula_reads(Vm& vm, const std::string& key, const CellRect& area);

}  // namespace vantrel
