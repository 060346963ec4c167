// Argument lists of the statistical families: the values of several arguments in order, their numbers,
// and paired number lists. Ranges are read in place, under the expansion cap; nothing keeps state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <absl/functional/function_ref.h>

#include "formula/column_cells.h"
#include "formula/dispatch.h"

namespace vantrel {

// One argument as expand_arg_values lists it, without copying a range's values: a range (written, or
// given by a function such as OFFSET) is checked against the cap when this is made and its cells are read
// when asked for (Empty where none); any other expression is evaluated once, in the formula's context
// (eval.h: a range meeting an operator in it may be cut to one cell), and its list is an array value's
// elements or else that one value. The map must not change while this lives.
class ArgCells {
public:
    ArgCells(const FormulaExpr& expr, const CellMap& cells);
    ArgCells(ArgCells&&) = default;
    ArgCells(const ArgCells&) = delete;
    ArgCells& operator=(const ArgCells&) = delete;

    // The error of an argument that is a reference to nothing (#REF! where an edit removed one, a name
    // past the grid); such a list holds that error alone.
    std::optional<ErrorKind> reference_error() const { return reference_error_; }
    std::uint64_t size() const { return size_; }
    // Whether the list is an array's elements rather than a reference's cells.
    bool holds_array() const { return !is_range_ && scalar_.is(ValueTag::Array); }
    // Values per row: a range's columns, 1 for any other list.
    std::uint64_t width() const { return width_; }
    // Value i of the row-major list, i < size().
    const Value& at(std::uint64_t i) const;
    // Every value in list order.
    void for_each(absl::FunctionRef<void(const Value&)> visit) const;
    // out[k] = &value (begin + k) for each k below count where wanted[k] is set and begin + k < size().
    // Looking a block of cells up in one tight loop lets the lookups of a long column, each a cache miss
    // in a large sheet, wait on memory together.
    void look_up(std::uint64_t begin, std::size_t count, const char* wanted, const Value** out) const;
    // A byte per value for a caller's findings about the values, shared under key by the recalculation pass
    // (scoped_column_memo); empty where none is offered.
    std::span<std::int8_t> memo(std::string_view key) const;

private:
    const CellMap& cells_;
    bool is_range_ = false;
    CellRect rect_{};
    std::uint64_t width_ = 1;
    std::uint64_t size_ = 1;
    Value scalar_;
    std::optional<ErrorKind> reference_error_;
    // A one-column range's stored cells in row order, where a recalculation pass lists them.
    std::optional<std::span<const ColumnCell>> column_;

    CellPos pos_at(std::uint64_t i) const;
    const Value& stored(const CellPos& pos) const;
};

// The values of arguments [from, count) in the order of their concatenated expanded lists (what
// collect_all_arg_values lists), each argument expanded only when the one before it is done.
void for_each_arg_value(const FunctionCall& call, std::size_t from, absl::FunctionRef<void(const Value&)> visit);

// How SUM, the statistics and the financial lists read their arguments' values.
struct NumberRules {
    bool skip_errors = false;  // AGGREGATE's options that ignore error values
    bool a_form = false;       // AVERAGEA and its kin: text in a reference or array counts 0, a Boolean 1 or 0
    bool capped = true;        // false: a range over 1,000,000 cells is read (its stored cells) without failing
    bool skip_typed_text = false;  // a text typed as an argument that reads as no number is passed over (MODE)
    bool errors_as_value = false;  // an error value among a reference's or an array's values is #VALUE! (IRR)
};

// The numbers of arguments [from, to) in the order of their concatenated lists, as Excel takes them:
// a reference's (or an array's) Integer, Float and Date values, other cells skipped; a value given
// directly as the number it converts to (TRUE 1, "2" 2), a text that reads as no number #VALUE!. The first
// error value met is the function's answer (thrown as ErrorValueAnswer) and nothing after it is read. A
// reference is taken whole; any other expression is evaluated in the formula's context, as ArgCells.
void for_each_argument_number(const FunctionCall& call, std::size_t from, std::size_t to, NumberRules rules,
                              absl::FunctionRef<void(double)> add);
std::vector<double> argument_numbers_or_answer(const FunctionCall& call, std::size_t from, std::size_t to,
                                               NumberRules rules = {});

// Argument i as one number, a text read as read_number_text reads it (a date text is its serial): an
// error value is the function's answer, a text that reads as no number #VALUE! (both thrown as
// ErrorValueAnswer); arrays and records keep their failures.
double number_or_answer(const FunctionCall& call, std::size_t i);
// The same, except that TRUE and FALSE are #VALUE!, as the functions Excel took over from the Analysis
// ToolPak take them (MROUND, XNPV's rate, XIRR's guess).
double non_boolean_number_or_answer(const FunctionCall& call, std::size_t i);
// Argument i as a condition (formula_condition): TRUE, FALSE, numbers, the texts TRUE and FALSE; an error
// value is the answer and any other text #VALUE!.
bool flag_or_answer(const FunctionCall& call, std::size_t i);

// The pairs of numbers of the two arguments of CORREL, PEARSON-like functions and the covariances: the two
// lists of values must be of one size (else #N/A); a position where either value is a text, a Boolean or
// a blank is dropped. An error value in either list is the answer: the first list's first error wins over
// the second's, #NULL! giving way to any other. Throws "{} requires 2 arguments" with name.
std::pair<std::vector<double>, std::vector<double>> paired_numeric_args(std::string_view name, const FunctionCall& call);

// A computed number as a cell can hold it: NaN becomes #NUM!, anything else goes through number_result
// (or stays Float).
Value number_result_or_num(double x);
Value float_result_or_num(double x);

}  // namespace vantrel
