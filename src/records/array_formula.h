// The array-formula marks of a sheet's formula cells: which formulas are evaluated in array context and
// what a file said of them, so that a save writes them back as it found them.
#pragma once

#include <cstdint>
#include <string>

#include "records/cell.h"
#include "types/hash_map.h"

namespace vantrel {

// A formula cell evaluated with arrays everywhere (a formula given to set_cell_formula that may take
// arrays, or one a file stores as an array formula). A loaded array formula keeps the cell's `cm` (the
// dynamic-array mark, naming the metadata part's record) and `aca` as written; one without `cm` whose
// `ref` starts at its own cell is fixed to that ref, and a save writes that ref back. The cells its answer
// fills are the sheet's array extents (records/array_extent.h).
struct ArrayFormulaMark {
    std::string cm;
    std::string aca;
    bool loaded = false;           // read from a file (its cm and aca are written back as they came)
    std::uint32_t fixed_rows = 0;  // a fixed array formula's ref, rows and columns; 0 for any other
    std::uint32_t fixed_cols = 0;
    bool fixed() const { return fixed_rows != 0; }
    friend bool operator==(const ArrayFormulaMark&, const ArrayFormulaMark&) = default;
};

using ArrayFormulaMarks = HashMap<CellPos, ArrayFormulaMark>;

}  // namespace vantrel
