// The dispatch of VBA built-in functions and WorksheetFunction calls, with the conversion, array,
// information, math and clock built-ins. Arguments are all evaluated first; no built-in keeps state.
#include "vm/vba_builtins.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>

#include <absl/container/inlined_vector.h>

#include "types/failure.h"
#include "types/unicode.h"
#include "types/vba_array.h"
#include "formula/convert.h"
#include "vm/vba_interp.h"
#include "vm/vba_ops.h"
#include "vm/vba_types.h"
#include "vm/vba_values.h"

namespace vantrel {
namespace {

constexpr std::int64_t kUnixEpochSerial = 25569;  // 1970-01-01 in the 1900 date system

double number_of(const Value& value) { return vba_value_to_f64(value); }

// The number a conversion function (CDbl, CSng, CInt, CLng) takes: a text that is no number is a type
// mismatch, as it is when VBA converts it.
double converted_number(const Value& value) {
    if (value.is(ValueTag::Str) && !parse_vba_number_text(value.text())) fail("Type mismatch");
    return vba_value_to_f64(value);
}

Value fn_array(VbaRun&, VbaArgs args) {
    // Each argument goes one level down inside the new array.
    for (const Value& arg : args) check_vba_value_nesting(arg, 1);
    if (args.size() > static_cast<std::size_t>(kMaxVbaArrayElements)) fail("Out of memory");
    std::vector<Value> elements;
    elements.reserve(args.size());
    for (const Value& arg : args) elements.push_back(arg);
    return Value(vba_array_from_values(std::move(elements)));
}

// The dimension asked of UBound and LBound: 1 without one, else passed as a Long (rounded half to even),
// negative counting as 0.
std::size_t dimension_arg(VbaArgs args) {
    if (args.size() < 2) return 1;
    const std::int64_t dimension = vba_round_to_integer(args[1]);
    if (dimension < 0) return 0;
    return static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(dimension), SIZE_MAX));
}

template <bool Upper>
Value fn_bound(VbaRun&, VbaArgs args) {
    need_args(args, 1, Upper ? "UBound requires 1 argument" : "LBound requires 1 argument");
    const Value& list = args[0];
    if (list.is(ValueTag::Array)) {
        // A plain list has one dimension, counted from 0.
        if (dimension_arg(args) != 1) fail("Subscript out of range");
        return Value(Upper ? static_cast<std::int64_t>(list.array().size()) - 1 : std::int64_t{0});
    }
    if (!list.is(ValueTag::VbaArray)) {
        fail(Upper ? "UBound: argument is not an array" : "LBound: argument is not an array");
    }
    const std::size_t dimension = dimension_arg(args);
    return Value(Upper ? vba_array_ubound(list.vba_array(), dimension)
                       : vba_array_lbound(list.vba_array(), dimension));
}

struct TypeInfo {
    std::string_view name;
    std::int64_t var_type;
};

// By variant, in the variant order of Value.
constexpr TypeInfo kTypes[] = {
    {"Long", 3},  {"Double", 5}, {"String", 8},     {"Boolean", 11},    {"Date", 7},  {"Error", 10},
    {"Empty", 0}, {"Null", 1},   {"Variant()", 8204}, {"Variant()", 8204}, {"Object", 0},
};

Value fn_typename(VbaRun&, VbaArgs args) {
    need_args(args, 1, "TypeName requires 1 argument");
    return Value(kTypes[static_cast<std::size_t>(args[0].tag())].name);
}

Value fn_vartype(VbaRun&, VbaArgs args) {
    need_args(args, 1, "VarType requires 1 argument");
    return Value(kTypes[static_cast<std::size_t>(args[0].tag())].var_type);
}

Value fn_isnumeric(VbaRun&, VbaArgs args) {
    if (args.empty()) return Value(false);
    const Value& value = args[0];
    switch (value.tag()) {
        case ValueTag::Integer:
        case ValueTag::Float:
        case ValueTag::Empty: return Value(true);
        case ValueTag::Str: {
            return Value(parse_vba_number_text(trim_white_space(value.text())).has_value());
        }
        default: return Value(false);
    }
}

