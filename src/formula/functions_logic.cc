// Logical and information worksheet functions: IF, IFS and SWITCH evaluate only the branches they reach;
// IFERROR and the IS functions that catch take a failure of their argument as an outcome of its own.
#include "formula/functions_logic.h"

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "formula/args.h"
#include "formula/convert.h"
#include "formula/eval.h"
#include "types/a1.h"
#include "types/failure.h"
#include "types/unicode.h"

namespace vantrel {
namespace {

// The functions that look at one value: given an array they are applied to each element (the dispatcher
// does it on this failure).
[[noreturn, gnu::cold]] void one_value_needed() { throw ArrayWhereScalar("Cannot convert array to one value"); }

// Argument i as a condition: true, false, or the error value that is the call's answer instead.
[[gnu::noinline]] std::variant<bool, ErrorKind> condition_arg(const FunctionCall& call, std::size_t i) {
    return formula_condition(scalar_arg(call, i));
}

// Argument i's value, or nothing when its evaluation fails: the failure is consumed here, whatever its
// message, and never reaches the caller.
[[gnu::noinline]] std::optional<Value> caught_arg(const FunctionCall& call, std::size_t i) {
    try {
        return scalar_arg(call, i);
    } catch (const Failure&) {
        return std::nullopt;
    }
}

// ---- choosing

// An error value as the condition is the answer; the branches are then not evaluated.
Value if_function(const FunctionCall& call) {
    check_count(call, 2, 3, "IF requires 2 or 3 arguments");
    const std::variant<bool, ErrorKind> condition = condition_arg(call, 0);
    if (const auto* error = std::get_if<ErrorKind>(&condition)) return Value(*error);
    if (std::get<bool>(condition)) return scalar_arg(call, 1);
    if (call.args.size() == 3) return scalar_arg(call, 2);
    return Value(false);
}

Value ifs_function(const FunctionCall& call) {
    if (call.args.empty() || call.args.size() % 2 != 0) fail("IFS requires an even number of arguments");
    for (std::size_t i = 0; i < call.args.size(); i += 2) {
        const std::variant<bool, ErrorKind> condition = condition_arg(call, i);
        if (const auto* error = std::get_if<ErrorKind>(&condition)) return Value(*error);
        if (std::get<bool>(condition)) return scalar_arg(call, i + 1);
    }
    return Value(ErrorKind::NA);
}

// A value SWITCH compares: a blank is the number 0, as Excel's SWITCH matches it (0 matches it, while ""
// and FALSE do not).
Value switch_operand(Value value) {
    if (value.is(ValueTag::Array)) one_value_needed();
    if (value.is(ValueTag::Error)) throw ErrorValueAnswer{value.error()};
    if (value.is_empty()) return Value(std::int64_t{0});
    return value;
}

// Whether argument i equals the selector as the = operator compares (texts without regard to case); an
// error value there is the answer. The value lives only in this frame.
[[gnu::noinline]] bool arg_matches(const FunctionCall& call, std::size_t i, const Value& selector) {
    return order_formula_values(selector, switch_operand(scalar_arg(call, i))) == std::strong_ordering::equal;
}

// Pairs after the selector; with an even count the last argument is the default. An error value as the
// selector is the answer.
[[gnu::noinline]] std::optional<std::size_t> switch_choice(const FunctionCall& call) {
    const Value selector = switch_operand(scalar_arg(call, 0));
    const std::size_t count = call.args.size();
    for (std::size_t i = 1; i + 1 < count; i += 2) {
        if (arg_matches(call, i, selector)) return i + 1;
    }
    if (count % 2 == 0) return count - 1;
    return std::nullopt;
}

Value switch_function(const FunctionCall& call) {
    check_count(call, 3, kAnyCount, "SWITCH requires at least 3 arguments");
    const std::optional<std::size_t> choice = switch_choice(call);
    if (!choice) return Value(ErrorKind::NA);
    return scalar_arg(call, *choice);
}

// An error value or a failure of the first argument gives the second argument's outcome.
Value iferror_function(const FunctionCall& call) {
    check_count(call, 2, 2, "IFERROR requires 2 arguments");
    std::optional<Value> value = caught_arg(call, 0);
    if (value && value->is(ValueTag::Array)) one_value_needed();
    if (value && !value->is(ValueTag::Error)) return std::move(*value);
    return scalar_arg(call, 1);
}

// Only #N/A is caught; any other error value, and a failure, passes on.
Value ifna_function(const FunctionCall& call) {
    check_count(call, 2, 2, "IFNA requires 2 arguments");
    Value value = scalar_arg(call, 0);
    if (value.is(ValueTag::Array)) one_value_needed();
    if (value.is(ValueTag::Error) && value.error() == ErrorKind::NA) return scalar_arg(call, 1);
    return value;
}

// ---- logic: AND, OR and XOR over the logical values of their arguments

// The logical values met so far: how many, and how many of them are true.
struct Logicals {
    std::size_t count = 0;
    std::size_t true_count = 0;

