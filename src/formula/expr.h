// FormulaExpr: the syntax tree of one formula, and the references the parser records in its text.
// Trees can be as deep as an operator chain is long, so nothing here may recurse along a chain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <absl/functional/function_ref.h>

#include "types/value.h"

namespace vantrel {

// The operator of a Binary node; the numeric codes are part of the interface.
enum class FormulaBinOp : std::uint8_t {
    Add = 0, Sub = 1, Mul = 2, Div = 3, Eq = 4, Ne = 5, Lt = 6, Le = 7, Gt = 8, Ge = 9, Concat = 10,
    Range = 11  // only while parsing: the tree holds it as a call of kRangeCallName
};

// The call the ":" operator between references that functions give becomes; no formula can name it.
inline constexpr std::string_view kRangeCallName = ":";

// The call a unary plus before a reference becomes: the reference's value, never the reference itself, as
// any operator makes it (EDATE(+A1:C1, 1) is applied to each cell's value, SUM(+A1:A3) in an ordinary
// formula cuts the range to one cell). No formula can name it.
inline constexpr std::string_view kValueCallName = "+";

// Character positions (Unicode scalar values) in the formula body, end exclusive.
struct TextSpan {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const TextSpan&, const TextSpan&) = default;
};

// The sheet prefix of a reference as written before its "!".
// text keeps the quotes and doubled quotes ('It''s'); name drops them (It's); span covers text.
struct SheetQualifier {
    std::string text;
    std::string name;
    TextSpan span;
    friend bool operator==(const SheetQualifier&, const SheetQualifier&) = default;
};

// One cell address as written: "$" flags mark absolute parts. Row 0 and cells beyond the grid parse.
struct RefCorner {
    std::uint32_t col = 0;
    std::uint32_t row = 0;
    bool col_abs = false;
    bool row_abs = false;
    friend bool operator==(const RefCorner&, const RefCorner&) = default;
};

// A reference as recorded by the parser, in text order. Spans exclude the sheet prefix and its "!".
struct CellFormulaRef {
    std::optional<SheetQualifier> sheet;
    TextSpan span;
    RefCorner cell;
};
struct RangeFormulaRef {
    std::optional<SheetQualifier> sheet;
    TextSpan span;  // first corner's start to second corner's end
    TextSpan first_span;
    TextSpan second_span;
    RefCorner first;  // corners in the order written, not normalised
    RefCorner second;
};
using FormulaRef = std::variant<CellFormulaRef, RangeFormulaRef>;

struct FormulaExpr;
struct FunctionCall;

// A worksheet function's handler (formula/dispatch.h).
using FunctionHandler = Value (*)(const FunctionCall& call);

struct ExprNumber {
    double value = 0;
};
struct ExprString {
    std::string text;  // doubled quotes already reduced
};
struct ExprBool {
    bool value = false;
};
struct ExprCellRef {
    std::unique_ptr<const SheetQualifier> sheet;  // null when unqualified
    RefCorner cell;
};
struct ExprRange {
    std::unique_ptr<const SheetQualifier> sheet;
    RefCorner first;
    RefCorner second;
};
// Invariant: both operands are non-null.
struct ExprBinary {
    FormulaBinOp op = FormulaBinOp::Add;
    std::unique_ptr<FormulaExpr> left;
    std::unique_ptr<FormulaExpr> right;
};
// Invariant: the operand is non-null.
struct ExprNeg {
    std::unique_ptr<FormulaExpr> operand;
};
// A function call or a bare name (a call without arguments). The name is upper-case ASCII,
// dots and digits, as the parser read it.
struct ExprCall {
    std::string name;
    std::vector<FormulaExpr> args;
    // The worksheet function of that name, found once when the parser built the call, so that evaluating
    // it costs no lookup; null for a name that is no function and for calls built elsewhere, which are
    // looked up by name.
    FunctionHandler function = nullptr;
    // Written without parentheses: a LET or LAMBDA name, or a name none defines. Excel never calls a
    // function written so (=PI is #NAME?, =PI() is pi).
    bool bare = false;
};

// Nodes that evaluation builds: when a function taking one value is applied to each element of an array,
// its arguments are the element (ExprValue) and, for a parameter that takes the whole argument, the
// written argument itself (ExprAlias, which evaluates and refers as its target). The parser builds one
// ExprValue only: #REF! for what an edit left of a reference it removed, itself a reference to nothing.
struct ExprValue {
    Value value;
};
struct ExprAlias {
    const FormulaExpr* target = nullptr;
};

enum class ExprKind : std::uint8_t { Number, String, Bool, CellRef, Range, Binary, Neg, Call, Value, Alias };

// One node; it owns its children. Move-only. Destroying a tree rotates its chains apart, so a chain of a
// hundred thousand operators frees without deep recursion and without allocating.
struct FormulaExpr {
    std::variant<ExprNumber, ExprString, ExprBool, ExprCellRef, ExprRange, ExprBinary, ExprNeg, ExprCall, ExprValue,
                 ExprAlias>
        node;

    FormulaExpr(ExprNumber n);
    FormulaExpr(ExprString s);
    FormulaExpr(ExprBool b);
    FormulaExpr(ExprCellRef r);
    FormulaExpr(ExprRange r);
    FormulaExpr(ExprBinary b);
    FormulaExpr(ExprNeg n);
    FormulaExpr(ExprCall c);
    FormulaExpr(ExprValue v);
    FormulaExpr(ExprAlias a);
    FormulaExpr(FormulaExpr&& other) noexcept;
    FormulaExpr& operator=(FormulaExpr&& other) noexcept;
    FormulaExpr(const FormulaExpr&) = delete;
    FormulaExpr& operator=(const FormulaExpr&) = delete;
    ~FormulaExpr();

    ExprKind kind() const { return static_cast<ExprKind>(node.index()); }
    template <typename T>
    const T* as() const { return std::get_if<T>(&node); }
};

FormulaExpr make_binary(FormulaBinOp op, FormulaExpr left, FormulaExpr right);
FormulaExpr make_neg(FormulaExpr operand);

// Visits every node once, a node before its children and children left to right, with an explicit
// stack; stops early when visit returns false, and then returns false itself.
bool for_each_node(const FormulaExpr& root, absl::FunctionRef<bool(const FormulaExpr&)> visit);

}  // namespace vantrel
