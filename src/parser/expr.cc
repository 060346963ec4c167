// Destruction of expression trees without recursion: sub-trees are moved to a work list first, and when
// memory for that list runs out, operator chains are rotated apart instead. Nothing here builds a tree.
#include "parser/expr.h"

#include <new>

namespace vantrel {
namespace {

void detach(ExprPtr& child, ExprList& out) {
    if (child) out.push_back(std::move(child));
}

void detach(ExprList& children, ExprList& out) {
    for (ExprPtr& child : children) detach(child, out);
    children.clear();
}

template <typename... Ptrs>
void detach_all(ExprList& out, Ptrs&... ptrs) {
    (detach(ptrs, out), ...);
}

// Moves every child of `node` to `out`, leaving the node without children.
void detach_children(VbaExpr::Node& node, ExprList& out) {
    std::visit(
        [&out](auto& kind) {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, VbaExpr::Binary>) {
                detach_all(out, kind.lhs, kind.rhs);
            } else if constexpr (std::is_same_v<K, VbaExpr::Neg> || std::is_same_v<K, VbaExpr::Not>) {
                detach_all(out, kind.operand);
            } else if constexpr (std::is_same_v<K, VbaExpr::CellsRead>) {
                detach_all(out, kind.row, kind.col);
            } else if constexpr (std::is_same_v<K, VbaExpr::Call> || std::is_same_v<K, VbaExpr::IndexedMember>) {
                detach(kind.args, out);
            } else if constexpr (std::is_same_v<K, VbaExpr::RangeOffsetRead>) {
                detach_all(out, kind.row_offset, kind.col_offset);
            } else if constexpr (std::is_same_v<K, VbaExpr::CellsFind>) {
                detach_all(out, kind.what);
                detach(kind.options, out);
            } else if constexpr (std::is_same_v<K, VbaExpr::SheetCellsRead>) {
                detach_all(out, kind.sheet, kind.row, kind.col);
            } else if constexpr (std::is_same_v<K, VbaExpr::SheetRangeRead>) {
                detach_all(out, kind.sheet);
            } else if constexpr (std::is_same_v<K, VbaExpr::WorkbookSheet>) {
                detach_all(out, kind.workbook, kind.sheet);
            } else if constexpr (std::is_same_v<K, VbaExpr::CellsEnd>) {
                detach_all(out, kind.row, kind.col);
            } else if constexpr (std::is_same_v<K, VbaExpr::Subscript>) {
                detach_all(out, kind.array);
                detach(kind.args, out);
            }
        },
        node);
}

bool is_leaf(const VbaExpr::Node& node) {
    switch (static_cast<ExprKind>(node.index())) {
        case ExprKind::Binary: case ExprKind::Neg: case ExprKind::Not: case ExprKind::CellsRead:
        case ExprKind::Call: case ExprKind::RangeOffsetRead: case ExprKind::CellsFind:
        case ExprKind::SheetCellsRead: case ExprKind::SheetRangeRead: case ExprKind::WorkbookSheet:
        case ExprKind::CellsEnd: case ExprKind::IndexedMember: case ExprKind::Subscript:
            return false;
        default:
            return true;
    }
}

ExprPtr* unary_operand(VbaExpr& expr) {
    if (auto* neg = expr.as<VbaExpr::Neg>()) return &neg->operand;
    if (auto* negation = expr.as<VbaExpr::Not>()) return &negation->operand;
    return nullptr;
}

// Frees a tree without the work list, for when no memory is left to grow it. Operator chains, the one
// nesting the parser does not bound, are taken apart without recursion: a binary left operand that is
// itself binary rotates up, taking the root as its right operand; a unary one gives up its operand and goes;
// a root without a left operand goes, its right operand taking its place. Other nodes free their children
// through their members, as deep as the parser let them nest.
void free_without_list(ExprPtr root) noexcept {
    while (root) {
        if (auto* binary = root->as<VbaExpr::Binary>()) {
            if (!binary->lhs) {
                root = std::move(binary->rhs);
                continue;
            }
            ExprPtr left = std::move(binary->lhs);
            if (auto* left_binary = left->as<VbaExpr::Binary>()) {
                binary->lhs = std::move(left_binary->rhs);
                left_binary->rhs = std::move(root);
                root = std::move(left);
            } else if (ExprPtr* operand = unary_operand(*left)) {
                binary->lhs = std::move(*operand);
            }
            continue;
        }
        if (ExprPtr* operand = unary_operand(*root)) {
            root = std::move(*operand);
            continue;
        }
        root.reset();
    }
}

}  // namespace

VbaExpr::~VbaExpr() {
    if (is_leaf(node)) return;
    ExprList pending;
    try {
        detach_children(node, pending);
        while (!pending.empty()) {
            ExprPtr next = std::move(pending.back());
            pending.pop_back();
            detach_children(next->node, pending);
            // `next` is freed here; having no children left, its own destructor does no further work.
        }
    } catch (const std::bad_alloc&) {
        // A destructor must not fail: what the list holds, and this node's chains, go without it.
        for (ExprPtr& item : pending) free_without_list(std::move(item));
        if (auto* binary = as<Binary>()) {
            free_without_list(std::move(binary->lhs));
            free_without_list(std::move(binary->rhs));
        } else if (ExprPtr* operand = unary_operand(*this)) {
            free_without_list(std::move(*operand));
        }
    }
}

}  // namespace vantrel
