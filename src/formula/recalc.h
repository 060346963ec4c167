// Recalculation of one sheet's formula cells in dependency order, as pure functions over its CellMap.
// Cycles are no error: their cells are 0, as Excel shows them without iterative calculation. Nothing is
// parsed twice in a pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <absl/functional/function_ref.h>

#include "formula/arith_program.h"
#include "formula/expr.h"
#include "records/array_extent.h"
#include "records/array_formula.h"
#include "records/cell.h"
#include "records/cell_rect.h"

namespace vantrel {

// One formula cell of a pass and its parsed tree.
struct RecalcEntry {
    CellPos pos;
    FormulaExpr tree;
};

// The name as the workbook defines it, for a name a formula uses (upper-case ASCII, as the parser reads
// names); nothing for a name the workbook does not define.
using DefinedNameLookup = absl::FunctionRef<std::optional<std::string>(std::string_view)>;
inline std::optional<std::string> no_defined_names(std::string_view) { return std::nullopt; }

// What a pass could not do: the formulas it skipped (their text does not parse, holds a
// sheet-qualified reference, calls a function of Excel's that the engine lacks or uses a name the
// workbook defines, or they read such a name's formula), those on a reference cycle (set to 0) and those
// whose evaluation failed.
struct RecalcReport {
    static constexpr std::size_t kCellsNamed = 20;
    std::size_t skipped = 0;
    std::vector<CellPos> first_skipped;  // at most kCellsNamed, row-major
    std::vector<std::string_view> unsupported_functions;  // distinct, from a static table
    std::vector<std::string> defined_names;               // distinct, as the workbook defines them
    std::size_t on_cycle = 0;
    std::vector<CellPos> first_on_cycle;  // at most kCellsNamed, row-major
    std::size_t failed = 0;
    std::string first_failure;  // the message of the first failure in evaluation order
    CellPos first_failure_cell;  // and its cell
    // The formulas of other sheets naming the sheet, which no pass evaluates (filled by the caller that
    // asks): how many, the first as a sheet-qualified cell ("Summary!B1"), and the sheet's own name.
    std::size_t other_sheet_readers = 0;
    std::string first_other_sheet_reader;
    std::string sheet;
};

// The formula cells of the map in row-major order of their cells, parsed; cells whose text does not
// parse, holds a sheet-qualified reference or calls a function that unsupported_function names are left
// out (and so keep their values), counted in the report when one is given. No name is a defined one.
std::vector<RecalcEntry> collect_recalc_formulas(const CellMap& cells, RecalcReport* report = nullptr);

// The cells a formula reads, as normalised rectangles (a cell as a one-cell rectangle), whatever the
// function around them and whatever their sheet prefix; a cell may appear in several rectangles. A call
// of OFFSET or INDIRECT, which reads cells that it computes, reads the whole sheet; the references given
// to ROW, COLUMN, ROWS and COLUMNS are read for their place only, and are left out. The sum range of SUMIF
// and AVERAGEIF is read as they read it, from its first cell over the criteria range's rows and columns.
std::vector<CellRect> collect_formula_dependencies(const FormulaExpr& tree);

// Whether the formula reads the cell through a reference written in it (a reference cycle of its own
// when the cell is the formula's).
bool formula_reads_cell(const FormulaExpr& tree, CellPos pos);

// Entry indexes in evaluation order: each entry after the other entries whose cells it reads. An entry on
// a reference cycle (reading its own cell is one) waits for nothing, as its value is 0 and nothing is
// evaluated for it; on_cycle, when given, gets a flag per entry marking these, or nothing when there are
// none. Entries waiting on one another only through OFFSET or INDIRECT come last, in ascending order.
// Large ranges cost no step per cell.
std::vector<std::size_t> recalc_order(std::span<const RecalcEntry> entries, std::vector<char>* on_cycle = nullptr);

// Formulas that are copies of one another, parsed once: the tree as read for the first of them, moved
// in place to whichever copy is evaluated (each relative reference shifted by the copy's distance from
// the first), which reads exactly as the copy's own text would.
struct RecalcGroup {
    FormulaExpr tree;
    CellPos first;                        // the cell the tree was read for
    CellPos at;                           // the cell whose formula the tree now reads as
    std::vector<RefCorner*> moving;       // the corners of tree with a relative part
    std::optional<ArithProgram> program;  // compiled for the first cell, resolved for each copy by offset
};

struct RecalcReaders;  // formula/recalc.cc

// What the passes over one sheet keep from one to the next: its formulas as parsed, their evaluation
// order and the arithmetic ones compiled. It stands while every formula cell of the map holds the text it
// was read with and no formula cell came or went; values may change freely. A pass finding it otherwise
// builds it again, so whatever edits the sheet needs to tell nobody.
struct RecalcPlan {
    // Every formula cell of the map, row-major, skipped ones too, with its text: the texts one after
    // another in texts, the k-th ending at text_ends[k].
    std::vector<CellPos> formula_cells;
    std::string texts;
    std::vector<std::size_t> text_ends;
    // The entries: the formula cells a pass evaluates, row-major, each of one group.
    std::vector<CellPos> entries;
    std::vector<std::uint32_t> entry_group;
    std::vector<RecalcGroup> groups;
    std::vector<std::size_t> first_ref;  // each entry's first slot of resolved references
    std::vector<std::size_t> order;      // each entry after those it reads
    // Of each entry, empty when all are 0: kOnCycle for those recalc_order flags, which are 0; kKept for
    // those reading a formula that uses a defined name, through references written in them, or reading
    // one so kept, which keep their values.
    static constexpr char kOnCycle = 1;
    static constexpr char kKept = 2;
    std::vector<char> on_cycle;
    std::vector<bool> array_context;     // of each entry: its cell is among the array formulas
    // Of each entry, when any is an array formula with a fixed ref (one a file gave, not a dynamic array):
    // its extent's rows and columns (records/array_extent.h), 0 x 0 for the others; empty when there is none.
    std::vector<ExtentSize> fixed_extents;
    // Of each entry, when any fills cells beyond its own: whether it does (a fixed ref of several cells,
    // or an extent its last answer filled); empty when none does.
    std::vector<char> fills;
    // The extents the order was made for: each entry waits for the array formulas whose extents it reads.
    std::vector<std::pair<CellPos, ExtentSize>> ordered_extents;
    std::size_t skipped = 0;  // the kept entries too
    std::vector<CellPos> first_skipped;
    std::vector<std::string_view> unsupported_functions;
    std::vector<std::string> defined_names;
    // Each name the formulas use that a workbook may define, with what the look-up answered for it: the
    // plan stands while it answers the same, as macros and tables may define names.
    struct NameUse {
        std::string name;
        std::optional<std::string> defined;
    };
    std::vector<NameUse> name_uses;
    // Where each entry's value is stored, as last checked; good while formula_edit_count() is still edits
    // and the first formula cell is still first_cell (the map's storage was not replaced).
    std::vector<Value*> own;
    std::uint64_t edits = 0;
    const Cell* first_cell = nullptr;
    bool built = false;  // false for a plan never built, which stands for no map
    // Who reads each cell, made by the first pass after writes (recalculate_sheet_after) and kept with the
    // plan: it stands for the plan's formulas and order.
    std::shared_ptr<const RecalcReaders> readers;
};

// Evaluates every entry of the plan (rebuilt first when it does not stand for cells and names) in
// recalc_order against the cells as they stand, each with its own cell named for ROW() and COLUMN(),
// storing each value at once, in place, as the cell stores it; an entry on a reference cycle stores 0. A
// failing entry keeps its value and the pass goes on; the skipped formulas, those on a cycle and the
// failures are counted in the report, the first failure's message kept. False (and no value touched) when
// the map holds no formula that a pass evaluates. Formulas whose cell is among array_formulas are
// evaluated in array context, the others under implicit intersection (formula/eval.h). A formula using a
// name that names defines is skipped, and so is every formula reading it, which keep their values. An
// array answer fills its extent in `extents` (formula/array_extents.h), which comes with array_formulas;
// where an extent changes, the pass runs again, so that the formulas reading its cells read them as they
// now stand.
bool recalculate_sheet(CellMap& cells, RecalcPlan& plan, RecalcReport& report,
                       const ArrayFormulaMarks* array_formulas = nullptr, DefinedNameLookup names = no_defined_names,
                       AnswerExtents* extents = nullptr);

// recalculate_sheet after writes to the cells of `written` since the last pass, evaluating only the entries
// that read them, directly or through other entries, and those whose value may change though no cell they
// name did (OFFSET, INDIRECT, RAND, NOW and the like) or whose array may find room (#SPILL!), each in its
// place in the order: the values are those a whole pass stores, provided the sheet's values were a pass's
// before the writes. Every entry is evaluated where the plan does not stand for the cells, an entry to
// evaluate fills cells beyond its own, or an answer changes an extent.
bool recalculate_sheet_after(CellMap& cells, RecalcPlan& plan, std::span<const CellRect> written, RecalcReport& report,
                             const ArrayFormulaMarks* array_formulas = nullptr, DefinedNameLookup names = no_defined_names,
                             AnswerExtents* extents = nullptr);

// The message of a pass with failures: the first failure's, and how many others failed.
std::string recalc_failure_message(const RecalcReport& report);

}  // namespace vantrel
