/*
 * Checks evaluate_formula end to end, on parsed text against a CellMap. It covers how results are
 * typed as Integer or Float and how text and empty cells convert. It covers how error values flow,
 * left operand first, and how comparisons order mixed kinds. It also covers implicit intersection,
 * set up by OwnCellScope and ArrayContextScope, and zero-argument names looked up in LambdaScopes.
 * Further tests cover the refusal of sheet-qualified references, deep nesting, very long chains,
 * and the release of kept answers when a thread ends.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>

#include "formula/eval.h"
#include "formula/parser.h"
#include "formula/scopes.h"
#include "test_util.h"
#include "types/date_text.h"

namespace vantrel {
namespace {

using testing::failure_of;
using testing::put;

using testing::kMax;
using testing::kMin;

// Parses and evaluates in one step, against an empty sheet unless cells are given.
Value eval(std::string_view text, const CellMap& cells = {}) { return evaluate_formula(parse_formula(text), cells); }
// Gives the message of the Failure the evaluation throws.
std::string eval_failure(std::string_view text, const CellMap& cells = {}) {
    return failure_of([&] { eval(text, cells); });
}

Value integer(std::int64_t n) { return Value(n); }

struct ValueCase {
    const char* text;
    Value value;
};

class EvalValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(EvalValue, WithEmptySheet) {
    // On mismatch the actual result is printed as well as the formula text.
    EXPECT_EQ(eval(GetParam().text), GetParam().value) << GetParam().text << " gave " << debug_value(eval(GetParam().text));
}

// "99999999999999999999" is past 2^63 and stays the Float 1e20, while exactly 2^63 saturates to
// kMax. The text "inf" is #VALUE! even though the strict grammar reads it. Text compares as text
// ("10" < "9"), numbers order before text, and text before booleans.
INSTANTIATE_TEST_SUITE_P(
    Cases, EvalValue,
    ::testing::Values(
        // Integer or Float by number_result.
        ValueCase{"1", integer(1)}, ValueCase{"1.", integer(1)}, ValueCase{"1.5", Value(1.5)},
        ValueCase{"0.1+0.2", Value(0.30000000000000004)}, ValueCase{"0.5+0.5", integer(1)},
        ValueCase{"7/2", Value(3.5)}, ValueCase{"6/3", integer(2)}, ValueCase{"2*3.5", integer(7)},
        ValueCase{"99999999999999999999", Value(1e20)},
        ValueCase{"9223372036854775807+1", integer(kMax)}, ValueCase{"9223372036854775808", integer(kMax)},
        ValueCase{"-9223372036854775807-1", integer(kMin)},
        // Negating the smallest Integer saturates.
        ValueCase{"-(-9223372036854775807-1)", integer(kMax)}, ValueCase{"-(0-0)", integer(0)},
        ValueCase{"-1.5", Value(-1.5)}, ValueCase{"-(1/4)", Value(-0.25)}, ValueCase{"0*-1", integer(0)},
        // Text read as numbers by the one grammar.
        ValueCase{"1+\"3\"", integer(4)}, ValueCase{"\"1e3\"*1", integer(1000)},
        ValueCase{"\"inf\"+0", Value(ErrorKind::Value)}, ValueCase{"TRUE+1", integer(2)},
        // Division by zero is an error value that then flows.
        ValueCase{"1/0", Value(ErrorKind::DivZero)}, ValueCase{"1/0+\"x\"", Value(ErrorKind::DivZero)},
        ValueCase{"\"x\"&1/0", Value(ErrorKind::DivZero)}, ValueCase{"1/0=1/0", Value(ErrorKind::DivZero)},
        ValueCase{"1/(1-1)", Value(ErrorKind::DivZero)}, ValueCase{"1/-(0*1)", Value(ErrorKind::DivZero)},
        // Comparisons.
        ValueCase{"2<=2", Value(true)}, ValueCase{"3>=4", Value(false)}, ValueCase{"1<>1", Value(false)},
        ValueCase{"1=1.0", Value(true)}, ValueCase{"1=\"1\"", Value(false)}, ValueCase{"\"ABC\"=\"abc\"", Value(true)},
        ValueCase{"\"é\"=\"É\"", Value(true)}, ValueCase{"\"10\">\"9\"", Value(false)},
        ValueCase{"\"a\"<\"B\"", Value(true)}, ValueCase{"1<\"a\"", Value(true)}, ValueCase{"\"z\"<FALSE", Value(true)},
        ValueCase{"TRUE=1", Value(false)}, ValueCase{"TRUE>0", Value(true)},
        // Concatenation uses the formula text of values.
        ValueCase{"TRUE&\"x\"", Value("TRUEx")}, ValueCase{"0.1+0.2&\"\"", Value("0.3")}, ValueCase{"1.5&\"\"", Value("1.5")},
        ValueCase{"0.25&1", Value("0.251")}, ValueCase{"1/4&\"\"", Value("0.25")}, ValueCase{"1&2=\"12\"", Value(true)},
        // Unknown names are #NAME? without their arguments being evaluated.
        ValueCase{"x", Value(ErrorKind::Name)}, ValueCase{"FOO(1/0, A1:B2, 1+\"x\")", Value(ErrorKind::Name)},
        ValueCase{"ABCDEFGHIJKLMNOPQ(1)", Value(ErrorKind::Name)}, ValueCase{"x+1", Value(ErrorKind::Name)}));

// An empty cell acts as 0, "" or FALSE to match the other operand, and two empty cells compare
// equal.
TEST(Eval, EmptyCells) {
    const CellMap cells;
    EXPECT_EQ(eval("A1+1", cells), integer(1));
    EXPECT_EQ(eval("A1*2", cells), integer(0));
    EXPECT_EQ(eval("A1&\"\"", cells), Value(""));
    EXPECT_EQ(eval("A1=\"\"", cells), Value(true));
    EXPECT_EQ(eval("A1=0", cells), Value(true));
    EXPECT_EQ(eval("A1=FALSE", cells), Value(true));
    EXPECT_EQ(eval("A1=\"a\"", cells), Value(false));
    EXPECT_EQ(eval("A1=A2", cells), Value(true));
    EXPECT_EQ(eval("A1<1", cells), Value(true));
    EXPECT_EQ(eval("A1", cells), Value());
    EXPECT_EQ(eval("-A1", cells), integer(0));
}

// The $ flags do not change what is read. D1's stored "stale" is returned as is, without
// re-evaluating its formula.
TEST(Eval, ReferencesReadStoredValuesWhateverTheirFlags) {
    CellMap cells;
    put(cells, "A1", Value(5));
    put(cells, "B1", Value(Date{5}));
    put(cells, "C1", Value(5.0));
    testing::put_formula(cells, "D1", "=1+1", Value("stale"));
    EXPECT_EQ(eval("$A$1+A$1+$A1", cells), integer(15));
    EXPECT_EQ(eval("A1=B1", cells), Value(true));
    EXPECT_EQ(eval("B1=C1", cells), Value(true));  // a date is a number
    EXPECT_EQ(eval("D1", cells), Value("stale"));
    EXPECT_EQ(eval("B1&\"\"", cells), Value("5"));  // a date is its serial as text
    EXPECT_EQ(eval("B1+1", cells), integer(6));
}

// Unary minus reads "5" and TRUE as numbers, gives #VALUE! for other text, passes error values on,
// and treats Null as 0.
TEST(Eval, UnaryMinusConvertsAsTheOtherOperatorsDo) {
    CellMap cells;
    put(cells, "A1", Value(ErrorKind::NA));
    put(cells, "B1", Value(Date{45000}));
    put(cells, "C1", Value(Null{}));
    EXPECT_EQ(eval("-\"5\""), integer(-5));
    EXPECT_EQ(eval("-TRUE"), integer(-1));
    EXPECT_EQ(eval("-\"a\""), Value(ErrorKind::Value));
    EXPECT_EQ(eval("-A1", cells), Value(ErrorKind::NA));  // an error value passes on
    EXPECT_EQ(eval("-B1", cells), integer(-45000));
    EXPECT_EQ(eval("-C1", cells), integer(0));
}

// An error value in either operand is the result before any text or number conversion is tried;
// when both operands are errors, the left one is returned.
TEST(Eval, ErrorValuesFlowBeforeAnyConversion) {
    CellMap cells;
    put(cells, "A1", Value(ErrorKind::NA));
    put(cells, "B1", Value(ErrorKind::Ref));
    EXPECT_EQ(eval("A1=A1", cells), Value(ErrorKind::NA));
    EXPECT_EQ(eval("A1&\"x\"", cells), Value(ErrorKind::NA));
    EXPECT_EQ(eval("\"x\"+A1", cells), Value(ErrorKind::NA));
    EXPECT_EQ(eval("A1<\"a\"", cells), Value(ErrorKind::NA));
    EXPECT_EQ(eval("B1+A1", cells), Value(ErrorKind::Ref));  // the left error wins
    EXPECT_EQ(eval("1+A1*2", cells), Value(ErrorKind::NA));
}

TEST(Eval, TextThatIsNoNumberIsValueError) {
    CellMap cells;
    put(cells, "A1", Value(ErrorKind::NA));
    EXPECT_EQ(eval("1+\"x\""), Value(ErrorKind::Value));
    EXPECT_EQ(eval("1+\" 3\""), integer(4));
    EXPECT_EQ(eval("1+\"\""), Value(ErrorKind::Value));
    // The left operand's error comes first.
    EXPECT_EQ(eval("(1+\"x\")+(1/0)"), Value(ErrorKind::Value));
    EXPECT_EQ(eval("A1+(1+\"x\")", cells), Value(ErrorKind::NA));
    // Under implicit intersection a range with no formula cell to intersect (nothing names the own cell
    // here) is #VALUE!.
    const ArrayContextScope intersecting(false);
    EXPECT_EQ(eval("A1:B2"), Value(ErrorKind::Value));
}

// Own cells are given as row then column. A vertical range picks the own row: A1:A3 at row 2 gives
// A2 * 2 = 4. A horizontal range picks the own column: C5:D5 at column 4 gives D5 + 1 = 9. An own
// cell outside the range's span, or any two-dimensional range, gives #VALUE!.
TEST(Eval, ARangeWhereOneValueIsNeededGivesTheCellOfTheOwnRowOrColumn) {
    CellMap cells;
    put(cells, "A1", Value(1));
    put(cells, "A2", Value(2));
    put(cells, "A3", Value(3));
    put(cells, "C5", Value(7));
    put(cells, "D5", Value(8));
    // Both scopes last only for this one evaluation.
    auto at = [&](std::string_view text, CellPos own) {
        const OwnCellScope scope(own);
        const ArrayContextScope intersecting(false);  // as an ordinary formula of a file
        return eval(text, cells);
    };
    EXPECT_EQ(at("A1:A3*2", CellPos{2, 2}), integer(4));
    EXPECT_EQ(at("A3:A1*2", CellPos{3, 9}), integer(6));
    EXPECT_EQ(at("A1:A3*2", CellPos{9, 2}), Value(ErrorKind::Value));
    EXPECT_EQ(at("C5:D5+1", CellPos{1, 4}), integer(9));
    EXPECT_EQ(at("C5:D5+1", CellPos{1, 2}), Value(ErrorKind::Value));
    EXPECT_EQ(at("A1:D5", CellPos{2, 2}), Value(ErrorKind::Value));
}

// Ordering against NaN throws a Failure, while = and <> simply answer false and true.
TEST(Eval, NaNOrderingFails) {
    CellMap cells;
    put(cells, "A1", Value(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(eval_failure("A1<1", cells), "Cannot compare NaN values");
    EXPECT_EQ(eval("A1=A1", cells), Value(false));
    EXPECT_EQ(eval("A1<>A1", cells), Value(true));
}

// The sheet reference fails the whole formula, even where an earlier error value or an unknown
// function would otherwise have answered.
TEST(Eval, SheetQualifiedReferencesAreRefusedAnywhere) {
    const char* const message = "cross-sheet formula evaluation is not supported yet";
    EXPECT_EQ(eval_failure("Sheet1!A1"), message);
    EXPECT_EQ(eval_failure("'sheet1'!A1:B2"), message);
    EXPECT_EQ(eval_failure("FOO(1, Sheet2!A1)"), message);
    EXPECT_EQ(eval_failure("1/0+(1+\"x\")+Sheet2!A1"), message);
    EXPECT_TRUE(formula_has_sheet_ref(parse_formula("1+-F(2, G(X!A1))")));
    EXPECT_FALSE(formula_has_sheet_ref(parse_formula("1+-F(2, G(A1:B2))")));
}

// A bare name and a call with no arguments both read the scope, so PI() + pi = 3 + 3 = 6. Once the
// guard's block ends, x is #NAME? again.
TEST(Eval, CallsWithoutArgumentsLookInScopesFirst) {
    {
        LambdaScope scope;
        scope.emplace("X", Value(2));
        scope.emplace("PI", Value(3));
        LambdaScopeGuard guard(std::move(scope));
        EXPECT_EQ(eval("x*3"), integer(6));
        EXPECT_EQ(eval("PI()+pi"), integer(6));
        // A call with arguments never consults the scopes.
        EXPECT_EQ(eval("x(1)"), Value(ErrorKind::Name));
    }
    EXPECT_EQ(eval("x"), Value(ErrorKind::Name));
}

// A thousand nested levels must evaluate. The even count of minus signs gives 1, and 1000 ones
// plus the innermost 1 make 1001.
TEST(Eval, DeepNestingWithinTheLimitEvaluates) {
    std::string negs;
    for (int i = 0; i < 1000; ++i) negs += "-(";
    negs += "1" + std::string(1000, ')');
    EXPECT_EQ(eval(negs), integer(1));

    std::string sums;
    for (int i = 0; i < 1000; ++i) sums += "1+(";
    sums += "1" + std::string(1000, ')');
    EXPECT_EQ(eval(sums), integer(1001));
}

// With 100000 terms, 1..4000 summed is 8002000. Each "+2*3-6/3" adds 6 - 2 = 4, so 20000 of them
// give 80000. The last formula negates the whole chain and joins it to text.
TEST(Eval, LongChainsEvaluateWithoutRecursion) {
    std::string ones = "=1";
    for (int i = 1; i < 100000; ++i) ones += "+1";
    EXPECT_EQ(eval(ones), integer(100000));

    CellMap cells;
    std::string refs = "=A1";
    put(cells, "A1", Value(1));
    for (int row = 2; row <= 4000; ++row) {
        put(cells, "A" + std::to_string(row), Value(row));
        refs += "+A" + std::to_string(row);
    }
    EXPECT_EQ(eval(refs, cells), integer(4000 * 4001 / 2));

    // A chain whose every term is itself a chain one level further in.
    std::string mixed = "0";
    for (int i = 0; i < 20000; ++i) mixed += "+2*3-6/3";
    EXPECT_EQ(eval(mixed), integer(80000));
    EXPECT_EQ(eval("-(" + ones.substr(1) + ")&\"\""), Value("-100000"));
}

// A call applied to each element keeps its answer for the call around it; a formula ending on such a
// call leaves it kept. It must go with the formula: a thread that evaluated one and ended would leak it
// (the sanitizer build's leak check fails this test's program).
TEST(Eval, AnAnswerKeptForTheCallAroundGoesWithItsFormula) {
    Value answer;
    std::thread([&] { answer = eval("REPT(\"x\",SEQUENCE(2,1))"); }).join();
    EXPECT_EQ(answer, Value(Array({Value("x"), Value("xx")}, 1)));
}

}  // namespace
}  // namespace vantrel
