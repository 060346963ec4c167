// A formula made only of +, -, *, / over cell references and number literals, compiled once into a flat
// postfix program whose references a pass resolves to the cells' stored values, so that evaluating it
// walks no tree, hashes no position and allocates nothing. It answers exactly as the evaluator does, and
// declines (the caller then evaluates the tree) wherever an operand is anything but a number or a blank.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "formula/expr.h"
#include "records/cell.h"
#include "types/value.h"

namespace vantrel {

struct ArithStep {
    enum class Kind : std::uint8_t { Ref, Number, Error, Op };
    Kind kind = Kind::Number;
    FormulaBinOp op = FormulaBinOp::Add;  // Op
    ErrorKind error = ErrorKind::Num;     // Error: a literal with no finite value
    bool row_abs = false;                 // Ref: the parts of cell that a copy of the formula keeps
    bool col_abs = false;
    double number = 0;                    // Number
    CellPos cell;                         // Ref
};

struct ArithProgram {
    std::vector<ArithStep> steps;  // postfix: operands before their operator, left before right
    std::size_t refs = 0;          // Ref steps, each taking the next slot of the resolved values in order
};

// The program of a tree whose root is an operator and whose nodes are all +, -, *, / between unqualified
// cell references and number literals; nothing for any other tree.
std::optional<ArithProgram> compile_arith(const FormulaExpr& tree);

// Appends, for each Ref step in order, the stored value of its cell (null where the map holds none). For
// a copy of the formula rows and columns below and right of it, its relative references moved by as many
// (which the copy's text must keep on the sheet).
void resolve_arith_refs(const ArithProgram& program, const CellMap& cells, std::vector<const Value*>& slots,
                        std::uint32_t rows = 0, std::uint32_t columns = 0);

// The value the evaluator gives for the program's formula, as its cell stores it, reading the values
// through slots (the program's own, from resolve_arith_refs); nothing where an operand read is neither
// Integer, Float nor blank.
std::optional<Value> run_arith(const ArithProgram& program, std::span<const Value* const> slots);

}  // namespace vantrel
