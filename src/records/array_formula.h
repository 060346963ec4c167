// The array-formula marks of a sheet's formula cells: which formulas are evaluated in array context and
// what a file said of them, so that a save writes them back as it found them.
#pragma once

#include <string>

#include "records/cell.h"
#include "types/hash_map.h"

namespace vantrel {

// A formula cell evaluated with arrays everywhere (a formula given to set_cell_formula that may take
// arrays, or one a file stores as an array formula). A loaded array formula keeps its attributes as
// written: `ref`, the cell's `cm` (the dynamic-array mark, naming the metadata part's record) and `aca`.
struct ArrayFormulaMark {
    std::string ref;  // empty: none given (a formula set through the API)
    std::string cm;
    std::string aca;
    friend bool operator==(const ArrayFormulaMark&, const ArrayFormulaMark&) = default;
};

using ArrayFormulaMarks = HashMap<CellPos, ArrayFormulaMark>;

}  // namespace vantrel
