// Arithmetic formulas as postfix programs. Each intermediate result goes through number_result as the
// evaluator's does, so whole results are Integers, non-finite ones #NUM!, and the first error in evaluation
// order (a left operand's before a right one's) is the answer.
#include "formula/arith_program.h"

#include <absl/container/inlined_vector.h>

#include "formula/convert.h"

namespace vantrel {
namespace {

// The only operators a program may hold; compile_arith declines a tree that uses any other.
bool is_arith(FormulaBinOp op) {
    return op == FormulaBinOp::Add || op == FormulaBinOp::Sub || op == FormulaBinOp::Mul || op == FormulaBinOp::Div;
}

// A number as the evaluator hands it on: number_result turns it into a Value and the next operator
// converts it back, which only folds -0 into 0 (an Integer) and saturates 2^63.
struct Operand {
    double number = 0;
    // Set when the operand is an error value, which apply passes on in place of any arithmetic.
    std::optional<ErrorKind> error;
};

// An Integer is widened to a double; any other tag that is not an error is read through number().
Operand operand_of(const Value& value) {
    if (value.is(ValueTag::Error)) return Operand{0, value.error()};
    if (value.is(ValueTag::Integer)) return Operand{static_cast<double>(value.integer()), std::nullopt};
    return Operand{value.number(), std::nullopt};
}

// The left operand's error wins over the right one's, so with both A1 and B1 errors A1/B1 answers
// A1's. Each result goes back through number_result, so 6/2 is handed on as the Integer 3 and 7/2
// as 3.5.
Operand apply(FormulaBinOp op, const Operand& a, const Operand& b) {
    if (a.error) return a;
    if (b.error) return b;
    double x = 0;
    switch (op) {
        case FormulaBinOp::Add: x = a.number + b.number; break;
        case FormulaBinOp::Sub: x = a.number - b.number; break;
        case FormulaBinOp::Mul: x = a.number * b.number; break;
        // Only Div reaches here. A divisor of exactly 0, including a blank read as 0, answers
        // #DIV/0! without dividing.
        default:
            if (b.number == 0.0) return Operand{0, ErrorKind::DivZero};
            x = a.number / b.number;
            break;
    }
    return operand_of(number_result(x));
}

}  // namespace

// The root must be an operator, so a bare reference or literal gives nothing.
std::optional<ArithProgram> compile_arith(const FormulaExpr& tree) {
    if (tree.kind() != ExprKind::Binary) return std::nullopt;
    ArithProgram program;
    // Postfix by an explicit stack: a node is emitted after both its operands.
    std::vector<std::pair<const FormulaExpr*, bool>> pending{{&tree, false}};
    while (!pending.empty()) {
        auto [node, expanded] = pending.back();
        pending.pop_back();
        if (const auto* binary = node->as<ExprBinary>()) {
            if (!is_arith(binary->op)) return std::nullopt;
            if (expanded) {
                ArithStep& step = program.steps.emplace_back();
                step.kind = ArithStep::Kind::Op;
                step.op = binary->op;
            } else {
                // Re-pushed as expanded beneath its right and then its left operand, so the left
                // is popped and emitted first: A1+2*B1 gives A1, 2, B1, *, +.
                pending.push_back({node, true});
                pending.push_back({binary->right.get(), false});
                pending.push_back({binary->left.get(), false});
            }
        } else if (const auto* number = node->as<ExprNumber>()) {
            // A literal is stored as the evaluator would hand it on, so a literal with no finite
            // value becomes an Error step at compile time.
            const Operand literal = operand_of(number_result(number->value));
            ArithStep step;
            step.kind = literal.error ? ArithStep::Kind::Error : ArithStep::Kind::Number;
            step.number = literal.number;
            if (literal.error) step.error = *literal.error;
            program.steps.push_back(step);
        } else if (const auto* ref = node->as<ExprCellRef>()) {
            // A reference qualified by a sheet is declined, since slots are resolved only in the
            // one map given.
            if (ref->sheet != nullptr) return std::nullopt;
            ArithStep step;
            step.kind = ArithStep::Kind::Ref;
            step.cell = CellPos{ref->cell.row, ref->cell.col};
            step.row_abs = ref->cell.row_abs;
            step.col_abs = ref->cell.col_abs;
            program.steps.push_back(step);
            ++program.refs;
        } else {
            return std::nullopt;
        }
    }
    return program;
}

// Slots are appended, not cleared. The absolute parts of a reference stay put and the relative
// ones move, so a relative row 2 with rows = 3 reads row 5.
void resolve_arith_refs(const ArithProgram& program, const CellMap& cells, std::vector<const Value*>& slots,
                        std::uint32_t rows, std::uint32_t columns) {
    for (const ArithStep& step : program.steps) {
        if (step.kind != ArithStep::Kind::Ref) continue;
        const CellPos cell{step.row_abs ? step.cell.row : step.cell.row + rows,
                           step.col_abs ? step.cell.col : step.cell.col + columns};
        const auto it = cells.find(cell);
        slots.push_back(it == cells.end() ? nullptr : &it->second.value);
    }
}

std::optional<Value> run_arith(const ArithProgram& program, std::span<const Value* const> slots) {
    absl::InlinedVector<Operand, 8> stack;
    std::size_t slot = 0;
    for (const ArithStep& step : program.steps) {
        switch (step.kind) {
            case ArithStep::Kind::Ref: {
                // Slots must hold a value for each Ref step, in step order; each Ref step consumes
                // the next one.
                const Value* value = slots[slot++];
                // A missing or blank cell counts as 0.
                if (value == nullptr || value->is(ValueTag::Empty)) {
                    stack.push_back(Operand{});
                } else if (value->is(ValueTag::Integer) || value->is(ValueTag::Float)) {
                    stack.push_back(operand_of(*value));
                } else {
                    // Any other stored value, an error value among them, declines, and the tree's
                    // evaluator then decides how it is read.
                    return std::nullopt;
                }
                break;
            }
            case ArithStep::Kind::Number: stack.push_back(Operand{step.number, std::nullopt}); break;
            case ArithStep::Kind::Error: stack.push_back(Operand{0, step.error}); break;
            case ArithStep::Kind::Op: {
                // Postfix order guarantees two operands here; the right is popped and the left is
                // overwritten with the result.
                const Operand right = stack.back();
                stack.pop_back();
                stack.back() = apply(step.op, stack.back(), right);
                break;
            }
        }
    }
    // The last operator leaves exactly one operand, whose error or number becomes the cell's
    // value.
    const Operand& result = stack.back();
    if (result.error) return Value(*result.error);
    return number_result(result.number);
}

}  // namespace vantrel