    void add(bool b) {
        ++count;
        true_count += b ? 1 : 0;
    }
};

// A value a reference or an array holds: numbers and Booleans count, texts and blanks are passed over,
// and an error value is the answer.
void add_held(const Value& value, Logicals& logicals) {
    if (value.is(ValueTag::Error)) throw ErrorValueAnswer{value.error()};
    if (value.is(ValueTag::Boolean)) {
        logicals.add(value.boolean());
    } else if (const auto number = stored_number(value)) {
        logicals.add(*number != 0);
    }
}

// A value argument: an array by its elements, any other value as a condition (a text that reads as
// neither TRUE nor FALSE is #VALUE!, as formula_condition has it).
void add_condition(const Value& value, Logicals& logicals) {
    if (value.is(ValueTag::Array)) {
        for (const Value& element : value.array()) add_held(element, logicals);
        return;
    }
    const std::variant<bool, ErrorKind> condition = formula_condition(value);
    if (const auto* error = std::get_if<ErrorKind>(&condition)) throw ErrorValueAnswer{*error};
    logicals.add(std::get<bool>(condition));
}

// An operator between cells and literals (A1>30): no reference, and one value in any context.
bool between_single_values(const FormulaExpr& expr) {
    const auto* binary = expr.as<ExprBinary>();
    const auto single = [](const FormulaExpr& operand) {
        const ExprKind kind = operand.kind();
        return kind == ExprKind::CellRef || kind == ExprKind::Number || kind == ExprKind::String || kind == ExprKind::Bool;
    };
    return binary != nullptr && single(*binary->left) && single(*binary->right);
}

// Argument i: a reference by the values of its cells (texts passed over), an array by its elements, any
// other value as a condition (a text is TRUE or FALSE when it reads so, else #VALUE!, "0" too).
[[gnu::noinline]] void add_logicals(const FunctionCall& call, std::size_t i, Logicals& logicals) {
    if (between_single_values(call.args[i])) return add_condition(scalar_arg(call, i), logicals);
    const std::optional<ArgReference> reference = reference_arg(call.args[i], call.cells);
    if (reference) {
        if (const auto* error = std::get_if<ErrorKind>(&*reference)) throw ErrorValueAnswer{*error};
        for (const Value& value : rect_values(std::get<CellRect>(*reference), call.cells)) add_held(value, logicals);
        return;
    }
    add_condition(scalar_arg(call, i), logicals);
}

// Every argument is evaluated, as an error after a FALSE still counts; arguments that hold no logical
// value at all give #VALUE!. With no arguments AND is TRUE and OR FALSE.
Value logic_call(const FunctionCall& call, bool (*answer)(const Logicals& logicals)) {
    Logicals logicals;
    for (std::size_t i = 0; i < call.args.size(); ++i) add_logicals(call, i, logicals);
    if (logicals.count == 0 && !call.args.empty()) return Value(ErrorKind::Value);
    return Value(answer(logicals));
}

Value and_function(const FunctionCall& call) {
    return logic_call(call, [](const Logicals& l) { return l.true_count == l.count; });
}

Value or_function(const FunctionCall& call) {
    return logic_call(call, [](const Logicals& l) { return l.true_count > 0; });
}

Value xor_function(const FunctionCall& call) {
    check_count(call, 1, kAnyCount, "XOR requires at least 1 argument");
    return logic_call(call, [](const Logicals& l) { return l.true_count % 2 == 1; });
}

Value not_function(const FunctionCall& call) {
    check_count(call, 1, 1, "NOT requires 1 argument");
    const std::variant<bool, ErrorKind> condition = condition_arg(call, 0);
    if (const auto* error = std::get_if<ErrorKind>(&condition)) return Value(*error);
    return Value(!std::get<bool>(condition));
}

// ---- values as numbers and errors

[[gnu::noinline]] Value n_of(Value value) {
    switch (value.tag()) {
        case ValueTag::Integer:
        case ValueTag::Float:
        case ValueTag::Error: return value;
        case ValueTag::Boolean: return Value(value.boolean() ? 1 : 0);
        case ValueTag::Date: return Value(value.date());
        default: return Value(0);
    }
}

// A reference of several cells gives its first cell's number, whatever the context.
Value n_function(const FunctionCall& call) {
    check_count(call, 1, 1, "N requires 1 argument");
    if (const std::optional<ArgReference> reference = reference_arg(call.args[0], call.cells)) {
        if (const auto* rect = std::get_if<CellRect>(&*reference)) {
            return n_of(formula_cell_value(call.cells, rect->first_row, rect->first_col));
        }
        return Value(std::get<ErrorKind>(*reference));
    }
    Value value = scalar_arg(call, 0);
    if (value.is(ValueTag::Array)) one_value_needed();
    return n_of(std::move(value));
}

Value na_function(const FunctionCall& call) {
    check_count(call, 0, 0, "NA takes no arguments");
    return Value(ErrorKind::NA);
}

// The boolean functions: files from other applications store every boolean constant as TRUE() or FALSE().
Value true_function(const FunctionCall& call) {
    check_count(call, 0, 0, "TRUE takes no arguments");
    return Value(true);
}

Value false_function(const FunctionCall& call) {
    check_count(call, 0, 0, "FALSE takes no arguments");
    return Value(false);
}

// ---- information

// An IS function whose argument's failure is not caught: it passes on.
Value is_call(const FunctionCall& call, std::string_view arity, bool (*test)(const Value&)) {
    check_count(call, 1, 1, arity);
    const Value value = scalar_arg(call, 0);
    if (value.is(ValueTag::Array)) one_value_needed();
    return Value(test(value));
}

// An IS function that catches: the test sees nothing in place of a failed argument.
Value catching_is_call(const FunctionCall& call, std::string_view arity, bool (*test)(const std::optional<Value>&)) {
    check_count(call, 1, 1, arity);
    const std::optional<Value> value = caught_arg(call, 0);
    if (value && value->is(ValueTag::Array)) one_value_needed();
    return Value(test(value));
}

Value isblank_function(const FunctionCall& call) {
    return is_call(call, "ISBLANK requires 1 argument", [](const Value& v) { return v.is_empty(); });
}

Value islogical_function(const FunctionCall& call) {
    return is_call(call, "ISLOGICAL requires 1 argument", [](const Value& v) { return v.is(ValueTag::Boolean); });
}

// A Date (the result of DATE or TODAY) is not a number here.
Value isnumber_function(const FunctionCall& call) {
    return is_call(call, "ISNUMBER requires 1 argument",
                   [](const Value& v) { return stored_number(v).has_value(); });  // a date is a number
}

Value istext_function(const FunctionCall& call) {
    return is_call(call, "ISTEXT requires 1 argument", [](const Value& v) { return v.is(ValueTag::Str); });
}

Value iserror_function(const FunctionCall& call) {
    return catching_is_call(call, "ISERROR requires 1 argument",
                            [](const std::optional<Value>& v) { return !v || v->is(ValueTag::Error); });
}

// Any error but #N/A; a failure counts as #VALUE!.
Value iserr_function(const FunctionCall& call) {
    return catching_is_call(call, "ISERR requires 1 argument", [](const std::optional<Value>& v) {
        return !v || (v->is(ValueTag::Error) && v->error() != ErrorKind::NA);
    });
}

Value isna_function(const FunctionCall& call) {
    return catching_is_call(call, "ISNA requires 1 argument", [](const std::optional<Value>& v) {
        return v && v->is(ValueTag::Error) && v->error() == ErrorKind::NA;
    });
}

Value isnontext_function(const FunctionCall& call) {
    return catching_is_call(call, "ISNONTEXT requires 1 argument",
                            [](const std::optional<Value>& v) { return !v || !v->is(ValueTag::Str); });
}

int type_code(const Value& value) {
    switch (value.tag()) {
        case ValueTag::Str: return 2;
        case ValueTag::Boolean: return 4;
        case ValueTag::Error: return 16;
        case ValueTag::Array:
        case ValueTag::VbaArray:
        case ValueTag::Record: return 64;
        default: return 1;  // numbers, dates, Empty and Null
    }
}

Value type_function(const FunctionCall& call) {
    check_count(call, 1, 1, "TYPE requires 1 argument");
    return Value(type_code(scalar_arg(call, 0)));
}

// Excel's numbers. #BUSY! has no documented one: #N/A, as for a value that is no error.
std::optional<int> error_type_code(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::Null: return 1;
        case ErrorKind::DivZero: return 2;
        case ErrorKind::Value: return 3;
        case ErrorKind::Ref: return 4;
        case ErrorKind::Name: return 5;
        case ErrorKind::Num: return 6;
        case ErrorKind::NA: return 7;
        case ErrorKind::GettingData: return 8;
        case ErrorKind::Spill: return 9;
        case ErrorKind::Connect: return 10;
        case ErrorKind::Blocked: return 11;
        case ErrorKind::Unknown: return 12;
        case ErrorKind::Field: return 13;
        case ErrorKind::Calc: return 14;
        case ErrorKind::Busy: return std::nullopt;
    }
    return std::nullopt;
}

// A failure of the argument counts as #VALUE!.
Value error_type_function(const FunctionCall& call) {
    check_count(call, 1, 1, "ERROR.TYPE requires 1 argument");
    const std::optional<Value> value = caught_arg(call, 0);
    if (value && value->is(ValueTag::Array)) one_value_needed();
    const std::optional<int> code = !value ? error_type_code(ErrorKind::Value)
                                   : value->is(ValueTag::Error) ? error_type_code(value->error()) : std::nullopt;
    return code ? Value(*code) : Value(ErrorKind::NA);
}

// ---- the cells behind references, read without evaluating them

// A reference's cell: a range names its first-written corner.
std::optional<CellPos> referenced_cell(const FormulaExpr& expr) {
    if (const auto* cell = expr.as<ExprCellRef>()) return CellPos{cell->cell.row, cell->cell.col};
    if (const auto* range = expr.as<ExprRange>()) return CellPos{range->first.row, range->first.col};
    return std::nullopt;
}

Value formulatext_function(const FunctionCall& call) {
    check_count(call, 1, 1, "FORMULATEXT requires 1 argument");
    const std::optional<CellPos> pos = referenced_cell(call.args[0]);
    if (!pos) return Value(ErrorKind::Value);
    const auto it = call.cells.find(*pos);
    if (it == call.cells.end() || !it->second.has_formula()) return Value(ErrorKind::NA);
    return Value(it->second.formula());
}

// A missing or non-reference second argument means A1.
CellPos cell_position(const FunctionCall& call) {
    if (call.args.size() < 2) return CellPos{1, 1};
    return referenced_cell(call.args[1]).value_or(CellPos{1, 1});
}

[[gnu::noinline]] Value cell_info(const Value& info_type, CellPos pos, const CellMap& cells) {
    const std::string info = to_lower(formula_value_to_text(info_type));
    if (info == "address") {
        std::string address = "$";
        append_a1_column_letters(address, pos.col);
        address += '$';
        address += std::to_string(pos.row);
        return Value(std::move(address));
    }
    if (info == "col") return Value(std::int64_t{pos.col});
    if (info == "row") return Value(std::int64_t{pos.row});
    if (info == "contents") return formula_cell_value(cells, pos.row, pos.col);
    if (info == "type") {
        const Value stored = formula_cell_value(cells, pos.row, pos.col);
        if (stored.is_empty()) return Value("b");
        return Value(stored.is(ValueTag::Str) ? "l" : "v");
    }
    if (info == "width") return Value(8);
    if (info == "filename" || info == "format" || info == "prefix") return Value("");
    return Value(0);
}

Value cell_function(const FunctionCall& call) {
    check_count(call, 1, 2, "CELL requires 1 or 2 arguments");
    return cell_info(scalar_arg(call, 0), cell_position(call), call.cells);
}

constexpr FunctionEntry kLogicFunctions[] = {
    {"AND", and_function},
    {"CELL", cell_function},
    {"ERROR.TYPE", error_type_function},
    {"FALSE", false_function},
    {"FORMULATEXT", formulatext_function},
    {"IF", if_function},
    {"IFERROR", iferror_function},
    {"IFNA", ifna_function},
    {"IFS", ifs_function},
    {"ISBLANK", isblank_function},
    {"ISERR", iserr_function},
    {"ISERROR", iserror_function},
    {"ISLOGICAL", islogical_function},
    {"ISNA", isna_function},
    {"ISNONTEXT", isnontext_function},
    {"ISNUMBER", isnumber_function},
    {"ISTEXT", istext_function},
    {"N", n_function},
    {"NA", na_function},
    {"NOT", not_function},
    {"OR", or_function},
    {"SWITCH", switch_function},
    {"TRUE", true_function},
    {"TYPE", type_function},
    {"XOR", xor_function},
};

}  // namespace

std::span<const FunctionEntry> logic_functions() { return kLogicFunctions; }

}  // namespace vantrel
