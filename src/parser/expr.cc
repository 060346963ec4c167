// Destruction of expression trees without recursion: sub-trees are moved to a work list first.
// Nothing here builds or inspects a tree beyond detaching its children.
#include "parser/expr.h"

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
            }
        },
        node);
}

bool is_leaf(const VbaExpr::Node& node) {
    switch (static_cast<ExprKind>(node.index())) {
        case ExprKind::Binary: case ExprKind::Neg: case ExprKind::Not: case ExprKind::CellsRead:
        case ExprKind::Call: case ExprKind::RangeOffsetRead: case ExprKind::CellsFind:
        case ExprKind::SheetCellsRead: case ExprKind::SheetRangeRead: case ExprKind::WorkbookSheet:
        case ExprKind::CellsEnd: case ExprKind::IndexedMember:
            return false;
        default:
            return true;
    }
}

}  // namespace

VbaExpr::~VbaExpr() {
    if (is_leaf(node)) return;
    ExprList pending;
    detach_children(node, pending);
    while (!pending.empty()) {
        ExprPtr next = std::move(pending.back());
        pending.pop_back();
        detach_children(next->node, pending);
        // `next` is freed here; having no children left, its own destructor does no further work.
    }
}

}  // namespace vantrel
