/*
 * Checks how worksheet functions are found and how their arguments reach them. FunctionTable
 * merges families of name and function entries, checks each name, and finds functions by exact
 * name. call_worksheet_function answers #NAME? for unknown names. expand_arg_values turns an
 * argument into a list of values: a range gives its cells and an array gives its elements.
 * array_result packs a list back into a single value.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "formula/dispatch.h"
#include "formula/eval.h"
#include "formula/parser.h"
#include "formula/scopes.h"
#include "test_util.h"

namespace vantrel {
namespace {

using testing::failure_of;
using testing::put;

// Stub functions for the table. name_and_first prefixes call.name, so the one function registered
// under two names shows which name was called.
Value answer(const FunctionCall&) { return Value(42); }
Value arg_count(const FunctionCall& call) { return Value(static_cast<std::int64_t>(call.args.size())); }
Value name_and_first(const FunctionCall& call) {
    return Value(std::string(call.name) + ":" + display_value(eval_formula_expr(call.args[0], call.cells)));
}

constexpr std::array<FunctionEntry, 2> kFamilyOne = {{{"ANSWER", answer}, {"T.COUNT2", arg_count}}};
constexpr std::array<FunctionEntry, 2> kFamilyTwo = {{{"ECHO", name_and_first}, {"ECHO.TOO", name_and_first}}};

// Lookup is exact: case, surrounding spaces, a shorter name or a longer name all miss.
TEST(FunctionTable, FindsExactNamesOnly) {
    const FunctionTable table({kFamilyOne, kFamilyTwo});
    EXPECT_EQ(table.size(), 4u);
    EXPECT_EQ(table.find("ANSWER"), &answer);
    EXPECT_EQ(table.find("T.COUNT2"), &arg_count);
    EXPECT_EQ(table.find("ECHO.TOO"), &name_and_first);
    for (const char* name : {"answer", "ANSWER ", " ANSWER", "ANSWE", "ANSWERS", "", "ECHO.TOO.LONG.NAME"}) {
        EXPECT_EQ(table.find(name), nullptr) << name;
    }
}

// The refused names show lowercase, empty, a leading digit or dot, an underscore, a space, and
// seventeen letters all fail; sixteen letters pass. A name found in two families is refused as
// listed twice.
TEST(FunctionTable, RefusesMalformedAndDuplicateNames) {
    for (const char* name : {"abs", "", "1ABS", "A_B", "ABCDEFGHIJKLMNOPQ", "A B", ".A"}) {
        const std::array<FunctionEntry, 1> bad = {{{name, answer}}};
        EXPECT_EQ(failure_of([&] { FunctionTable table({bad}); }),
                  "invalid worksheet function entry '" + std::string(name) + "'");
    }
    const std::array<FunctionEntry, 1> sixteen = {{{"ABCDEFGHIJKLMNOP", answer}}};
    EXPECT_NO_THROW(FunctionTable table({sixteen}));
    const std::array<FunctionEntry, 1> again = {{{"ECHO", answer}}};
    EXPECT_EQ(failure_of([&] { FunctionTable table({kFamilyTwo, again}); }), "worksheet function 'ECHO' is listed twice");
}

TEST(Dispatch, UnknownNamesGiveNameErrorWithoutTouchingArguments) {
    // The arguments would give #DIV/0! or #VALUE! if evaluated, so #NAME? coming back shows they
    // were not touched, even for a 26-letter name.
    const FormulaExpr call = parse_formula("FOO(1/0, A1:B2, 1+\"x\", -\"y\")");
    const auto& args = call.as<ExprCall>()->args;
    EXPECT_EQ(call_worksheet_function("FOO", args, CellMap{}), Value(ErrorKind::Name));
    EXPECT_EQ(call_worksheet_function("ABCDEFGHIJKLMNOPQRSTUVWXYZ", args, CellMap{}), Value(ErrorKind::Name));
}

// Ranges read row by row whichever corners are named. A formula cell gives its stored value
// without being recomputed, and cells never set give the empty value.
TEST(ExpandArgValues, RangeGivesStoredValuesRowByRow) {
    CellMap cells;
    put(cells, "A1", Value(1));
    put(cells, "B1", Value(2));
    put(cells, "A2", Value(3));
    testing::put_formula(cells, "B2", "=1/0", Value("stored"));
    const std::vector<Value> expected = {Value(1), Value(2), Value(3), Value("stored")};
    EXPECT_EQ(expand_arg_values(parse_formula("A1:B2"), cells), expected);
    EXPECT_EQ(expand_arg_values(parse_formula("B2:A1"), cells), expected);
    EXPECT_EQ(expand_arg_values(parse_formula("B1:A2"), cells), expected);
    EXPECT_EQ(expand_arg_values(parse_formula("C1:C2"), cells), (std::vector<Value>{Value(), Value()}));
}

// A non-range argument is evaluated once, and an error value becomes a one-element list.
TEST(ExpandArgValues, OtherExpressionsGiveTheirValueOrItsElements) {
    CellMap cells;
    put(cells, "A1", Value(7));
    EXPECT_EQ(expand_arg_values(parse_formula("A1"), cells), std::vector<Value>{Value(7)});
    EXPECT_EQ(expand_arg_values(parse_formula("A1*2"), cells), std::vector<Value>{Value(14)});
    EXPECT_EQ(expand_arg_values(parse_formula("1+\"x\""), cells), std::vector<Value>{Value(ErrorKind::Value)});

    // An Array value gives its elements, one level deep: an array among them stays one element.
    LambdaScope scope;
    scope.emplace("ARR", Value(Array{Value(1), Value(Array{Value(2), Value(3)}), Value(4)}));
    LambdaScopeGuard guard(std::move(scope));
    EXPECT_EQ(expand_arg_values(parse_formula("arr"), cells),
              (std::vector<Value>{Value(1), Value(Array{Value(2), Value(3)}), Value(4)}));
}

// Column ALL is 1000, so A1:ALL1000 is 1000 × 1000, exactly the limit. XFD1048576 is 16384 ×
// 1048576 = 17179869184 cells.
TEST(ExpandArgValues, CapsRangesAtAMillionCells) {
    const CellMap cells;
    EXPECT_EQ(expand_arg_values(parse_formula("A1:ALL1000"), cells).size(), 1'000'000u);
    EXPECT_EQ(failure_of([&] { expand_arg_values(parse_formula("A1:A1000001"), cells); }),
              "Range too large (1000001 cells); maximum is 1,000,000");
    EXPECT_EQ(failure_of([&] { expand_arg_values(parse_formula("A1:XFD1048576"), cells); }),
              "Range too large (17179869184 cells); maximum is 1,000,000");
    // No parsed range goes past the grid; a built one saturates its count.
    const FormulaExpr widest(ExprRange{nullptr, RefCorner{4294967295u, 4294967295u}, RefCorner{1, 0}});
    EXPECT_EQ(failure_of([&] { expand_arg_values(widest, cells); }),
              "Range too large (18446744069414584320 cells); maximum is 1,000,000");
}

// None gives the empty value, and one gives that value unwrapped (an Array stays a single Array).
// Two or more are packed into an Array.
TEST(ArrayResult, NoneOneOrMany) {
    EXPECT_EQ(array_result({}), Value());
    EXPECT_EQ(array_result({Value("x")}), Value("x"));
    EXPECT_EQ(array_result({Value(Array{Value(1)})}), Value(Array{Value(1)}));
    EXPECT_EQ(array_result({Value(1), Value(true)}), Value(Array{Value(1), Value(true)}));
}

}  // namespace
}  // namespace vantrel
