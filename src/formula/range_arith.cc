// SUMPRODUCT over ranges from the stored cells: the ranges are read once into flat columns, each argument
// is compiled to a short postfix program, and the programs run over blocks of rows. Pairs of plain numbers
// (and Booleans and blanks where an operator reads them as numbers) are worked out on doubles here; any
// other pair goes to the evaluator's own operator, so every element is what the evaluator makes of it.
#include "formula/range_arith.h"

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "formula/convert.h"
#include "formula/dispatch.h"
#include "formula/eval.h"
#include "records/cell_lookups.h"
#include "records/cell_rect.h"
#include "types/failure.h"

namespace vantrel {
namespace {

// How an element is held. Integer, Float and Number hold their number in x: an Integer cell of at most
// 2^53 in magnitude (exact as a double), a Float, and what arithmetic computed, which the evaluator holds
// as number_result(x). Boolean holds 0 or 1, Error the ErrorKind; Other points to the value it is.
// Kinds up to Number compare as numbers, up to Boolean count as numbers in arithmetic.
enum class Kind : std::uint8_t { Empty, Integer, Float, Number, Boolean, Error, Other };

constexpr double kExactIntegers = 9007199254740992.0;  // 2^53
constexpr std::size_t kBlock = 256;
constexpr std::size_t kMostSteps = 64;
constexpr std::size_t kMostRanges = 16;

struct Step {
    enum class What : std::uint8_t { Range, Constant, Binary, Negate };
    What what = What::Range;
    FormulaBinOp op = FormulaBinOp::Add;
    std::uint32_t index = 0;  // of the range or the constant
};

// One element: its number and kind side by side, so that reading a cell into place writes one spot.
// Trivial, so that a store of them starts as zero bytes (0, Empty) in one sweep.
struct Element {
    double x;
    Kind kind;
};

// Elements side by side: a range's whole, or one block of a constant or of an operator's results.
struct Lane {
    Element* e = nullptr;
    const Value** held = nullptr;  // written only for Other
};

struct LaneStore {
    std::vector<Element> elements;
    std::unique_ptr<const Value*[]> held;