Value fn_iserror(VbaRun&, VbaArgs args) {
    need_args(args, 1, "IsError requires 1 argument");
    return Value(args[0].is(ValueTag::Error));
}

Value fn_isempty(VbaRun&, VbaArgs args) { return Value(args.empty() || args[0].is(ValueTag::Empty)); }
Value fn_isnull(VbaRun&, VbaArgs args) { return Value(!args.empty() && args[0].is(ValueTag::Null)); }
Value fn_isarray(VbaRun&, VbaArgs args) {
    return Value(!args.empty() && (args[0].is(ValueTag::Array) || args[0].is(ValueTag::VbaArray)));
}

// CInt and CLng round half to even into an Integer (16-bit) or a Long (32-bit) and overflow beyond it.
template <std::int64_t Low, std::int64_t High>
Value fn_clng(VbaRun&, VbaArgs args) {
    need_args(args, 1, "CInt/CLng requires 1 argument");
    const std::int64_t n = vba_round_half_even(converted_number(args[0]));
    if (n < Low || n > High) fail("Overflow");
    return Value(n);
}

Value fn_cdbl(VbaRun&, VbaArgs args) {
    need_args(args, 1, "CDbl requires 1 argument");
    return Value(converted_number(args[0]));
}

// The same text "&" gives the value.
Value fn_cstr(VbaRun&, VbaArgs args) {
    need_args(args, 1, "CStr requires 1 argument");
    if (args[0].is(ValueTag::Null)) fail("Invalid use of Null");
    // Numbers as "&" writes them: 15 significant digits (CStr(0.1 + 0.2) is "0.3").
    return Value(vba_display_text(args[0]));
}

Value fn_cbool(VbaRun&, VbaArgs args) {
    need_args(args, 1, "CBool requires 1 argument");
    const Value& value = args[0];
    if (value.is(ValueTag::Boolean)) return value;
    if (value.is(ValueTag::Str)) {
        const std::string word = to_lower(trim_white_space(value.text()));
        if (word == "true") return Value(true);
        if (word == "false") return Value(false);
    }
    return Value(number_of(value) != 0.0);
}

Value fn_round(VbaRun&, VbaArgs args) {
    need_args(args, 1, "Round requires 1 argument");
    const double x = number_of(args[0]);
    // The decimals are passed as a Long: rounded half to even, where the worksheet ROUND truncates.
    const double digits = vba_round_digits(args.size() > 1 ? static_cast<double>(vba_round_to_integer(args[1])) : 0.0);
    if (digits < 0) fail("Invalid procedure call or argument");
    return vba_typed_number_result(vba_round_decimals(x, digits, true), vba_is_double_operand(args[0]));
}

Value fn_sgn(VbaRun&, VbaArgs args) {
    need_args(args, 1, "Sgn requires 1 argument");
    const double x = number_of(args[0]);
    return Value(static_cast<std::int64_t>(x > 0 ? 1 : x < 0 ? -1 : 0));
}

constexpr VbaUnaryMath kInt{"INT requires 1 argument", number_of, [](double x) { return std::floor(x); }, true};
constexpr VbaUnaryMath kFix{"Fix requires 1 argument", number_of, [](double x) { return std::trunc(x); }, true};
constexpr VbaUnaryMath kAbs{"Abs requires 1 argument", number_of, [](double x) { return std::fabs(x); }, true};
constexpr VbaUnaryMath kSqr{"Sqr requires 1 argument", number_of, [](double x) { return std::sqrt(x); }, false};

Value fn_iif(VbaRun&, VbaArgs args) {
    need_args(args, 3, "IIf requires 3 arguments");
    return vba_is_truthy(args[0]) ? args[1] : args[2];
}

