// The VBA expression tree: 34 kinds of node in one tagged union, each owning its sub-expressions.
// Plain data for the interpreter to walk; it never evaluates anything and is never copied.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace vantrel {

// Comparison codes are the comparison token's tag plus 3.
enum class VbaBinaryOp : std::uint8_t {
    Add, Sub, Mul, Div, Mod, IntDiv, Pow, Eq, Ne, Lt, Le, Gt, Ge, Concat, And, Or, Xor,
};

struct VbaExpr;
struct ObjectExpr;  // parser/stmt.h
// Never null inside a finished tree, except in fields documented as optional.
using ExprPtr = std::unique_ptr<VbaExpr>;
using ExprList = std::vector<ExprPtr>;

enum class ExprKind : std::uint8_t {
    Int, Float, Str, Bool, Ident, Binary, Neg, Not, CellsRead, Call, RangeRead, RangeOffsetRead, CellsFind,
    SheetCellsRead, SheetRangeRead, WorkbookSheet, RowsCount, ColumnsCount, CellsEnd, ActiveSheet, ObjectVar,
    IsNothing, WithMember, Member, MemberPath, IndexedMember, ErrNumber, ErrDescription, ErrSource,
    ErrHelpFile, ErrHelpContext, ObjectRead, Subscript, SheetsCount,
};

// The named arguments of `Cells.Find` besides What, by their position in `VbaExpr::CellsFind::options`;
// After is kept as the row and column of its cell.
enum class FindOption : std::uint8_t {
    AfterRow, AfterCol, LookIn, LookAt, SearchOrder, SearchDirection, MatchCase, MatchByte, SearchFormat, Count
};

// Names are lower-case (they come from identifiers). A "sheet" field holds a sheet reference: a Str
// name, an Int index, ActiveSheet, ObjectVar or WorkbookSheet.
// A chain such as `1 + 2 + ... + n` is a left spine of Binary nodes as long as the chain: walk and
// free it with loops, never with recursion proportional to its length (the destructor does so).
struct VbaExpr {
    struct Int { std::int64_t value; };
    struct Float { double value; };
    struct Str { std::string text; };
    struct Bool { bool value; };
    struct Ident { std::string name; };
    struct Binary { VbaBinaryOp op; ExprPtr lhs, rhs; };
    struct Neg { ExprPtr operand; };
    struct Not { ExprPtr operand; };
    struct CellsRead { ExprPtr row, col; };
    // A function call, an array element, `WorksheetFunction.F(...)` (name "wsf_f"), a method of the With
    // object (`.Sum(...)`: "with." and the member path, "with.sum") or a bare `Range("A1")` (name "range",
    // one upper-cased Str argument).
    // by_reference[i]: argument i is written as a bare variable, array element or object, not in
    // parentheses, so a procedure may hand a new value back through it or take the object. Empty when no
    // argument is.
    struct Call { std::string name; ExprList args; std::vector<bool> by_reference = {}; };
    struct RangeRead { std::string address; };  // upper-cased
    struct RangeOffsetRead { std::string address; ExprPtr row_offset, col_offset; };
    // `Cells.Find(...)`: `what` (an empty Str when not given) and the other named arguments, each at
    // its `FindOption` position in `options` and null when not given.
    struct CellsFind { ExprPtr what; bool want_row; ExprList options = {}; };
    struct SheetCellsRead { ExprPtr sheet, row, col; };
    struct SheetRangeRead { ExprPtr sheet; std::string address; };  // upper-cased
    struct WorkbookSheet { ExprPtr workbook, sheet; };               // each an Int or Str literal
    struct RowsCount {};
    struct ColumnsCount {};
    // direction: 0 xlUp, 1 xlDown, 2 xlToLeft, 3 xlToRight; want_column: 0 for `.Row`, 1 otherwise.
    struct CellsEnd { ExprPtr row, col; std::uint8_t direction, want_column; };
    struct ActiveSheet {};
    struct ObjectVar { std::string name; };
    struct IsNothing { std::string name; };
    struct WithMember { std::vector<std::string> members; };  // one or more
    struct Member { std::string name, member; };
    struct MemberPath { std::string name; std::vector<std::string> members; };  // two or more
    struct IndexedMember { std::string name; ExprList args; std::string member; };
    struct ErrNumber {};
    struct ErrDescription {};
    struct ErrSource {};
    struct ErrHelpFile {};
    struct ErrHelpContext {};
    // A member of a range object built by steps (`r.Offset(1, 0).Value`, `ActiveCell.Row`); no member
    // reads the value. The object is shared so that this header need not know it.
    struct ObjectRead { std::shared_ptr<const ObjectExpr> object; std::vector<std::string> members; };
    // An element of the array a call gives: `Split(s, ",")(1)`, `Array(1, 2)(0)`, `f(x)(1, 2)`.
    struct Subscript { ExprPtr array; ExprList args; };
    struct SheetsCount {};  // `Worksheets.Count`, `Sheets.Count`: the workbook's sheets

    // Alternatives in ExprKind order.
    using Node = std::variant<Int, Float, Str, Bool, Ident, Binary, Neg, Not, CellsRead, Call, RangeRead,
                              RangeOffsetRead, CellsFind, SheetCellsRead, SheetRangeRead, WorkbookSheet,
                              RowsCount, ColumnsCount, CellsEnd, ActiveSheet, ObjectVar, IsNothing, WithMember,
                              Member, MemberPath, IndexedMember, ErrNumber, ErrDescription, ErrSource,
                              ErrHelpFile, ErrHelpContext, ObjectRead, Subscript, SheetsCount>;
    Node node;

    template <typename Kind>
        requires(!std::is_same_v<Kind, VbaExpr>)
    explicit VbaExpr(Kind kind) : node(std::move(kind)) {}
    VbaExpr(VbaExpr&&) noexcept = default;
    VbaExpr& operator=(VbaExpr&&) = delete;
    VbaExpr(const VbaExpr&) = delete;
    VbaExpr& operator=(const VbaExpr&) = delete;
    // Frees the sub-trees with an explicit work list, so depth costs heap, not stack; without memory for
    // the list, operator chains still free without recursion (see expr.cc).
    ~VbaExpr();

    ExprKind kind() const { return static_cast<ExprKind>(node.index()); }
    template <typename Kind>
    const Kind* as() const { return std::get_if<Kind>(&node); }
    template <typename Kind>
    Kind* as() { return std::get_if<Kind>(&node); }
};

static_assert(std::variant_size_v<VbaExpr::Node> == 34);

template <typename Kind>
ExprPtr make_expr(Kind kind) {
    return std::make_unique<VbaExpr>(std::move(kind));
}

}  // namespace vantrel
