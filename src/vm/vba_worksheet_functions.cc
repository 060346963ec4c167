// WorksheetFunction: each member is the worksheet function of its name, run by the formula engine as a
// cell's formula would run it. A range the macro gives stays a reference over its sheet's cells, so the
// function skips blanks, texts and truth values exactly where it skips them in a reference; every other
// argument is handed over as the value it is, as Excel hands VBA's values to the worksheet. An answer
// that is an error value is run-time error 1004, as in Excel.
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formula/convert.h"
#include "formula/param_kinds.h"
#include "types/failure.h"
#include "types/vba_array.h"
#include "vm/vba_interp.h"
#include "vm/vba_values.h"
#include "vm/vba_worksheet_call.h"

namespace vantrel {
namespace {

// One member: its name as VBA calls it (lower case) and as Excel spells it in its messages, the worksheet
// function it is, its argument counts and the failure for too few, and whether a range of several areas
// stands for as many arguments (as SUM((A1:A2,C1:C2)) reads each area).
struct WorksheetMember {
    std::string_view name;
    std::string_view shown;
    std::string_view function;
    std::uint8_t min_args;
    std::uint8_t max_args;
    std::string_view arity;
    bool areas_apart = false;
};

constexpr WorksheetMember kMembers[] = {
    {"sum", "Sum", "SUM", 0, 30, "", true},
    {"max", "Max", "MAX", 0, 30, "", true},
    {"min", "Min", "MIN", 0, 30, "", true},
    {"average", "Average", "AVERAGE", 0, 30, "", true},
    {"count", "Count", "COUNT", 0, 30, "", true},
    {"counta", "CountA", "COUNTA", 0, 30, "", true},
    {"countblank", "CountBlank", "COUNTBLANK", 0, 30, "", true},
    {"countif", "CountIf", "COUNTIF", 2, 2, "WorksheetFunction.CountIf requires 2 arguments"},
    {"sumif", "SumIf", "SUMIF", 2, 3, "WorksheetFunction.SumIf requires at least 2 arguments"},
    {"averageif", "AverageIf", "AVERAGEIF", 2, 3, "WorksheetFunction.AverageIf requires at least 2 arguments"},
    {"countifs", "CountIfs", "COUNTIFS", 2, 254, "WorksheetFunction.CountIfs takes its ranges and criteria in pairs"},
    {"sumifs", "SumIfs", "SUMIFS", 3, 255, "WorksheetFunction.SumIfs takes its ranges and criteria in pairs"},
    {"averageifs", "AverageIfs", "AVERAGEIFS", 3, 255,
     "WorksheetFunction.AverageIfs takes its ranges and criteria in pairs"},
    {"match", "Match", "MATCH", 2, 3, "Match: requires at least 2 arguments"},
    {"index", "Index", "INDEX", 2, 4, "Index: requires at least 2 arguments"},
    {"abs", "Abs", "ABS", 1, 1, "Abs: no arg"},
    {"sqrt", "Sqrt", "SQRT", 1, 1, "Sqrt: no arg"},
    {"log", "Log", "LOG", 1, 2, "Log: no arg"},
    {"power", "Power", "POWER", 2, 2, "Power requires 2 arguments"},
    {"round", "Round", "ROUND", 1, 2, "WorksheetFunction.Round requires arguments"},
};

// Excel's run-time error 1004 where the worksheet function answers with an error value.
[[noreturn]] void unable_to_get(const WorksheetMember& member) {
    fail("Unable to get the {} property of the WorksheetFunction class", member.shown);
}

const WorksheetMember* find_member(std::string_view name) {
    for (const WorksheetMember& member : kMembers) {
        if (member.name == name) return &member;
    }
    return nullptr;
}

// The member a call name stands for: "wsf_" and the name, or a method of a With block's object ("with."
// and its member path, the member last).
std::string_view member_name(std::string_view call) {
    if (call.starts_with("wsf_")) return call.substr(4);
    return call.substr(call.rfind('.') + 1);
}

// A VBA value as the worksheet receives it: a VBA array as an array of its rows (a one-dimensional one is
// one row), a Date with a time of day as its serial number (a worksheet date is a whole day).
Value worksheet_value(const Value& value) {
    if (value.is(ValueTag::Date) && value.date_has_time()) return Value(value.date_serial());
    if (!value.is(ValueTag::VbaArray)) return value;
    const VbaArray& array = value.vba_array();
    if (array.bounds.size() > 2) fail("Type mismatch");
    std::vector<Value> items;
    items.reserve(array.elements.size());
    for (const Value& element : array.elements) items.push_back(worksheet_value(element));
    std::uint64_t cols = array.elements.size();
    if (array.bounds.size() == 2) cols = static_cast<std::uint64_t>(array_bound_len(array.bounds[1]));
    if (cols == 0 || cols > UINT32_MAX) return Value(Array{});
    return Value(Array(std::move(items), static_cast<std::uint32_t>(cols)));
}

// The worksheet's answer as VBA takes it: every number a Double, an array as a VBA array counted from 1 (one
// row as a one-dimensional array, more as a two-dimensional one).
Value vba_answer(Value answer) {
    if (answer.is(ValueTag::Integer)) return Value(static_cast<double>(answer.integer()));
    if (!answer.is(ValueTag::Array)) return answer;
    const Array& items = answer.array();
    VbaArray array;
    const auto count = [](std::size_t n) { return ArrayBound{1, static_cast<std::int64_t>(n)}; };
    if (items.rows() == 1) {
        array.bounds = {count(items.cols)};
    } else {
        array.bounds = {count(items.rows()), count(items.cols)};
    }
    array.elements.reserve(items.size());
    for (const Value& item : items) array.elements.push_back(vba_answer(item));
    return Value(std::move(array));
}

// The call's arguments as the worksheet function takes them, and the sheet whose cells its references are.
struct WorksheetArguments {
    std::vector<WorksheetArgument> args;
    std::optional<std::string> sheet;
};

// A range argument: a reference over its sheet's cells, one per area where the member reads several; a
// single cell where the function takes one value is that cell's value, read on whatever sheet it is.
void add_range(Vm& vm, const WorksheetMember& member, const RangeRef& range, WorksheetArguments& out) {
    if (range.areas.size() != 1 && !member.areas_apart) {
        fail("WorksheetFunction.{}: a range of several areas is not supported", member.shown);
    }
    for (const CellRect& area : range.areas) {
        calculate_before_read(vm, range.sheet, area);
        const bool one_cell = area.first_row == area.last_row && area.first_col == area.last_col;
        if (one_cell && !takes_whole_range(member.function, out.args.size())) {
            const CellMap* cells = vm.sheet_cells(range.sheet);
            out.args.push_back({cells == nullptr ? Value() : formula_cell_value(*cells, area.first_row, area.first_col)});
            continue;
        }
        if (out.sheet && *out.sheet != range.sheet) {
            fail("WorksheetFunction.{}: ranges on two sheets in one call are not supported", member.shown);
        }
        out.sheet = range.sheet;
        out.args.push_back({Value(), area});
    }
}

}  // namespace

std::optional<VbaArity> worksheet_member_arity(std::string_view call) {
    const WorksheetMember* member = find_member(member_name(call));
    if (member == nullptr) return std::nullopt;
    return VbaArity{member->min_args, member->max_args};
}

std::optional<std::string> worksheet_member_probe_error(std::string_view call) {
    const WorksheetMember* member = find_member(member_name(call));
    if (member == nullptr || member->min_args == 0) return std::nullopt;
    return std::string(member->arity);
}

Value call_worksheet_member(VbaRun& run, std::string_view call, const ExprList& args) {
    const WorksheetMember* member = find_member(member_name(call));
    WorksheetArguments arguments;
    arguments.args.reserve(args.size());
    // Every argument, left to right, before the name is looked at, as for any built-in.
    for (const ExprPtr& arg : args) {
        if (const std::optional<ObjectRef> object = vba_object_argument(run, *arg)) {
            if (const auto* range = std::get_if<RangeRef>(&object->node); range != nullptr && member != nullptr) {
                add_range(run.vm, *member, *range, arguments);
                continue;
            }
        }
        arguments.args.push_back({worksheet_value(eval_vba_expr(run, *arg))});
    }
    if (member == nullptr) fail(unknown_vba_builtin_message(call));
    if (args.size() < member->min_args) fail(std::string(member->arity));
    // VBA's Round takes the digits as optional; the worksheet's wants them.
    if (member->name == "round" && args.size() == 1) arguments.args.push_back({Value(0)});
    // Index's area: a range or an array passed from VBA is one area, so only area 1 names one.
    if (member->name == "index" && arguments.args.size() == 4) {
        const Value& area = arguments.args[3].value;
        const std::optional<double> number =
            area.is(ValueTag::Boolean) ? (area.boolean() ? 1.0 : 0.0) : vba_value_number(area);
        if (!number || std::trunc(*number) != 1) unable_to_get(*member);
        arguments.args.pop_back();
    }
    static const CellMap kNoCells;
    const CellMap* cells = run.vm.sheet_cells(arguments.sheet ? *arguments.sheet : run.vm.active_sheet);
    run.check_stack_room(128u << 10);  // the function and its reading of a reference
    Value answer =
        run_worksheet_function(member->function, std::move(arguments.args), cells != nullptr ? *cells : kNoCells);
    if (answer.is(ValueTag::Error)) unable_to_get(*member);
    return vba_answer(std::move(answer));
}

}  // namespace vantrel
