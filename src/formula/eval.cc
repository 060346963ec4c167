// The formula evaluator: literals, references, operators, and calls through scopes (LET names and the
// LAMBDAs they name) and the dispatcher.
// A left-deep operator chain is evaluated along an explicit list, never by recursion on its length.
#include "formula/eval.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <absl/container/inlined_vector.h>

#include "formula/array_args.h"
#include "formula/convert.h"
#include "formula/dispatch.h"
#include "formula/functions_lambda.h"
#include "formula/param_kinds.h"
#include "formula/scopes.h"
#include "formula/text_args.h"
#include "types/failure.h"

namespace vantrel {
namespace {

[[gnu::tls_model("initial-exec")]] thread_local std::optional<CellPos> own_cell;
[[gnu::tls_model("initial-exec")]] thread_local bool array_context = true;

// eval_formula_expr, eval_neg, eval_binary_chain and fold_right_operand recur once per nesting level
// (calls add the dispatcher and a handler). Every other step, Value moves and assignments included,
// runs out of line so that those frames stay small: the sanitizer build gives each inlined temporary
// its own guarded stack slot.

Value apply_binary(FormulaBinOp op, Value left, Value right);
Value negate(const Value& value);

// The number a plain operand stands for (a blank 0; a Boolean 1 or 0 in arithmetic only); false for any other.
bool plain_operand(const Value& v, bool arithmetic, double& x) {
    switch (v.tag()) {
        case ValueTag::Integer: x = static_cast<double>(v.integer()); return true;
        case ValueTag::Float: x = v.number(); return true;
        case ValueTag::Empty: x = 0; return true;
        case ValueTag::Boolean: x = v.boolean() ? 1 : 0; return arithmetic;
        default: return false;
    }
}

// The answer apply_binary gives for two operands that are plain numbers (arithmetic also takes Booleans
// and blanks, a comparison blanks beside numbers), worked out without converting or copying them; nothing
// for any other pair. The long arrays of conditions and amounts go through here.
std::optional<Value> plain_binary(FormulaBinOp op, const Value& a, const Value& b) {
    const bool arithmetic = op == FormulaBinOp::Add || op == FormulaBinOp::Sub || op == FormulaBinOp::Mul ||
                            op == FormulaBinOp::Div;
    if (op == FormulaBinOp::Concat) return std::nullopt;
    double x = 0, y = 0;
    if (!plain_operand(a, arithmetic, x) || !plain_operand(b, arithmetic, y)) return std::nullopt;
    switch (op) {
        case FormulaBinOp::Add: return number_result(x + y);
        case FormulaBinOp::Sub: return number_result(x - y);
        case FormulaBinOp::Mul: return number_result(x * y);
        case FormulaBinOp::Div: return y == 0.0 ? Value(ErrorKind::DivZero) : number_result(x / y);
        default: break;
    }
    if (std::isnan(x) || std::isnan(y)) return std::nullopt;
    std::partial_ordering order = x <=> y;
    if (a.is(ValueTag::Integer) && b.is(ValueTag::Integer)) order = a.integer() <=> b.integer();
    switch (op) {
        case FormulaBinOp::Eq: return Value(order == 0);
        case FormulaBinOp::Ne: return Value(order != 0);
        case FormulaBinOp::Lt: return Value(order < 0);
        case FormulaBinOp::Le: return Value(order <= 0);
        case FormulaBinOp::Gt: return Value(order > 0);
        case FormulaBinOp::Ge: return Value(order >= 0);
        default: return std::nullopt;
    }
}

bool is_comparison(FormulaBinOp op) { return op >= FormulaBinOp::Eq && op <= FormulaBinOp::Ge; }

// A comparison operand (formula arrays are compared element by element before this).
const Value& scalar(const Value& value) {
    if (value.is(ValueTag::VbaArray)) fail("Cannot compare an array");
    return value;
}

// A comparison between two values that are neither formula arrays nor error values.
Value compare_scalars(FormulaBinOp op, const Value& left, const Value& right) {
    switch (op) {
        // Equality of scalars never fails: NaN, which has no place in the order, equals nothing.
        case FormulaBinOp::Eq:
            return Value(order_formula_values(scalar(left), scalar(right)) == std::strong_ordering::equal);
        case FormulaBinOp::Ne:
            return Value(order_formula_values(scalar(left), scalar(right)) != std::strong_ordering::equal);
        case FormulaBinOp::Lt: return Value(compare_formula_values(scalar(left), scalar(right)) < 0);
        case FormulaBinOp::Le: return Value(compare_formula_values(scalar(left), scalar(right)) <= 0);
        case FormulaBinOp::Gt: return Value(compare_formula_values(scalar(left), scalar(right)) > 0);
        case FormulaBinOp::Ge: return Value(compare_formula_values(scalar(left), scalar(right)) >= 0);
        default: return Value();
    }
}

// An operator between arrays (or an array and a value) works element by element, the operands paired as
// Excel pairs them (array_args.h). A comparison reads its operands where they lie, so that the texts of a
// long range are not copied to be compared.
[[gnu::noinline]] Value element_result(FormulaBinOp op, const Value& a, const Value& b) {
    if (std::optional<Value> plain = plain_binary(op, a, b)) return std::move(*plain);
    if (is_comparison(op) && !a.is(ValueTag::Array) && !b.is(ValueTag::Array) && !a.is(ValueTag::Error) &&
        !b.is(ValueTag::Error)) {
        return compare_scalars(op, a, b);
    }
    return apply_binary(op, a, b);
}

// A text operand of arithmetic as the number it reads as, else as the error it gives.
Value read_text_operand(const Value& text) {
    const std::variant<double, ErrorKind> number = number_or_error(text);
    if (const auto* error = std::get_if<ErrorKind>(&number)) return Value(*error);
    return Value(std::get<double>(number));
}

// Arithmetic between an array and a plain operand (a number, Boolean or blank) or an array of the same
// shape (a long range times a constant, conditions times amounts: the usual cases), each answer written
// over its left element: for a pair of plain operands what element_result gives, worked out here without
// pairing the operands; any other pair goes to element_result itself. False, with nothing changed, for
// any other right operand.
bool numbers_in_place(FormulaBinOp op, Array& items, const Value& right) {
    double y = 0;
    const bool scalar = plain_operand(right, true, y);
    const Array* paired = right.is(ValueTag::Array) ? &right.array() : nullptr;
    if (!scalar && (paired == nullptr || paired->size() != items.size() || paired->cols != items.cols)) return false;
    for (std::size_t k = 0; k < items.size(); ++k) {
        double x = 0;
        const Value& b = paired != nullptr ? (*paired)[k] : right;
        if (!plain_operand(items[k], true, x) || (paired != nullptr && !plain_operand(b, true, y))) {
            items[k] = element_result(op, items[k], b);
            continue;
        }
        double r = 0;
        switch (op) {
            case FormulaBinOp::Add: r = x + y; break;
            case FormulaBinOp::Sub: r = x - y; break;
            case FormulaBinOp::Mul: r = x * y; break;
            default:
                if (y == 0.0) {
                    items[k] = Value(ErrorKind::DivZero);
                    continue;
                }
                r = x / y;
        }
        assign_number_result(items[k], r);
    }
    return true;
}

[[gnu::noinline]] Value apply_elementwise(FormulaBinOp op, Value left, const Value& right) {
    // A text beside an array is read once, not at each element: reading a text that is no number tries
    // every date and time form. On the right its error stands in for it, as left errors still come
    // first; on the left only a number does, since it is read before a right element's error passes on.
    const bool arithmetic = op == FormulaBinOp::Add || op == FormulaBinOp::Sub || op == FormulaBinOp::Mul ||
                            op == FormulaBinOp::Div;
    if (arithmetic && right.is(ValueTag::Str)) return apply_elementwise(op, std::move(left), read_text_operand(right));
    if (arithmetic && left.is(ValueTag::Str)) {
        if (Value read = read_text_operand(left); !read.is(ValueTag::Error)) left = std::move(read);
    }
    const ArrayExtent extent = paired_extent(array_extent(left), array_extent(right));
    check_array_cells(saturating_product(extent.rows, extent.cols));
    if (left.is(ValueTag::Array) && left.array().rows() == extent.rows && left.array().cols == extent.cols) {
        // The left operand is this operator's own (the running value of a chain, a range just read): its
        // elements are replaced by the answers in place.
        Array& items = *std::get<Box<Array>>(left);
        if (arithmetic && numbers_in_place(op, items, right)) return left;
        for (std::size_t r = 0; r < extent.rows; ++r) {
            for (std::size_t c = 0; c < extent.cols; ++c) {
                Value& a = items[r * extent.cols + c];
                a = element_result(op, a, paired_element(right, r, c));
            }
        }
        return left;
    }
    std::vector<Value> values;
    values.reserve(extent.rows * extent.cols);
    for (std::size_t r = 0; r < extent.rows; ++r) {
        for (std::size_t c = 0; c < extent.cols; ++c) {
            values.push_back(element_result(op, paired_element(left, r, c), paired_element(right, r, c)));
        }
    }
    return Value(Array(std::move(values), static_cast<std::uint32_t>(extent.cols)));
}

[[gnu::noinline]] Value negate_elements(const Array& items) {
    std::vector<Value> values;
    values.reserve(items.size());
    for (const Value& item : items) values.push_back(negate(item));
    return Value(Array(std::move(values), items.cols));
}

[[gnu::noinline]] Value negate(const Value& value) {
    if (value.is(ValueTag::Array)) return negate_elements(value.array());
    if (value.is(ValueTag::Integer)) {
        const std::int64_t n = value.integer();
        // The smallest Integer has no opposite; it saturates like any other out-of-range result.
        if (n == std::numeric_limits<std::int64_t>::min()) return Value(std::numeric_limits<std::int64_t>::max());
        return Value(-n);
    }
    if (value.is(ValueTag::Float)) return finite_result(Value(-value.number()));
    // Anything else converts as under "-" between two operands: -"5" is -5, -"a" #VALUE!, an error passes on.
    const std::variant<double, ErrorKind> number = number_or_error(value);
    if (const auto* error = std::get_if<ErrorKind>(&number)) return Value(*error);
    return number_result(-std::get<double>(number));
}

Value apply_binary(FormulaBinOp op, Value left, Value right) {
    if (left.is(ValueTag::Array) || right.is(ValueTag::Array)) return apply_elementwise(op, std::move(left), right);
    if (left.is(ValueTag::Error)) return left;
    if (right.is(ValueTag::Error)) return right;
    switch (op) {
        case FormulaBinOp::Add:
        case FormulaBinOp::Sub:
        case FormulaBinOp::Mul:
        case FormulaBinOp::Div: {
            const std::variant<double, ErrorKind> x = number_or_error(left);
            if (const auto* error = std::get_if<ErrorKind>(&x)) return Value(*error);
            const std::variant<double, ErrorKind> y = number_or_error(right);
            if (const auto* error = std::get_if<ErrorKind>(&y)) return Value(*error);
            const double a = std::get<double>(x);
            const double b = std::get<double>(y);
            if (op == FormulaBinOp::Add) return number_result(a + b);
            if (op == FormulaBinOp::Sub) return number_result(a - b);
            if (op == FormulaBinOp::Mul) return number_result(a * b);
            if (b == 0.0) return Value(ErrorKind::DivZero);
            return number_result(a / b);
        }
        case FormulaBinOp::Eq:
        case FormulaBinOp::Ne:
        case FormulaBinOp::Lt:
        case FormulaBinOp::Le:
        case FormulaBinOp::Gt:
        case FormulaBinOp::Ge: return compare_scalars(op, left, right);
        case FormulaBinOp::Concat: {
            // A text on the left (the running result of an "&" chain) is extended in place, so a chain
            // of n parts costs time in proportion to its result, not n times it.
            // An array has no element-by-element "&" here, and one text of all its elements would
            // pass for the answer: it fails as it does under "+".
            std::string text;
            if (auto* own = std::get_if<Box<std::string>>(&left)) {
                text = std::move(**own);
            } else {
                text = formula_scalar_text(left);
            }
            text += formula_scalar_text(right);
            // Past the cell text limit the text is #VALUE!, as from CONCAT, and so is the rest of a chain.
            return text_result(std::move(text));
        }
        case FormulaBinOp::Range: break;  // never in a tree: the parser makes ":" a call
    }
    return Value(ErrorKind::Value);
}

[[gnu::noinline]] Value eval_neg(const ExprNeg& neg, const CellMap& cells) {
    return negate(eval_formula_expr(*neg.operand, cells));
}

[[gnu::noinline]] void apply_binary_to(Value& acc, FormulaBinOp op, Value& right) {
    if (std::optional<Value> plain = plain_binary(op, acc, right)) {
        acc = std::move(*plain);
        return;
    }
    acc = apply_binary(op, std::move(acc), std::move(right));
}

const Value kBlank;

// A right operand that is a cell is read where it is stored, and a pair of plain numbers needs no copy.
[[gnu::noinline]] bool fold_stored_operand(Value& acc, FormulaBinOp op, const RefCorner& cell, const CellMap& cells) {
    const auto found = cells.find(CellPos{cell.row, cell.col});
    std::optional<Value> plain = plain_binary(op, acc, found == cells.end() ? kBlank : found->second.value);
    if (!plain) return false;
    acc = std::move(*plain);
    return true;
}

[[gnu::noinline]] void fold_right_operand(Value& acc, const ExprBinary& binary, const CellMap& cells) {
    if (const auto* ref = binary.right->as<ExprCellRef>(); ref != nullptr && fold_stored_operand(acc, binary.op, ref->cell, cells)) {
        return;
    }
    Value right = eval_formula_expr(*binary.right, cells);
    apply_binary_to(acc, binary.op, right);
}

// A chain a+b+c parses to ((a+b)+c): walk down the left spine once, then fold upwards, evaluating each
// right operand in turn. Recursion happens only into right operands, whose depth the parser bounds.
[[gnu::noinline]] Value eval_binary_chain(const ExprBinary& top, const CellMap& cells) {
    absl::InlinedVector<const ExprBinary*, 16> spine;
    const FormulaExpr* leftmost = nullptr;
    for (const ExprBinary* binary = &top; binary != nullptr; binary = leftmost->as<ExprBinary>()) {
        spine.push_back(binary);
        leftmost = binary->left.get();
    }
    Value acc = eval_formula_expr(*leftmost, cells);
    for (auto it = spine.rbegin(); it != spine.rend(); ++it) fold_right_operand(acc, **it, cells);
    return acc;
}

// A call without arguments (a bare name too): a LET or LAMBDA name in scope, else the dispatcher.
// Nothing below it evaluates arguments, so it is off the recursion path.
[[gnu::noinline]] Value eval_name(const ExprCall& call, const CellMap& cells) {
    if (auto bound = lookup_lambda_binding(call.name)) {
        if (const std::optional<CellRect> rect = bound_reference(*bound)) return reference_value(*rect, cells);
        return std::move(*bound);
    }
    if (call.bare) return Value(ErrorKind::Name);
    return call_worksheet_function(call, cells);
}

[[gnu::noinline]] Value eval_leaf(const FormulaExpr& expr, const CellMap& cells) {
    switch (expr.kind()) {
        case ExprKind::Number: return number_result(std::get<ExprNumber>(expr.node).value);
        case ExprKind::String: return Value(std::get<ExprString>(expr.node).text);
        case ExprKind::Bool: return Value(std::get<ExprBool>(expr.node).value);
        case ExprKind::CellRef: {
            const RefCorner& cell = std::get<ExprCellRef>(expr.node).cell;
            return formula_cell_value(cells, cell.row, cell.col);
        }
        case ExprKind::Range: return reference_value(range_rect(std::get<ExprRange>(expr.node)), cells);
        case ExprKind::Value: return std::get<ExprValue>(expr.node).value;
        case ExprKind::Alias: return eval_formula_expr(*std::get<ExprAlias>(expr.node).target, cells);
        default: break;  // operators and calls never reach here
    }
    return Value();
}

}  // namespace

Value evaluate_formula(const FormulaExpr& tree, const CellMap& cells) {
    if (formula_has_sheet_ref(tree)) fail("cross-sheet formula evaluation is not supported yet");
    return eval_formula_value(tree, cells);
}

Value eval_formula_value(const FormulaExpr& tree, const CellMap& cells) {
    // An answer kept for a call around the one that made it has no taker once the whole formula has its
    // value, however it ends; left kept, it would outlive a thread that ends here.
    struct Release {
        ~Release() { release_retried_answer(); }
    } const release;
    try {
        return eval_formula_expr(tree, cells);
    } catch (const ErrorValueAnswer& answer) {
        // Every call answers its own; this catches what a step outside any call may throw.
        return Value(answer.kind);
    }
}

Value eval_formula_expr(const FormulaExpr& expr, const CellMap& cells) {
    // get_if rather than get: the kind is known, and get's throwing path would bloat this frame.
    switch (expr.kind()) {
        case ExprKind::Binary: return eval_binary_chain(*expr.as<ExprBinary>(), cells);
        case ExprKind::Neg: return eval_neg(*expr.as<ExprNeg>(), cells);
        case ExprKind::Call: {
            const ExprCall& call = *expr.as<ExprCall>();
            if (call.args.empty()) return eval_name(call, cells);
            if (const NamedLambda* named = lookup_named_lambda(call.name)) {
                return call_named_lambda(*named, call.args, cells);
            }
            return call_worksheet_function(call, cells);
        }
        default: return eval_leaf(expr, cells);
    }
}

Value formula_operator_result(FormulaBinOp op, const Value& left, const Value& right) {
    return element_result(op, left, right);
}

Value formula_negation(const Value& value) { return negate(value); }

std::optional<CellPos> formula_own_cell() { return own_cell; }

bool formula_array_context() { return array_context; }

ArrayContextScope::ArrayContextScope(bool whole) : outer_(array_context) { array_context = whole; }

ArrayContextScope::~ArrayContextScope() { array_context = outer_; }

OwnCellScope::OwnCellScope(CellPos own) : outer_(own_cell) { own_cell = own; }

OwnCellScope::~OwnCellScope() { own_cell = outer_; }

namespace {

Value stored_element(Value value) {
    if (value.is_empty()) return Value(std::int64_t{0});
    return finite_result(std::move(value));
}

}  // namespace

Value formula_cell_result(Value value) {
    if (value.is(ValueTag::Array)) {
        Array& items = *std::get<Box<Array>>(value);
        if (items.empty()) return Value(ErrorKind::Calc);
        if (items.size() == 1) return stored_element(std::move(items.front()));
        // A blank cell taken into an array shows 0, as the formula of one blank cell does.
        for (Value& item : items) {
            if (item.is_empty() || (item.is(ValueTag::Float) && !std::isfinite(item.number()))) item = stored_element(std::move(item));
        }
        return value;
    }
    if (value.is_empty()) return Value(std::int64_t{0});
    return finite_result(std::move(value));
}

Value formula_cell_result_in_context(Value value, bool whole) {
    if (!whole && value.is(ValueTag::Array) && !value.array().empty()) {
        Value first = value.array().front();
        return formula_cell_result(std::move(first));
    }
    return formula_cell_result(std::move(value));
}

Value evaluate_cell_formula(const FormulaExpr& tree, const CellMap& cells, CellPos own, bool whole) {
    const OwnCellScope scope(own);
    const ArrayContextScope context(whole);
    return formula_cell_result_in_context(evaluate_formula(tree, cells), whole);
}

namespace {

// Functions whose answer is an array whatever their arguments.
bool gives_array(std::string_view name) {
    static constexpr std::string_view names[] = {
        "BYCOL", "BYROW", "CHOOSECOLS", "CHOOSEROWS", "DROP", "EXPAND", "FILTER", "FREQUENCY", "HSTACK",
        "MAKEARRAY", "MAP", "MINVERSE", "MMULT", "MUNIT", "RANDARRAY", "SCAN", "SEQUENCE", "SORT", "SORTBY",
        "TAKE", "TEXTSPLIT", "TOCOL", "TOROW", "TRANSPOSE", "UNIQUE", "VSTACK", "WRAPCOLS", "WRAPROWS",
        kRangeCallName};
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

bool is_array_source(const FormulaExpr& node) {
    if (node.kind() == ExprKind::Range) return true;
    const auto* call = node.as<ExprCall>();
    return call != nullptr && gives_array(call->name);
}

}  // namespace

bool formula_may_take_arrays(const FormulaExpr& tree) {
    return !for_each_node(tree, [](const FormulaExpr& node) {
        return node.kind() != ExprKind::Range && node.kind() != ExprKind::Call;
    });
}

namespace {

// A reference written out: a range, or ":" between references that functions give.
bool is_written_range(const FormulaExpr& node) {
    if (node.kind() == ExprKind::Range) return true;
    const auto* call = node.as<ExprCall>();
    return call != nullptr && call->name == kRangeCallName;
}

// Whether a reference given as argument i of a call is passed on as the call's answer (IF's and CHOOSE's
// choices, the corners of ":"), and so taken whole exactly where the call itself is.
bool passes_reference(const ExprCall& call, std::size_t i) {
    return call.name == kRangeCallName || (i >= 1 && (call.name == "IF" || call.name == "CHOOSE"));
}

// A call that builds a reference, of several cells or one as its arguments come out.
bool builds_reference(const FormulaExpr& node) {
    const auto* call = node.as<ExprCall>();
    if (call == nullptr) return false;
    static constexpr std::string_view names[] = {"INDEX", "INDIRECT", "OFFSET", "XLOOKUP"};
    return std::find(std::begin(names), std::end(names), call->name) != std::end(names);
}

// A LET that names a range, or a reference a function builds: where the name is used is not known here.
bool names_range(const ExprCall& call) {
    if (call.name != "LET") return false;
    for (std::size_t i = 1; i + 1 < call.args.size(); i += 2) {
        if (is_written_range(call.args[i]) || builds_reference(call.args[i])) return true;
    }
    return false;
}

// A node of the walk below: whether the place it stands in takes a range whole, and whether some place
// around it does.
struct ContextNode {
    const FormulaExpr* node;
    bool whole;
    bool within_whole;
};

}  // namespace

bool formula_needs_array_context(const FormulaExpr& tree) {
    if (is_array_source(tree)) return true;
    // A place takes a range whole when it is a reference parameter of SUM or an array parameter of
    // SUMPRODUCT: a range anywhere else is cut to one cell under implicit intersection. So is a reference
    // a function builds; that changes the answer only where a place around takes whole the array it
    // gives otherwise (SUM(OFFSET(B1,0,0,4)*2)), as elsewhere the formula's value is that array.
    absl::InlinedVector<ContextNode, 32> stack{{&tree, false, false}};
    while (!stack.empty()) {
        const auto [node, whole, within_whole] = stack.back();
        stack.pop_back();
        if (!whole && (is_written_range(*node) || (within_whole && builds_reference(*node)))) return true;
        if (const auto* binary = node->as<ExprBinary>()) {
            if (is_array_source(*binary->left) || is_array_source(*binary->right)) return true;
            stack.push_back({binary->right.get(), false, within_whole});
            stack.push_back({binary->left.get(), false, within_whole});
        } else if (const auto* neg = node->as<ExprNeg>()) {
            if (is_array_source(*neg->operand)) return true;
            stack.push_back({neg->operand.get(), false, within_whole});
        } else if (const auto* call = node->as<ExprCall>()) {
            if (names_range(*call)) return true;
            for (std::size_t i = 0; i < call->args.size(); ++i) {
                const bool takes = takes_whole_range(call->name, i) || (whole && passes_reference(*call, i));
                stack.push_back({&call->args[i], takes, within_whole || takes});
            }
        }
    }
    return false;
}

bool formula_may_answer_array(const FormulaExpr& tree) {
    const bool none = for_each_node(tree, [](const FormulaExpr& node) {
        const auto* call = node.as<ExprCall>();
        return call == nullptr || !(gives_array(call->name) || builds_reference(node));
    });
    return !none || formula_needs_array_context(tree);
}

bool formula_has_sheet_ref(const FormulaExpr& tree) {
    const bool none = for_each_node(tree, [](const FormulaExpr& node) {
        if (const auto* cell = node.as<ExprCellRef>()) return cell->sheet == nullptr;
        if (const auto* range = node.as<ExprRange>()) return range->sheet == nullptr;
        return true;
    });
    return !none;
}

}  // namespace vantrel
