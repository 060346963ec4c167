// Work done in place of copies: `s = s & piece` appends to the text the variable holds, so a text built
// piece by piece costs its length, not its length squared. Taken only where nothing can tell the difference.
#include <absl/container/inlined_vector.h>

#include "vm/vba_interp.h"
#include "vm/vba_ops.h"
#include "vm/vba_text.h"

namespace vantrel {

bool vba_expr_runs_no_procedure(VbaRun& run, const VbaExpr& expr) {
    switch (expr.kind()) {
        case ExprKind::Int:
        case ExprKind::Float:
        case ExprKind::Str:
        case ExprKind::Bool: return true;
        // A Function's name without parentheses calls it when no variable holds the name.
        case ExprKind::Ident: return !run.vm.vba_functions.contains(expr.as<VbaExpr::Ident>()->name);
        default: break;
    }
    run.check_stack();
    switch (expr.kind()) {
        case ExprKind::Binary: {
            const auto& binary = *expr.as<VbaExpr::Binary>();
            return vba_expr_runs_no_procedure(run, *binary.lhs) && vba_expr_runs_no_procedure(run, *binary.rhs);
        }
        case ExprKind::Neg: return vba_expr_runs_no_procedure(run, *expr.as<VbaExpr::Neg>()->operand);
        case ExprKind::Not: return vba_expr_runs_no_procedure(run, *expr.as<VbaExpr::Not>()->operand);
        case ExprKind::CellsRead: {
            const auto& cells = *expr.as<VbaExpr::CellsRead>();
            return vba_expr_runs_no_procedure(run, *cells.row) && vba_expr_runs_no_procedure(run, *cells.col);
        }
        case ExprKind::Call: {
            const auto& call = *expr.as<VbaExpr::Call>();
            if (run.vm.vba_functions.contains(call.name)) return false;
            for (const ExprPtr& arg : call.args) {
                if (!vba_expr_runs_no_procedure(run, *arg)) return false;
            }
            return true;
        }
        default: return false;
    }
}

bool append_text_in_place(VbaRun& run, const VbaStmt::Assign& stmt) {
    absl::InlinedVector<const VbaExpr*, 4> pieces;  // the right operands, last one first
    const VbaExpr* left = stmt.value.get();
    while (const auto* binary = left->as<VbaExpr::Binary>()) {
        if (binary->op != VbaBinaryOp::Concat) return false;
        pieces.push_back(binary->rhs.get());
        left = binary->lhs.get();
    }
    const auto* target = left->as<VbaExpr::Ident>();
    if (pieces.empty() || target == nullptr || target->name != stmt.name) return false;
    const VbaVariables::Slot slot = run.slot(stmt.name);
    const Value* held = run.vm.variables.get(slot);
    if (held == nullptr || !held->is(ValueTag::Str)) return false;
    for (const VbaExpr* piece : pieces) {
        if (!vba_expr_runs_no_procedure(run, *piece)) return false;
    }
    // Every piece is evaluated, left to right, before the text changes: a failing piece leaves it whole.
    // Each piece adds what "&" makes of it next to a text: a text itself, Null nothing.
    absl::InlinedVector<Value, 4> texts;
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
        Value piece = eval_vba_expr(run, **it);
        if (!piece.is(ValueTag::Str)) piece = apply_vba_binary_op(VbaBinaryOp::Concat, Value(std::string()), piece);
        texts.push_back(std::move(piece));
    }
    // Looked up again: reading a name for the first time may have grown the variable store.
    Value* stored = run.vm.variables.get(slot);
    std::string& text = *std::get<Box<std::string>>(*stored);
    std::uint64_t length = text.size();
    for (const Value& piece : texts) length += piece.text().size();
    check_vba_text_size(length);
    for (const Value& piece : texts) text += piece.text();
    return true;
}

}  // namespace vantrel
