// The worksheet-function dispatcher: the handler convention, the name table and the argument routines
// that every family of functions shares. Dispatch itself evaluates, counts and converts nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "formula/convert.h"
#include "formula/expr.h"
#include "records/cell.h"
#include "records/cell_rect.h"
#include "types/hash_map.h"
#include "types/value.h"

namespace vantrel {

// What a handler receives. A handler checks the argument count first, before evaluating anything, with
// a message that names the function ("ABS requires 1 argument"); then evaluates only the arguments it
// needs, left to right, each followed at once by its conversion, with eval_formula_expr (a scalar) or
// expand_arg_values (an argument that may be a range). It returns a Value (possibly an error value) or
// throws the first Failure unchanged; numeric results go through number_result unless its family says
// otherwise. A handler that evaluates arguments sits on the recursion path of nested calls (a thousand
// levels must fit the stack of the sanitizer build): keep bulky locals in helpers it calls.
struct FunctionCall {
    std::string_view name;               // upper-case, the name it was called under
    std::span<const FormulaExpr> args;   // unevaluated, in written order
    const CellMap& cells;                // the active sheet, read-only
};

struct FunctionEntry {
    std::string_view name;
    FunctionHandler handler;
};

inline constexpr std::size_t kMaxFunctionNameLength = 16;

// An index over the name tables of the function families. Names are exact: upper-case ASCII letters,
// digits and dots, 1 to 16 characters, each once; the constructor throws Failure on any other.
// Lookup hashes the name in place and never allocates; longer names are refused unhashed.
class FunctionTable {
public:
    explicit FunctionTable(std::initializer_list<std::span<const FunctionEntry>> families);
    FunctionHandler find(std::string_view name) const;
    std::size_t size() const { return handlers_.size(); }

private:
    HashMap<std::string_view, FunctionHandler> handlers_;
};

// The table of every family that is built in (see dispatch.cc for how a family joins it).
const FunctionTable& worksheet_functions();

// The handler of the name; else what the innermost FunctionsBeyondTable of the thread answers; else the
// error value #NAME?, the arguments left alone.
Value call_worksheet_function(std::string_view name, std::span<const FormulaExpr> args, const CellMap& cells);

// Functions that no family lists, such as those of a macro module a run has loaded, answered on this
// thread while the scope lives (scopes nest, the innermost wins). answer gives the call's value, or
// nothing for a name it does not know either, which stays #NAME?. It may evaluate the arguments and
// throw Failure as a handler does; it never changes the cells being read.
class FunctionsBeyondTable {
public:
    using Answer = std::optional<Value> (*)(void* context, std::string_view name, std::span<const FormulaExpr> args,
                                            const CellMap& cells);
    FunctionsBeyondTable(Answer answer, void* context);
    ~FunctionsBeyondTable();
    FunctionsBeyondTable(const FunctionsBeyondTable&) = delete;
    FunctionsBeyondTable& operator=(const FunctionsBeyondTable&) = delete;

private:
    friend Value call_worksheet_function(std::string_view, std::span<const FormulaExpr>, const CellMap&);
    Answer answer_;
    void* context_;
    const FunctionsBeyondTable* outer_;
};

// Frees the answer a call applied to the elements of its arguments kept for the call around it: once a
// whole formula has its value, none can take it.
void release_retried_answer() noexcept;

// call_worksheet_function for a call node, through the handler found when it was parsed.
Value call_worksheet_function(const ExprCall& call, const CellMap& cells);

inline constexpr std::uint64_t kMaxExpandedCells = 1'000'000;

// What a reference argument stands for: the cells of a normalised rectangle, or the error value a
// function that builds references gave instead (OFFSET off the sheet, INDEX beyond its range).
using ArgReference = std::variant<CellRect, ErrorKind>;

// The reference an argument is: a Range node its rectangle, a CellRef its cell, a call of OFFSET,
// INDIRECT, INDEX, XLOOKUP, CHOOSE or IF the range it gives, a ":" between two of these the rectangle
// spanning both, a LET name bound to a reference that reference (arguments evaluated on the way);
// nothing for any other expression, whose value is the argument. A function that takes ranges reads its arguments
// through this (expand_arg_values does), so a range built by a function counts as one. The rectangle is
// not checked against the 1,000,000-cell cap here.
std::optional<ArgReference> reference_arg(const FormulaExpr& expr, const CellMap& cells);

// Whether a call as written may give a reference: a name (a LET name may be bound to one), ":", or a call
// of CHOOSE, IF, INDEX, INDIRECT, OFFSET or XLOOKUP. (LET is left out: its value is what its callers take.)
bool may_give_reference(const ExprCall& call);

// A reference where one value is needed: one cell gives its stored value; several cells the one that
// the formula's own cell crosses (a one-column range the cell in its row, a one-row range the cell in its
// column), else #VALUE!; an error value itself.
Value single_value_of(const ArgReference& reference, const CellMap& cells);

// The ":" operator between two references that functions give (B2:INDEX(B2:B9,3)): the rectangle
// spanning both; #VALUE! when either is no reference, an error value of either that error.
ArgReference spanned_reference(std::span<const FormulaExpr> args, const CellMap& cells);

// A reference where an operand or a value argument meets it: in array context (eval.h) its cells as an
// array of its rows and columns (one cell its value), else single_value_of; an error value itself.
Value reference_value(const ArgReference& reference, const CellMap& cells);

// The stored values of a rectangle row by row (Empty where no cell is stored), after the cap check:
// "Range too large ({} cells); maximum is 1,000,000" before anything is read.
std::vector<Value> rect_values(const CellRect& rect, const CellMap& cells);

// The number of cells of a rectangle, failing as rect_values does when it is over the cap.
std::uint64_t checked_cell_count(const CellRect& rect);

// Raises the cap on a reference's cells on this thread while it lives, for a caller outside formulas whose
// ranges reach further (VBA's WorksheetFunction over whole columns, as its macros read them): over it the
// failure is "Range too large ({} cells); maximum is {}" with `shown`, the cap as written. Scopes nest.
class ReferenceCellCap {
public:
    ReferenceCellCap(std::uint64_t cells, std::string_view shown);
    ~ReferenceCellCap();
    ReferenceCellCap(const ReferenceCellCap&) = delete;
    ReferenceCellCap& operator=(const ReferenceCellCap&) = delete;

private:
    std::uint64_t outer_cells_;
    std::string_view outer_shown_;
};

// The values of one argument, which is evaluated in array context: a reference (reference_arg) gives copies of its cells' stored values (Empty
// where none) row by row over the normalised rectangle, and throws "Range too large ({} cells); maximum
// is 1,000,000" before reading anything when it covers more cells; a reference that is an error value
// gives that one value; any other expression gives its evaluated value: the elements of an Array value in
// order (an array among them stays one element), else the one value.
std::vector<Value> expand_arg_values(const FormulaExpr& expr, const CellMap& cells);

// expand_arg_values for a caller that already holds the argument's reference_arg, so that the argument
// is not evaluated twice.
std::vector<Value> reference_values(const std::optional<ArgReference>& reference, const FormulaExpr& expr,
                                    const CellMap& cells);

// The rectangle of a Range node, its corners put in order, whatever its size.
CellRect range_rect(const ExprRange& range);

// The normalised rectangle that expand_arg_values reads for a Range node, after the same 1,000,000-cell
// check (and failure). For callers that visit many arguments' values: a range's cells can be read when
// they are reached, since reading them cannot fail, instead of holding every list at once.
CellRect expandable_rect(const ExprRange& range);

// Several results as one value: none gives Empty, one gives itself, more give an Array in order, of
// cols columns (one column unless given).
Value array_result(std::vector<Value> values, std::uint32_t cols = 1);

}  // namespace vantrel