    explicit LaneStore(std::size_t n) : elements(n), held(new const Value*[n]) {}
    Lane lane(std::size_t offset = 0) { return Lane{elements.data() + offset, held.get() + offset}; }
};

[[gnu::always_inline]] inline void hold(const Lane& lane, std::size_t j, const Value& value) {
    Element& e = lane.e[j];
    switch (value.tag()) {
        case ValueTag::Integer: {
            const auto n = static_cast<double>(value.integer());
            if (std::fabs(n) > kExactIntegers) break;
            e = Element{n, Kind::Integer};
            return;
        }
        case ValueTag::Float:
            if (!std::isfinite(value.number())) break;
            e = Element{value.number(), Kind::Float};
            return;
        case ValueTag::Empty: e = Element{0, Kind::Empty}; return;
        case ValueTag::Boolean: e = Element{value.boolean() ? 1.0 : 0.0, Kind::Boolean}; return;
        case ValueTag::Error: e = Element{static_cast<double>(static_cast<int>(value.error())), Kind::Error}; return;
        default: break;
    }
    e = Element{0, Kind::Other};
    lane.held[j] = &value;
}

// The value an element stands for; spare holds it where it is not held elsewhere.
const Value& value_at(const Lane& lane, std::size_t j, Value& spare) {
    const double x = lane.e[j].x;
    switch (lane.e[j].kind) {
        case Kind::Empty: spare = Value(); break;
        case Kind::Integer: spare = Value(static_cast<std::int64_t>(x)); break;
        case Kind::Float: spare = Value(x); break;
        case Kind::Number: spare = number_result(x); break;
        case Kind::Boolean: spare = Value(x != 0); break;
        case Kind::Error: spare = Value(static_cast<ErrorKind>(static_cast<int>(x))); break;
        case Kind::Other: return *lane.held[j];
    }
    return spare;
}

// A result of the evaluator's operators, kept in results when it is no plain number.
void hold_result(const Lane& lane, std::size_t j, Value value, std::deque<Value>& results) {
    if (value.is(ValueTag::Integer) || value.is(ValueTag::Float) || value.is(ValueTag::Boolean) ||
        value.is(ValueTag::Error) || value.is_empty()) {
        hold(lane, j, value);
        if (lane.e[j].kind != Kind::Other) return;
    }
    results.push_back(std::move(value));
    lane.e[j] = Element{0, Kind::Other};
    lane.held[j] = &results.back();
}

bool is_comparison(FormulaBinOp op) { return op >= FormulaBinOp::Eq && op <= FormulaBinOp::Ge; }

// number_result's number for a computed double, or the error value it is (x / 0 is #DIV/0!, anything not
// finite #NUM!). Adding 0 turns -0 into 0, as number_result's Integer 0 has it.
void set_number(const Lane& out, std::size_t j, double r) {
    const bool finite = std::isfinite(r);
    out.e[j] = Element{finite ? r + 0.0 : static_cast<double>(static_cast<int>(ErrorKind::Num)),
                       finite ? Kind::Number : Kind::Error};
}

// The loops below work every element out as a pair of plain operands, and tell whether all of them were.
template <typename Compute>
bool arithmetic(const Lane& a, const Lane& b, const Lane& out, std::size_t m, const Compute& compute) {
    bool plain = true;
    for (std::size_t j = 0; j < m; ++j) {
        plain &= std::max(a.e[j].kind, b.e[j].kind) <= Kind::Boolean;
        set_number(out, j, compute(a.e[j].x, b.e[j].x));
    }
    return plain;
}

template <typename Compare>
bool comparison(const Lane& a, const Lane& b, const Lane& out, std::size_t m, const Compare& compare) {
    bool plain = true;
    for (std::size_t j = 0; j < m; ++j) {
        plain &= std::max(a.e[j].kind, b.e[j].kind) <= Kind::Number;
        out.e[j] = Element{compare(a.e[j].x, b.e[j].x) ? 1.0 : 0.0, Kind::Boolean};
    }
    return plain;
}

bool divide(const Lane& a, const Lane& b, const Lane& out, std::size_t m) {
    bool plain = true;
    for (std::size_t j = 0; j < m; ++j) {
        plain &= std::max(a.e[j].kind, b.e[j].kind) <= Kind::Boolean;
        if (b.e[j].x == 0.0) {
            out.e[j] = Element{static_cast<double>(static_cast<int>(ErrorKind::DivZero)), Kind::Error};
        } else {
            set_number(out, j, a.e[j].x / b.e[j].x);
        }
    }
    return plain;
}

// The operator over m elements as if every operand were plain: a number, and for arithmetic also a Boolean
// or a blank (what plain_binary in the evaluator takes). Whether they all were.
bool plain_binary_block(FormulaBinOp op, const Lane& a, const Lane& b, const Lane& out, std::size_t m) {
    switch (op) {
        case FormulaBinOp::Add: return arithmetic(a, b, out, m, [](double x, double y) { return x + y; });
        case FormulaBinOp::Sub: return arithmetic(a, b, out, m, [](double x, double y) { return x - y; });
        case FormulaBinOp::Mul: return arithmetic(a, b, out, m, [](double x, double y) { return x * y; });
        case FormulaBinOp::Div: return divide(a, b, out, m);
        case FormulaBinOp::Eq: return comparison(a, b, out, m, [](double x, double y) { return x == y; });
        case FormulaBinOp::Ne: return comparison(a, b, out, m, [](double x, double y) { return x != y; });
        case FormulaBinOp::Lt: return comparison(a, b, out, m, [](double x, double y) { return x < y; });
        case FormulaBinOp::Le: return comparison(a, b, out, m, [](double x, double y) { return x <= y; });
        case FormulaBinOp::Gt: return comparison(a, b, out, m, [](double x, double y) { return x > y; });
        case FormulaBinOp::Ge: return comparison(a, b, out, m, [](double x, double y) { return x >= y; });
        default: return false;
    }
}

// Elements whose operands are not both plain are then put right by the evaluator's own operator.
void binary_block(FormulaBinOp op, const Lane& a, const Lane& b, const Lane& out, std::size_t m,
                  std::deque<Value>& results) {
    if (plain_binary_block(op, a, b, out, m)) return;
    const Kind plain = is_comparison(op) ? Kind::Number : Kind::Boolean;
    Value left;
    Value right;
    for (std::size_t j = 0; j < m; ++j) {
        if (std::max(a.e[j].kind, b.e[j].kind) > plain) {
            hold_result(out, j, formula_operator_result(op, value_at(a, j, left), value_at(b, j, right)), results);
        }
    }
}

// Unary minus keeps an Integer an Integer and a Float a Float, as the evaluator's negation does.
void negate_block(const Lane& a, const Lane& out, std::size_t m, std::deque<Value>& results) {
    Value spare;
    for (std::size_t j = 0; j < m; ++j) {
        const double x = a.e[j].x;
        switch (a.e[j].kind) {
            case Kind::Integer: out.e[j] = Element{-x + 0.0, Kind::Integer}; break;
            case Kind::Float: out.e[j] = Element{-x, Kind::Float}; break;
            case Kind::Empty:
            case Kind::Number:
            case Kind::Boolean: out.e[j] = Element{-x + 0.0, Kind::Number}; break;
            case Kind::Error: out.e[j] = a.e[j]; break;
            case Kind::Other: hold_result(out, j, formula_negation(*a.held[j]), results); break;
        }
    }
}

struct Compiled {
    std::vector<std::vector<Step>> programs;  // of each argument
    std::vector<CellRect> ranges;             // distinct, all of one shape
    std::deque<Value> constants;
    std::uint64_t rows = 0;
    std::uint64_t cols = 0;
};

// Appends the postfix program of expr; false for a node it does not take. Recursion is bounded by the
// number of steps.
bool compile(const FormulaExpr& expr, const CellMap& cells, Compiled& compiled, std::vector<Step>& steps,
             bool& has_range) {
    if (steps.size() >= kMostSteps) return false;
    const auto constant = [&](Value value) {
        // A cell holding an array pairs with the ranges element by element, which only the evaluator does.
        if (value.is(ValueTag::Array)) return false;
        compiled.constants.push_back(std::move(value));
        steps.push_back(Step{Step::What::Constant, FormulaBinOp::Add,
                             static_cast<std::uint32_t>(compiled.constants.size() - 1)});
        return true;
    };
    switch (expr.kind()) {
        case ExprKind::Number: return constant(number_result(expr.as<ExprNumber>()->value));
        case ExprKind::String: return constant(Value(expr.as<ExprString>()->text));
        case ExprKind::Bool: return constant(Value(expr.as<ExprBool>()->value));
        case ExprKind::CellRef: {
            const ExprCellRef& ref = *expr.as<ExprCellRef>();
            if (ref.sheet) return false;
            return constant(formula_cell_value(cells, ref.cell.row, ref.cell.col));
        }
        case ExprKind::Range: {
            const ExprRange& range = *expr.as<ExprRange>();
            if (range.sheet) return false;
            const CellRect rect = range_rect(range);
            const std::uint64_t rows = std::uint64_t{rect.last_row} - rect.first_row + 1;
            const std::uint64_t cols = std::uint64_t{rect.last_col} - rect.first_col + 1;
            // One cell is its value wherever a range meets an operator; the cap's failure is the evaluator's.
            if (rows == 1 && cols == 1) return constant(formula_cell_value(cells, rect.first_row, rect.first_col));
            if (rows * cols > kMaxExpandedCells) return false;
            if (compiled.ranges.empty()) {
                compiled.rows = rows;
                compiled.cols = cols;
            } else if (rows != compiled.rows || cols != compiled.cols) {
                return false;
            }
            std::size_t k = 0;
            while (k < compiled.ranges.size() && !(compiled.ranges[k] == rect)) ++k;
            if (k == compiled.ranges.size()) {
                if (k == kMostRanges) return false;
                compiled.ranges.push_back(rect);
            }
            has_range = true;
            steps.push_back(Step{Step::What::Range, FormulaBinOp::Add, static_cast<std::uint32_t>(k)});
            return true;
        }
        case ExprKind::Binary: {
            const ExprBinary& binary = *expr.as<ExprBinary>();
            if (binary.op == FormulaBinOp::Concat || binary.op == FormulaBinOp::Range) return false;
            if (!compile(*binary.left, cells, compiled, steps, has_range) ||
                !compile(*binary.right, cells, compiled, steps, has_range)) {
                return false;
            }
            steps.push_back(Step{Step::What::Binary, binary.op, 0});
            return steps.size() <= kMostSteps;
        }
        case ExprKind::Neg:
            if (!compile(*expr.as<ExprNeg>()->operand, cells, compiled, steps, has_range)) return false;
            steps.push_back(Step{Step::What::Negate, FormulaBinOp::Add, 0});
            return steps.size() <= kMostSteps;
        default: return false;
    }
}

// Each range's elements row by row. A map not much bigger than the ranges is walked once; otherwise each
// cell of the ranges is looked up.
std::vector<LaneStore> read_ranges(const Compiled& compiled, const CellMap& cells) {
    const std::size_t n = compiled.rows * compiled.cols;
    std::vector<LaneStore> stores;
    stores.reserve(compiled.ranges.size());
    for (std::size_t k = 0; k < compiled.ranges.size(); ++k) stores.emplace_back(n);
    if (2 * n * compiled.ranges.size() >= cells.size()) {
        std::vector<Lane> lanes;
        for (LaneStore& store : stores) lanes.push_back(store.lane());
        const std::size_t count = lanes.size();
        // Columns side by side over the same rows, the usual case, are told apart by the column alone.
        const std::uint32_t first_row = compiled.ranges.front().first_row;
        std::uint32_t first_col = compiled.ranges.front().first_col;
        std::uint32_t last_col = first_col;
        bool columns = compiled.cols == 1;
        for (const CellRect& rect : compiled.ranges) {
            columns = columns && rect.first_row == first_row;
            first_col = std::min(first_col, rect.first_col);
            last_col = std::max(last_col, rect.first_col);
        }
        if (columns && last_col - first_col < 64) {
            std::vector<const Lane*> by_column(last_col - first_col + 1, nullptr);
            for (std::size_t k = 0; k < count; ++k) by_column[compiled.ranges[k].first_col - first_col] = &lanes[k];
            for (const auto& [pos, cell] : cells) {
                fetch_ahead_of_walk(&pos);
                const std::uint64_t r = pos.row - std::uint64_t{first_row};
                const std::uint64_t c = pos.col - std::uint64_t{first_col};
                if (r >= compiled.rows || c >= by_column.size() || by_column[c] == nullptr) continue;
                hold(*by_column[c], r, cell.value);
            }
            return stores;
        }
        for (const auto& [pos, cell] : cells) {
            fetch_ahead_of_walk(&pos);
            for (std::size_t k = 0; k < count; ++k) {
                const CellRect& rect = compiled.ranges[k];
                // A cell before the range's corner wraps round to past its end.
                const std::uint64_t r = pos.row - std::uint64_t{rect.first_row};
                const std::uint64_t c = pos.col - std::uint64_t{rect.first_col};
                if (r >= compiled.rows || c >= compiled.cols) continue;
                hold(lanes[k], r * compiled.cols + c, cell.value);
            }
        }
        return stores;
    }
    for (std::size_t k = 0; k < compiled.ranges.size(); ++k) {
        const CellRect& rect = compiled.ranges[k];
        const Lane lane = stores[k].lane();
        std::size_t i = 0;
        for (std::uint64_t r = rect.first_row; r <= rect.last_row; ++r) {
            for (std::uint64_t c = rect.first_col; c <= rect.last_col; ++c, ++i) {
                const auto found = cells.find(CellPos{static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c)});
                if (found != cells.end()) hold(lane, i, found->second.value);
            }
        }
    }
    return stores;
}

// SUMPRODUCT's reading of an argument's element: a number counts, an error value is remembered (the first
// of each argument), anything else is 0.
double product_number(const Lane& lane, std::size_t j, std::optional<ErrorKind>& error) {
    switch (lane.e[j].kind) {
        case Kind::Integer:
        case Kind::Float:
        case Kind::Number: return lane.e[j].x;
        case Kind::Error:
            if (!error) error = static_cast<ErrorKind>(static_cast<int>(lane.e[j].x));
            return 0;
        case Kind::Other: {
            const Value& value = *lane.held[j];
            if (value.is(ValueTag::Error)) {
                if (!error) error = value.error();
                return 0;
            }
            return stored_number(value).value_or(0.0);
        }
        default: return 0;
    }
}

// The products of a block's elements added to sum in order, one element after the other, as the general
// reading adds them. Out of line, so that the sum stays in a register.
[[gnu::noinline]] double add_products(const double* numbers, std::size_t args, std::size_t m, double sum) {
    for (std::size_t j = 0; j < m; ++j) {
        double product = 1;
        for (std::size_t a = 0; a < args; ++a) product *= numbers[a * kBlock + j];
        sum += product;
    }
    return sum;
}

Value run(Compiled& compiled, const CellMap& cells) {
    std::vector<LaneStore> ranges = read_ranges(compiled, cells);
    std::vector<LaneStore> constants;
    constants.reserve(compiled.constants.size());
    for (const Value& value : compiled.constants) {
        const Lane lane = constants.emplace_back(kBlock).lane();
        for (std::size_t j = 0; j < kBlock; ++j) hold(lane, j, value);
    }
    std::size_t most_steps = 0;
    for (const auto& program : compiled.programs) most_steps = std::max(most_steps, program.size());
    std::vector<LaneStore> temps;
    temps.reserve(most_steps);
    for (std::size_t s = 0; s < most_steps; ++s) temps.emplace_back(kBlock);
    const std::size_t args = compiled.programs.size();
    std::vector<double> numbers(args * kBlock);
    std::vector<std::optional<ErrorKind>> errors(args);
    std::deque<Value> results;
    std::vector<Lane> stack;
    stack.reserve(most_steps);

    const std::size_t n = compiled.rows * compiled.cols;
    double sum = -0.0;
    for (std::size_t base = 0; base < n; base += kBlock) {
        const std::size_t m = std::min(kBlock, n - base);
        for (std::size_t a = 0; a < args; ++a) {
            const std::vector<Step>& program = compiled.programs[a];
            stack.clear();
            for (std::size_t s = 0; s < program.size(); ++s) {
                const Step& step = program[s];
                switch (step.what) {
                    case Step::What::Range: stack.push_back(ranges[step.index].lane(base)); break;
                    case Step::What::Constant: stack.push_back(constants[step.index].lane()); break;
                    case Step::What::Binary: {
                        const Lane right = stack.back();
                        stack.pop_back();
                        const Lane out = temps[s].lane();
                        binary_block(step.op, stack.back(), right, out, m, results);
                        stack.back() = out;
                        break;
                    }
                    case Step::What::Negate: {
                        const Lane out = temps[s].lane();
                        negate_block(stack.back(), out, m, results);
                        stack.back() = out;
                        break;
                    }
                }
            }
            // Numbers count as they are, Booleans and blanks 0; error values and other values are looked at.
            double* own = numbers.data() + a * kBlock;
            const Lane& top = stack.back();
            bool others = false;
            for (std::size_t j = 0; j < m; ++j) {
                const Kind kind = top.e[j].kind;
                own[j] = kind >= Kind::Integer && kind <= Kind::Number ? top.e[j].x : 0.0;
                others |= kind >= Kind::Error;
            }
            if (others) {
                for (std::size_t j = 0; j < m; ++j) {
                    if (top.e[j].kind >= Kind::Error) own[j] = product_number(top, j, errors[a]);
                }
            }
        }
        sum = add_products(numbers.data(), args, m, sum);
        // Held results live no longer than their block.
        results.clear();
    }
    for (const std::optional<ErrorKind>& error : errors) {
        if (error) return Value(*error);
    }
    return number_result(sum);
}

}  // namespace

std::optional<Value> sumproduct_of_ranges(std::span<const FormulaExpr> args, const CellMap& cells) {
    Compiled compiled;
    compiled.programs.resize(args.size());
    for (std::size_t a = 0; a < args.size(); ++a) {
        bool has_range = false;
        if (!compile(args[a], cells, compiled, compiled.programs[a], has_range) || !has_range) return std::nullopt;
    }
    try {
        return run(compiled, cells);
    } catch (const Failure&) {
        // The evaluator fails on its own, in its own order.
        return std::nullopt;
    } catch (const ErrorValueAnswer&) {
        return std::nullopt;
    }
}

}  // namespace vantrel
