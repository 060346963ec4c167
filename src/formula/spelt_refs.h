// The references of a formula text found by their spelling alone, for the texts the parser refuses (an
// operator, a reference form or a function the engine does not evaluate): what an edit must still move.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formula/expr.h"
#include "formula/parser.h"

namespace vantrel {

// References as the parser records them, in text order, with character spans: cells ("$A$1"), ranges
// ("A1:B2") and whole columns ("A:C", row 0 on both corners) and rows ("2:5", column 0 on both corners),
// outside texts, brackets (tables), array constants and error literals; a name followed by "(", "!" or "["
// is a function, a sheet or a table. A prefix naming another book ("[1]Data!", "'C:\[b.xlsx]Data'!") or a
// span of sheets ("Jan:Mar!") is kept whole as the qualifier's name, which no sheet of the workbook has.
// A "#REF!" after a prefix is a QualifiedRefError. Never fails.
struct SpeltRefs {
    std::vector<FormulaRef> refs;
    std::vector<QualifiedRefError> ref_errors;
};
SpeltRefs spelt_formula_refs(std::string_view body);

// What a formula text reads, by its spelling, for the texts the parser refuses too: its references (as
// spelt_formula_refs finds them), the names it uses, the tables it names and what it gives INDIRECT and
// OFFSET, which read cells they compute. Never fails. Fills `reads` afresh, keeping what its lists hold
// room for, as a caller reading many formulas would.
struct SpeltReads {
    std::vector<FormulaRef> refs;
    // Case-folded (fold_case), distinct, in text order: the names used bare and the calls of names that are no
    // function of Excel's (a LAMBDA a workbook names), but for those the formula's LET and LAMBDA bind.
    std::vector<std::string> names;
    std::vector<std::string> tables;       // case-folded (fold_case): the names before "[" ("Sales[Qty]")
    std::vector<std::string> sheet_names;  // sheets named before a name of their own ("Data!Rate")
    std::vector<std::string> indirect_texts;  // the text literals given to INDIRECT alone, doubled quotes undone
    bool indirect_computed = false;            // INDIRECT is given anything else
    bool offset = false;                       // OFFSET is called, reading about the references it is given
};
void spelt_formula_reads(std::string_view body, SpeltReads& reads);

// A corner as spelt, a part that is 0 left out ("$B", "7").
void append_spelt_corner(std::string& out, const RefCorner& corner);

}  // namespace vantrel
