// What a stored formula reads of the workbook: the cells of which sheets, directly, through the names and
// tables it uses, and through INDIRECT and OFFSET, worked out from its text's spelling so that a formula the
// parser refuses is read too. The one answer to that question for every caller; reads the state only.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formula/spelt_refs.h"
#include "records/cell_rect.h"
#include "types/hash_map.h"
#include "vm/state.h"

namespace vantrel {

// Cells of one sheet that a formula reads.
struct SheetArea {
    std::size_t sheet = 0;  // its place in Vm::sheet_order
    CellRect rect;
    // Read through a reference written in the formula without a sheet, as a pass of the formula's own sheet
    // evaluates it; otherwise through a sheet's name, a defined name, a table or INDIRECT.
    bool plain = false;
};

struct FormulaReach {
    // The cells it reads, on their sheets. Whole columns and rows are read whole, a call of OFFSET reads
    // each sheet it reads whole, and a span of sheets ("Jan:Mar!A1") the sheets between its ends too. A
    // sheet the workbook does not hold (another workbook's) is left out.
    std::vector<SheetArea> areas;
    // It may read any sheet: INDIRECT of a text it computes, a span of sheets whose ends the workbook does
    // not both hold, or names defined through more than a few others.
    bool any_sheet = false;
    // A reference of its own text names a sheet (its own included), or INDIRECT is given a text naming one.
    bool qualified = false;
    bool indirect_computed = false;  // INDIRECT is given a text the formula computes
    // The names of the workbook that the formula itself uses, as the workbook spells them (as
    // workbook_defined_name gives them), in text order.
    std::vector<std::string> names;
};

// The workbook's names, tables and sheets, taken once for the formulas about to be read.
class WorkbookReads {
public:
    explicit WorkbookReads(const Vm& vm);

    // What the formula `text` of the sheet at `host` (its place in sheet_order) reads; good until the next
    // call, which reuses its lists.
    const FormulaReach& reach(std::size_t host, std::string_view text);

    // The place in sheet_order of the sheet a formula names ("Data", "'My Data'" unquoted); none when the
    // workbook holds no such sheet.
    std::optional<std::size_t> sheet_place(std::string_view name) const;

private:
    // What a defined name stands for: a formula text, or cells (a macro's name, a table).
    struct Definition {
        std::string text;
        std::optional<SheetArea> area;
    };
    using Definitions = HashMap<std::string, std::vector<Definition>>;  // by upper-case name

    const Vm& vm_;
    HashMap<std::string, std::size_t> places_;  // sheet key to place
    Definitions global_;                        // names of the whole workbook: its file's, macros', tables' (fold_case)
    std::map<std::string, Definitions, std::less<>> local_;  // by the relationship id of the sheet they are local to
    Definitions tables_;                        // tables by name (fold_case), for structured references
    // Per host sheet, built at its first formula: the names defined for its formulas, case-folded to spelling.
    std::map<std::size_t, HashMap<std::string, std::string>> defined_for_;
    FormulaReach reach_;
    std::string last_sheet_name_;  // as a formula named it, and its place
    std::optional<std::size_t> last_sheet_place_;
    std::vector<SpeltReads> spelt_;  // one per depth of names and INDIRECT texts read within one another,
                                     // never resized: a depth's lists are walked while deeper ones fill

    void add_text(FormulaReach& out, std::size_t host, std::string_view text, int depth, bool own);
    void add_sheet_area(FormulaReach& out, std::string_view sheet_name, const CellRect& rect);
    void add_name(FormulaReach& out, std::size_t host, const std::string& name, int depth);
};

}  // namespace vantrel