// Whole days since 1970-01-01 and whole seconds since midnight, UTC; 0 for a clock before 1970.
struct ClockReading {
    std::int64_t days = 0;
    std::int64_t seconds = 0;
};

ClockReading read_clock() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const std::int64_t total = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    if (total < 0) return {};
    return {total / 86400, total % 86400};
}

// Now and Time are Dates with a time of day (Time on day 0), as in VBA.
Value fn_now(VbaRun&, VbaArgs) {
    const ClockReading clock = read_clock();
    const double days = static_cast<double>(clock.days + kUnixEpochSerial);
    return vba_date_of_serial(days + static_cast<double>(clock.seconds) / 86400.0);
}

Value fn_date(VbaRun&, VbaArgs) { return Value(Date{read_clock().days + kUnixEpochSerial}); }

Value fn_time(VbaRun&, VbaArgs) { return vba_date_of_serial(static_cast<double>(read_clock().seconds) / 86400.0); }

// Range("A1:B2") without .Value reads as its value: one cell's value, or a two-dimensional array.
Value fn_range(VbaRun& run, VbaArgs args) {
    if (args.empty() || !args[0].is(ValueTag::Str)) fail("Range: requires a string address argument");
    const std::optional<CellRect> area = resolve_vba_area(run.vm, args[0].text());
    if (!area) {
        if (const std::optional<RangeRef> defined = workbook_name_range(run.vm, args[0].text())) {
            return range_value_read(run.vm, *defined);
        }
        fail("Range: invalid address '{}'", args[0].text());
    }
    return range_value_read(run.vm, RangeRef{run.vm.active_sheet, {*area}});
}

constexpr VbaBuiltin kBuiltins[] = {
    {"array", fn_array, 0, kVbaAnyArgs},
    {"ubound", fn_bound<true>, 1, 2},
    {"lbound", fn_bound<false>, 1, 2},
    {"typename", fn_typename, 1, 1},
    {"vartype", fn_vartype, 1, 1},
    {"isnumeric", fn_isnumeric, 0, 1},
    {"isempty", fn_isempty, 0, 1},
    {"iserror", fn_iserror, 1, 1},
    {"isnull", fn_isnull, 0, 1},
    {"isarray", fn_isarray, 0, 1},
    {"cint", fn_clng<-32768, 32767>, 1, 1},
    {"clng", fn_clng<-2147483648LL, 2147483647>, 1, 1},
    {"cdbl", fn_cdbl, 1, 1},
    {"csng", fn_cdbl, 1, 1},
    {"cstr", fn_cstr, 1, 1},
    {"cbool", fn_cbool, 1, 1},
    {"round", fn_round, 1, 2},
    {"int", vba_unary_math<kInt>, 1, 1},
    {"fix", vba_unary_math<kFix>, 1, 1},
    {"sgn", fn_sgn, 1, 1},
    {"abs", vba_unary_math<kAbs>, 1, 1},
    {"sqr", vba_unary_math<kSqr>, 1, 1},
    {"iif", fn_iif, 3, 3},
    {"now", fn_now, 0, 0},
    {"date", fn_date, 0, 0},
    {"time", fn_time, 0, 0},
    {"range", fn_range, 1, 1},
    // `r.Address(False, False)`: the object and the two flags, read by call_vba_builtin before the
    // arguments are evaluated; this entry gives the call its arity.
    {"range.address", [](VbaRun&, VbaArgs) -> Value { fail("Object required"); }, 3, 3},
};

const VbaBuiltin* find_builtin(std::span<const VbaBuiltin> table, std::string_view name) {
    for (const VbaBuiltin& builtin : table) {
        if (builtin.name.size() == name.size() && builtin.name == name) return &builtin;
    }
    return nullptr;
}

// The VBA function a call name stands for, or null.
const VbaBuiltin* lookup_builtin(std::string_view name) {
    if (const VbaBuiltin* builtin = find_builtin(vba_text_builtins(), name)) return builtin;
    return find_builtin(kBuiltins, name);
}

