// LET and LAMBDA: names bound on the per-thread scope stack, and LAMBDA bodies applied to values.
// A LAMBDA is never a value; scopes are opened only through RAII guards, so no failure leaves one open.
#include "formula/functions_lambda.h"

#include <cstdint>
#include <optional>
#include <variant>
#include <string>
#include <utility>
#include <vector>

#include "formula/args.h"
#include "formula/array_grid.h"
#include "formula/convert.h"
#include "formula/eval.h"
#include "formula/scopes.h"
#include "types/failure.h"

namespace vantrel {
namespace {

// The parameters and body of a LAMBDA(...) expression, checked once before it is first applied, and for
// one named by LET the frames its body sees.
struct LambdaForm {
    std::vector<const std::string*> params;
    const FormulaExpr* body = nullptr;
    std::optional<std::size_t> depth;
};

const std::string& lambda_param_name(const FormulaExpr& param) {
    const auto* name = param.as<ExprCall>();
    if (name == nullptr || !name->args.empty()) fail("LAMBDA: parameter names must be identifiers");
    return name->name;
}

// A LAMBDA(...) expression, or a name that LET bound to one.
LambdaForm lambda_form(const FormulaExpr& expr) {
    const auto* call = expr.as<ExprCall>();
    if (call != nullptr && call->args.empty()) {
        if (const NamedLambda* found = lookup_named_lambda(call->name)) {
            const NamedLambda named = *found;
            LambdaForm form = lambda_form(*named.lambda);
            form.depth = named.depth;
            return form;
        }
    }
    // A helper given something else to apply answers #VALUE!, as Excel does.
    if (call == nullptr || call->name != "LAMBDA") answer_error(ErrorKind::Value);
    if (call->args.size() < 2) fail("LAMBDA requires at least 2 arguments");
    LambdaForm form;
    form.params.reserve(call->args.size() - 1);
    for (std::size_t i = 0; i + 1 < call->args.size(); ++i) form.params.push_back(&lambda_param_name(call->args[i]));
    form.body = &call->args.back();
    return form;
}

// Binds each parameter to the value in its position (a parameter named twice keeps the later value)
// and evaluates the body with those names in scope. Called with too few or too many values, #VALUE!.
Value call_lambda(const LambdaForm& form, std::vector<Value> values, const CellMap& cells) {
    if (form.params.size() != values.size()) return Value(ErrorKind::Value);
    LambdaScope scope;
    for (std::size_t i = 0; i < values.size(); ++i) scope.insert_or_assign(*form.params[i], std::move(values[i]));
    if (form.depth) {
        const LambdaScopeGuard guard(std::move(scope), *form.depth);
        return eval_formula_expr(*form.body, cells);
    }
    const LambdaScopeGuard guard(std::move(scope));
    return eval_formula_expr(*form.body, cells);
}

// A LAMBDA argument checked at its first application, not before: a helper with nothing to apply it to
// never looks at it.
class LazyLambda {
public:
    LazyLambda(const FormulaExpr& expr, const CellMap& cells) : expr_(expr), cells_(cells) {}
    Value operator()(std::vector<Value> values) {
        if (!form_.body) form_ = lambda_form(expr_);
        return call_lambda(form_, std::move(values), cells_);
    }
    std::size_t arity() {
        if (!form_.body) form_ = lambda_form(expr_);
        return form_.params.size();
    }

private:
    const FormulaExpr& expr_;
    const CellMap& cells_;
    LambdaForm form_;
};

// The frames a LET has opened, one per bound name, all popped when it goes out of scope. A frame per
// name lets each value see the names bound before it, and a later frame shadows an earlier name.
class LetFrames {
public:
    LetFrames() = default;
    LetFrames(const LetFrames&) = delete;
    LetFrames& operator=(const LetFrames&) = delete;
    ~LetFrames() {
        for (; open_ > 0; --open_) pop_lambda_scope();
    }
    void bind(const std::string& name, Value value) {
        LambdaScope frame;
        frame.emplace(name, std::move(value));
        push_lambda_scope(std::move(frame));
        ++open_;
    }
    // The name also stands for the LAMBDA expression, so that it can be called.
    void bind_lambda(const std::string& name, Value value, const FormulaExpr& lambda) {
        push_named_lambda_scope(name, std::move(value), lambda);
        ++open_;
    }

private:
    std::size_t open_ = 0;
};

// Whether an expression is written as one that can give a reference. Not LET: a LET within a LET value is
// evaluated once, for its value, however deep they nest.
bool may_be_reference(const FormulaExpr& expr) {
    if (expr.kind() == ExprKind::Range || expr.kind() == ExprKind::CellRef) return true;
    const auto* call = expr.as<ExprCall>();
    return call != nullptr && may_give_reference(*call);
}

[[gnu::noinline]] void bind_let_pair(LetFrames& frames, const FunctionCall& call, std::size_t i) {
    const auto* name = call.args[i].as<ExprCall>();
    if (name == nullptr || !name->args.empty()) fail("LET: name arguments must be identifiers");
    const FormulaExpr& value = call.args[i + 1];
    if (const auto* lambda = value.as<ExprCall>(); lambda != nullptr && lambda->name == "LAMBDA") {
        frames.bind_lambda(name->name, eval_formula_expr(value, call.cells), value);
        return;
    }
    // A name bound to a reference stays that reference; any other value is taken whole, arrays and all.
    if (const std::optional<ArgReference> reference = may_be_reference(value) ? reference_arg(value, call.cells) : std::nullopt) {
        if (const auto* rect = std::get_if<CellRect>(&*reference)) {
            frames.bind(name->name, reference_binding(*rect));
            return;
        }
        frames.bind(name->name, Value(std::get<ErrorKind>(*reference)));
        return;
    }
    const ArrayContextScope context(true);
    frames.bind(name->name, eval_formula_expr(value, call.cells));
}

}  // namespace

std::optional<ArgReference> let_reference(const FunctionCall& call) {
    const std::size_t count = call.args.size();
    if (count < 3 || count % 2 == 0) return std::nullopt;
    // Only a LET ending in a reference as written (LET(a, B1:B5, a)) is followed, so that the values are
    // not evaluated twice when it gives none.
    const FormulaExpr& last = call.args.back();
    const auto* name = last.as<ExprCall>();
    const bool written_reference = last.kind() == ExprKind::Range || last.kind() == ExprKind::CellRef ||
                                   (name != nullptr && name->args.empty());
    if (!written_reference) return std::nullopt;
    LetFrames frames;
    for (std::size_t i = 0; i + 1 < count; i += 2) bind_let_pair(frames, call, i);
    return reference_arg(call.args.back(), call.cells);
}

namespace {

Value let_function(const FunctionCall& call) {
    const std::size_t count = call.args.size();
    if (count < 3 || count % 2 == 0) fail("LET requires an odd number of arguments: LET(name, val, ..., result)");
    LetFrames frames;
    for (std::size_t i = 0; i + 1 < count; i += 2) bind_let_pair(frames, call, i);
    return eval_formula_expr(call.args.back(), call.cells);
}

Value lambda_function(const FunctionCall&) { return Value("#LAMBDA"); }

// BYCOL and BYROW over a range take its corners as written: each column (row) from the first corner's
// towards the second's, each cell of it one argument of the LAMBDA. A range built by OFFSET, INDIRECT or
// INDEX is walked from its top-left cell.
Value by_lines(const FunctionCall& call, bool by_columns) {
    LazyLambda apply(call.args[1], call.cells);
    const auto* written = call.args[0].as<ExprRange>();
    std::optional<ExprRange> built;
    if (written == nullptr) {
        if (const std::optional<ArgReference> reference = reference_arg(call.args[0], call.cells)) {
            if (const auto* error = std::get_if<ErrorKind>(&*reference)) return Value(*error);
            const CellRect& rect = std::get<CellRect>(*reference);
            built = ExprRange{nullptr, RefCorner{rect.first_col, rect.first_row, false, false},
                              RefCorner{rect.last_col, rect.last_row, false, false}};
        }
    }
    const ExprRange* range = written != nullptr ? written : (built ? &*built : nullptr);
    if (range == nullptr) {
        std::vector<Value> one;
        one.push_back(eval_formula_expr(call.args[0], call.cells));
        // Arrays here keep no rows and columns, so there are none to walk: the LAMBDA applied to the whole
        // array would pass for a line-by-line answer.
        if (one.front().is(ValueTag::Array)) {
            fail("{}: an array value has no rows or columns here; give a range", call.name);
        }
        return apply(std::move(one));
    }
    expandable_rect(*range);  // the cells handed out obey the cap of range expansion
    const std::uint64_t row1 = range->first.row, row2 = range->second.row;
    const std::uint64_t col1 = range->first.col, col2 = range->second.col;
    const std::uint64_t lines = by_columns ? (col1 <= col2 ? col2 - col1 + 1 : 0) : (row1 <= row2 ? row2 - row1 + 1 : 0);
    const std::uint64_t cells_per_line =
        by_columns ? (row1 <= row2 ? row2 - row1 + 1 : 0) : (col1 <= col2 ? col2 - col1 + 1 : 0);
    std::vector<Value> results;
    results.reserve(lines);
    for (std::uint64_t line = 0; line < lines; ++line) {
        std::vector<Value> values;
        values.reserve(cells_per_line);
        for (std::uint64_t k = 0; k < cells_per_line; ++k) {
            const std::uint64_t row = by_columns ? row1 + k : row1 + line;
            const std::uint64_t col = by_columns ? col1 + line : col1 + k;
            values.push_back(formula_cell_value(call.cells, static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(col)));
        }
        // A LAMBDA of one parameter takes the line as one array, as in Excel (BYROW(A1:C2, LAMBDA(r,
        // SUM(r)))); one of a parameter per cell takes the cells one by one.
        if (values.size() > 1 && apply.arity() == 1) {
            std::vector<Value> line;
            line.push_back(Value(Array(std::move(values))));
            values = std::move(line);
        }
        results.push_back(apply(std::move(values)));
    }
    // One answer per line: BYROW's a column, BYCOL's a row.
    return array_result(std::move(results), by_columns ? static_cast<std::uint32_t>(lines) : 1);
}

Value by_lines_function(const FunctionCall& call) {
    if (call.args.size() < 2) fail("{} requires 2 arguments", call.name);
    return by_lines(call, call.name == "BYCOL");
}

// The answers take the rows and columns of the first array.
Value map_values(const FunctionCall& call) {
    const std::size_t lists_count = call.args.size() - 1;
    std::vector<ArrayGrid> grids;
    grids.reserve(lists_count);
    for (std::size_t i = 0; i < lists_count; ++i) grids.push_back(grid_arg(call, i));
    const std::size_t length = grids.front().values.size();
    for (const ArrayGrid& grid : grids) {
        if (grid.values.size() != length) return Value(ErrorKind::Value);  // no element to pair with
    }
    LazyLambda apply(call.args.back(), call.cells);
    std::vector<Value> results;
    results.reserve(length);
    for (std::size_t position = 0; position < length; ++position) {
        std::vector<Value> values;
        values.reserve(lists_count);
        for (ArrayGrid& grid : grids) values.push_back(std::move(grid.values[position]));
        results.push_back(apply(std::move(values)));
        // An array within an array is no answer Excel gives.
        if (results.back().is(ValueTag::Array)) return Value(ErrorKind::Calc);
    }
    return array_result(std::move(results), static_cast<std::uint32_t>(grids.front().cols));
}

Value map_function(const FunctionCall& call) {
    check_count(call, 2, kAnyCount, "MAP requires at least 2 arguments");
    return map_values(call);
}

// REDUCE and SCAN: the accumulator folded over the values of the second argument; SCAN keeps a copy of
// every step, in the rows and columns of that argument.
Value fold_values(const FunctionCall& call, bool keep_steps) {
    Value acc = eval_formula_expr(call.args[0], call.cells);
    ArrayGrid grid = grid_arg(call, 1);
    std::vector<Value>& values = grid.values;
    LazyLambda apply(call.args[2], call.cells);
    std::vector<Value> steps;
    if (keep_steps) steps.reserve(values.size());
    for (Value& x : values) {
        std::vector<Value> pair;
        pair.reserve(2);
        pair.push_back(std::move(acc));
        pair.push_back(std::move(x));
        acc = apply(std::move(pair));
        if (keep_steps) steps.push_back(acc);
    }
    if (keep_steps) return array_result(std::move(steps), static_cast<std::uint32_t>(grid.cols));
    return acc;
}

Value fold_function(const FunctionCall& call) {
    if (call.args.size() < 3) fail("{0} requires 3 arguments: {0}(initial, array, LAMBDA(acc,x,body))", call.name);
    return fold_values(call, call.name == "SCAN");
}

constexpr FunctionEntry kLambdaFunctions[] = {
    {"BYCOL", by_lines_function},
    {"BYROW", by_lines_function},
    {"LAMBDA", lambda_function},
    {"LET", let_function},
    {"MAP", map_function},
    {"REDUCE", fold_function},
    {"SCAN", fold_function},
};

[[gnu::noinline]] std::vector<Value> named_call_values(std::span<const FormulaExpr> args, const CellMap& cells) {
    std::vector<Value> values;
    values.reserve(args.size());
    for (const FormulaExpr& arg : args) values.push_back(array_result(expand_arg_values(arg, cells)));
    return values;
}

}  // namespace

std::span<const FunctionEntry> lambda_functions() { return kLambdaFunctions; }

Value call_named_lambda(NamedLambda named, std::span<const FormulaExpr> args, const CellMap& cells) {
    LambdaForm form = lambda_form(*named.lambda);
    form.depth = named.depth;
    return call_lambda(form, named_call_values(args, cells), cells);
}

}  // namespace vantrel
