// Construction, destruction and walking of formula syntax trees.
// Every walk here uses an explicit stack: a left-deep operator chain must never become call depth.
#include "formula/expr.h"

#include <absl/container/inlined_vector.h>

namespace vantrel {
namespace {

using OwnedStack = absl::InlinedVector<std::unique_ptr<FormulaExpr>, 8>;

// Moves the node's Binary and Neg children onto the stack, leaving it childless. Call arguments stay:
// their own destructors handle them, and calls nest at most as deep as the parser allows.
void detach_children(FormulaExpr& expr, OwnedStack& stack) {
    if (auto* binary = std::get_if<ExprBinary>(&expr.node)) {
        if (binary->left) stack.push_back(std::move(binary->left));
        if (binary->right) stack.push_back(std::move(binary->right));
    } else if (auto* neg = std::get_if<ExprNeg>(&expr.node)) {
        if (neg->operand) stack.push_back(std::move(neg->operand));
    }
}

bool has_owned_children(const FormulaExpr& expr) {
    if (const auto* binary = expr.as<ExprBinary>()) return binary->left || binary->right;
    if (const auto* neg = expr.as<ExprNeg>()) return neg->operand != nullptr;
    return false;
}

}  // namespace

FormulaExpr::FormulaExpr(ExprNumber n) : node(n) {}
FormulaExpr::FormulaExpr(ExprString s) : node(std::move(s)) {}
FormulaExpr::FormulaExpr(ExprBool b) : node(b) {}
FormulaExpr::FormulaExpr(ExprCellRef r) : node(std::move(r)) {}
FormulaExpr::FormulaExpr(ExprRange r) : node(std::move(r)) {}
FormulaExpr::FormulaExpr(ExprBinary b) : node(std::move(b)) {}
FormulaExpr::FormulaExpr(ExprNeg n) : node(std::move(n)) {}
FormulaExpr::FormulaExpr(ExprCall c) : node(std::move(c)) {}
FormulaExpr::FormulaExpr(FormulaExpr&& other) noexcept = default;

FormulaExpr& FormulaExpr::operator=(FormulaExpr&& other) noexcept {
    if (this == &other) return *this;
    // The old tree goes through the iterative destructor rather than the variant's recursive one.
    FormulaExpr old(std::move(*this));
    node = std::move(other.node);
    return *this;
}

FormulaExpr::~FormulaExpr() {
    if (!has_owned_children(*this)) return;
    OwnedStack stack;
    detach_children(*this, stack);
    while (!stack.empty()) {
        std::unique_ptr<FormulaExpr> next = std::move(stack.back());
        stack.pop_back();
        detach_children(*next, stack);
        // next is freed here, childless.
    }
}

FormulaExpr make_binary(FormulaBinOp op, FormulaExpr left, FormulaExpr right) {
    return FormulaExpr(ExprBinary{op, std::make_unique<FormulaExpr>(std::move(left)),
                                  std::make_unique<FormulaExpr>(std::move(right))});
}

FormulaExpr make_neg(FormulaExpr operand) {
    return FormulaExpr(ExprNeg{std::make_unique<FormulaExpr>(std::move(operand))});
}

bool for_each_node(const FormulaExpr& root, absl::FunctionRef<bool(const FormulaExpr&)> visit) {
    absl::InlinedVector<const FormulaExpr*, 32> stack;
    stack.push_back(&root);
    while (!stack.empty()) {
        const FormulaExpr& expr = *stack.back();
        stack.pop_back();
        if (!visit(expr)) return false;
        // Children are pushed last first so that they are visited in written order.
        switch (expr.kind()) {
            case ExprKind::Binary: {
                const auto& binary = std::get<ExprBinary>(expr.node);
                stack.push_back(binary.right.get());
                stack.push_back(binary.left.get());
                break;
            }
            case ExprKind::Neg: stack.push_back(std::get<ExprNeg>(expr.node).operand.get()); break;
            case ExprKind::Call: {
                const auto& args = std::get<ExprCall>(expr.node).args;
                for (auto it = args.rbegin(); it != args.rend(); ++it) stack.push_back(&*it);
                break;
            }
            default: break;
        }
    }
    return true;
}

}  // namespace vantrel