// A method of the With object ("with." and its member path) is one of WorksheetFunction's: the block must
// hold WorksheetFunction (`.Sum(...)`) or Application (`.WorksheetFunction.Sum(...)`).
void check_with_method(const Vm& vm, std::string_view name) {
    const std::string_view path = name.substr(5);
    const auto* object = std::get_if<HeldObject>(&with_target(vm).node);
    const auto* application = object != nullptr ? object->other<ObjectRef::Application>() : nullptr;
    const bool single = path.find('.') == std::string_view::npos;
    const bool reached = application != nullptr && (application->worksheet_function
                                                        ? single
                                                        : path.starts_with("worksheetfunction.") &&
                                                              path.find('.', 18) == std::string_view::npos);
    if (!reached) fail("With-block '.{}(...)' is not supported", path);
}

}  // namespace

namespace {

// TypeName and VarType of an object: VarType of a range is that of its value, as VBA reads its default
// property; a sheet, the workbook and Nothing are objects (vbObject).
Value object_type(VbaRun& run, const std::string& name, const ObjectRef& object) {
    if (const auto* range = std::get_if<RangeRef>(&object.node)) {
        if (name == "typename") return Value("Range");
        const Value value = range_value_read(run.vm, *range);
        const Value* items[] = {&value};
        return fn_vartype(run, VbaArgs(items));
    }
    if (name == "vartype") return Value(std::int64_t{9});
    if (std::holds_alternative<ObjectRef::Worksheet>(object.node)) return Value("Worksheet");
    if (std::holds_alternative<ObjectRef::Workbook>(object.node)) return Value("Workbook");
    if (const auto* application = std::get_if<ObjectRef::Application>(&object.node)) {
        return Value(application->worksheet_function ? "WorksheetFunction" : "Application");
    }
    return Value("Nothing");
}

// A "wsf_" name, or a method of a With block's object ("with."), is a member of WorksheetFunction.
bool names_worksheet_member(std::string_view name) { return name.starts_with("wsf_") || name.starts_with("with."); }

}  // namespace

std::optional<VbaArity> vba_builtin_arity(std::string_view name) {
    if (names_worksheet_member(name)) return worksheet_member_arity(name);
    const VbaBuiltin* builtin = lookup_builtin(name);
    if (builtin == nullptr) return std::nullopt;
    return VbaArity{builtin->min_args, builtin->max_args == kVbaAnyArgs ? SIZE_MAX : builtin->max_args};
}

std::optional<std::string> vba_builtin_probe_error(std::string_view name) {
    if (names_worksheet_member(name)) {
        if (!worksheet_member_arity(name)) return unknown_vba_builtin_message(name);
        return worksheet_member_probe_error(name);
    }
    const VbaBuiltin* builtin = lookup_builtin(name);
    if (builtin == nullptr) return unknown_vba_builtin_message(name);
    // A state object of its own, so that the probe never touches the workbook a macro runs against.
    Vm scratch;
    VbaRun run(scratch);
    try {
        builtin->call(run, VbaArgs({}));
    } catch (const Failure& failure) {
        return failure.message;
    }
    return std::nullopt;
}

std::string unknown_vba_builtin_message(std::string_view name) {
    if (name.starts_with("wsf_")) return fmt::format("WorksheetFunction.{} is not implemented", name.substr(4));
    if (name.starts_with("with.")) return fmt::format("With-block '.{}(...)' is not supported", name.substr(5));
    return fmt::format("Unknown VBA function: '{}'", name);
}

void throw_arity(std::string_view message) { fail(std::string(message)); }

Value call_vba_unary_math(const VbaUnaryMath& function, VbaArgs args) {
    need_args(args, 1, function.arity);
    const double y = function.op(function.read(args[0]));
    // Int, Fix and Abs keep their argument's type: a Double stays a Double, whole or not.
    return function.whole ? vba_typed_number_result(y, vba_is_double_operand(args[0])) : Value(y);
}

