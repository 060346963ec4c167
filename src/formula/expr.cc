// Construction, destruction and walking of formula syntax trees.
// Walks use an explicit stack and destruction rotates the tree: an operator chain must never become call depth.
#include "formula/expr.h"

#include <absl/container/inlined_vector.h>

namespace vantrel {
namespace {

// Frees a tree whose operator chains may be a hundred thousand deep, without recursion and without
// allocating, since a destructor may run while memory has run out. A Binary left operand that is itself
// Binary is rotated up, taking the root as its right operand; a Neg one gives up its operand and goes; a
// root without a left operand goes, its right operand taking its place. Call arguments free themselves:
// calls nest only as deep as the parser allows.
void free_chain(std::unique_ptr<FormulaExpr> root) noexcept {
    while (root) {
        if (auto* binary = std::get_if<ExprBinary>(&root->node)) {
            if (!binary->left) {
                root = std::move(binary->right);
                continue;
            }
            std::unique_ptr<FormulaExpr> left = std::move(binary->left);
            if (auto* left_binary = std::get_if<ExprBinary>(&left->node)) {
                binary->left = std::move(left_binary->right);
                left_binary->right = std::move(root);
                root = std::move(left);
            } else if (auto* neg = std::get_if<ExprNeg>(&left->node)) {
                binary->left = std::move(neg->operand);
            }
            continue;
        }
        if (auto* neg = std::get_if<ExprNeg>(&root->node)) {
            root = std::move(neg->operand);
            continue;
        }
        root.reset();
    }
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
FormulaExpr::FormulaExpr(ExprValue v) : node(std::move(v)) {}
FormulaExpr::FormulaExpr(ExprAlias a) : node(a) {}
FormulaExpr::FormulaExpr(FormulaExpr&& other) noexcept = default;

FormulaExpr& FormulaExpr::operator=(FormulaExpr&& other) noexcept {
    if (this == &other) return *this;
    // The old tree goes through the iterative destructor rather than the variant's recursive one.
    FormulaExpr old(std::move(*this));
    node = std::move(other.node);
    return *this;
}

FormulaExpr::~FormulaExpr() {
    if (auto* binary = std::get_if<ExprBinary>(&node)) {
        free_chain(std::move(binary->left));
        free_chain(std::move(binary->right));
    } else if (auto* neg = std::get_if<ExprNeg>(&node)) {
        free_chain(std::move(neg->operand));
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
