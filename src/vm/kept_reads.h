// The formulas a macro run read whose values no pass computes: they use a defined name, read another
// sheet, or read such a formula; for the run's notice that names them. Each cell counts once a run.
#pragma once

#include <cstddef>
#include <cstdint>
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
    // Why a formula keeps a value a pass does not compute: it uses a defined name, it reads another sheet
    // (a sheet-qualified reference, or INDIRECT of a text naming one), or it reads a formula kept so.
    enum Cause : std::uint8_t { kUsesName = 1, kReadsOtherSheet = 2, kReadsKept = 4 };
    // What a formula cell's value rests on, worked out from its text and those of the formulas it reads
    // on its sheet; good while no formula of the process changed (formula_edit_count() is still `edits`).
    struct Analysis {
        std::uint8_t causes = 0;
        std::vector<std::string> names;  // the defined names, as the workbook defines them
    };
    std::map<std::string, HashMap<CellPos, Analysis>, std::less<>> analysed;
    std::uint64_t edits = 0;
    // Per sheet key, the formula cells the notice counts.
    std::map<std::string, HashSet<CellPos>, std::less<>> counted;
    std::size_t count = 0;
    std::vector<std::string> first;  // "Data!B1", at most kCellsNamed, in the order read
    std::vector<std::string> names;  // distinct, as the workbook defines them
    std::uint8_t causes = 0;         // of the formulas counted
    std::optional<std::size_t> notice;  // its index in Vm::notices once there is one
    bool watching = false;  // when the run started, the workbook held a formula a pass may keep
    // Whether a formula of the workbook names another sheet or calls INDIRECT, as found when
    // formula_edit_count() was `scanned_edits`: kept from run to run, so that a run on a large workbook
    // whose formulas did not change does not walk its cells again.
    std::optional<std::uint64_t> scanned_edits;
    bool reaches_other_sheets = false;
};

// At a run's start: the notice's state reset, watching whether the workbook may hold a formula whose
// value a pass keeps (it defines a name: its source, a macro, a table; or a formula names another sheet
// or calls INDIRECT).
void start_kept_formula_reads(Vm& vm);

// Before a macro's read of the area of the sheet `key`: each formula there whose value a pass keeps
// joins the run's notice (Vm::notices), which names them all ("a macro read 2 formulas it cannot
// evaluate, ...").
void note_kept_formula_reads(Vm& vm, const std::string& key, const CellRect& area);

}  // namespace vantrel