double vba_round_digits(double digits) {
    if (std::isnan(digits)) return 0;
    return std::clamp(std::trunc(digits), -2147483648.0, 2147483647.0);
}

double vba_round_decimals(double x, double digits, bool ties_to_even) {
    if (!std::isfinite(x)) return x;
    const auto round = [&](double y) { return ties_to_even ? std::nearbyint(y) : std::round(y); };
    if (digits < 0) {
        // Divided, not multiplied by a tenth, which no double holds exactly.
        const double scale = std::pow(10.0, -digits);
        return std::isfinite(scale) ? round(x / scale) * scale : 0.0;
    }
    const double scale = std::pow(10.0, digits);
    const double scaled = x * scale;
    // From 2^52 up a double has no fraction left to round.
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 4503599627370496.0) return x;
    return round(scaled) / scale;
}

std::uint64_t vba_count(double x) {
    if (!(x >= 1)) return 0;  // negative numbers, fractions below 1 and NaN
    if (x >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(x);
}

Value call_vba_builtin(VbaRun& run, const std::string& name, const ExprList& args) {
    if (name == "range.address") [[unlikely]] {
        const RangeRef range = expect_range_object(*vba_object_argument(run, *args[0]), "Address");
        const bool row_absolute = vba_is_truthy(eval_vba_expr(run, *args[1]));
        return Value(range_address(range, row_absolute, vba_is_truthy(eval_vba_expr(run, *args[2]))));
    }
    if (name.starts_with("with.")) [[unlikely]] check_with_method(run.vm, name);
    // A member of WorksheetFunction takes a range as the reference it is, not as its values.
    if (names_worksheet_member(name)) [[unlikely]] return call_worksheet_member(run, name, args);
    if (args.size() == 1 && (name == "typename" || name == "vartype")) [[unlikely]] {
        if (const std::optional<ObjectRef> object = vba_object_argument(run, *args[0])) return object_type(run, name, *object);
    }
    // Every argument is evaluated, left to right, before the name is looked at, whatever it turns out
    // to be. A variable is read in place, not copied, when nothing evaluated after it can change it: a
    // long text handed to InStr or Mid costs nothing to pass.
    const std::size_t n = args.size();
    std::size_t first_ident = 0;
    while (first_ident < n && args[first_ident]->kind() != ExprKind::Ident) ++first_ident;
    // Arguments from first_borrowed on are followed by nothing that runs a procedure.
    std::size_t first_borrowed = first_ident;
    for (std::size_t i = n; i > first_ident + 1; --i) {
        if (!vba_expr_runs_no_procedure(run, *args[i - 1])) {
            first_borrowed = i;
            break;
        }
    }
    absl::InlinedVector<Value, 4> owned(n);
    absl::InlinedVector<std::optional<VbaVariables::Slot>, 4> borrowed(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto* ident = args[i]->as<VbaExpr::Ident>();
        if (i >= first_borrowed && ident != nullptr && run.vm.variables.get(run.slot(ident->name)) != nullptr) {
            borrowed[i] = run.slot(ident->name);
        } else {
            owned[i] = eval_vba_expr(run, *args[i]);
        }
    }
    // Pointers are taken only now: reading a new name may have grown the variable store.
    absl::InlinedVector<const Value*, 4> items(n);
    for (std::size_t i = 0; i < n; ++i) items[i] = borrowed[i] ? run.vm.variables.get(*borrowed[i]) : &owned[i];
    const VbaArgs values(items);
    const VbaBuiltin* builtin = lookup_builtin(name);
    if (builtin == nullptr) fail(unknown_vba_builtin_message(name));
    Value result = builtin->call(run, values);
    // Every built-in's answer passes here, so none hands on a number VBA's Double cannot hold (Sqr(-1), or
    // an infinity read from a cell); the WorksheetFunction ones have failed with their own error before.
    if (result.is(ValueTag::Float) && !std::isfinite(result.number())) [[unlikely]] fail_vba_non_finite(result.number());
    return result;
}

}  // namespace vantrel
