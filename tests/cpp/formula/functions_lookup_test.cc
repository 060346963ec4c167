#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "formula/eval.h"
#include "formula/parser.h"
#include "test_util.h"

namespace vantrel {
namespace {

using testing::failure_of;
using testing::put;

// A small sheet: ascending keys in A1:A3 with names in B and numbers in C; keys with a text and a
// duplicate in E1:E4 and a blank in E5; a row of ascending keys in G2:I2 between H1 and rows of results
// in G3:I3 and H5; unsorted and repeated keys in K, L, M and N.
CellMap lookup_sheet() {
    CellMap cells;
    put(cells, "A1", Value(1));
    put(cells, "A2", Value(3));
    put(cells, "A3", Value(5));
    put(cells, "B1", Value("one"));
    put(cells, "B2", Value("three"));
    put(cells, "B3", Value("five"));
    put(cells, "C1", Value(10));
    put(cells, "C2", Value(30));
    put(cells, "C3", Value(50));
    put(cells, "E1", Value("ABC"));
    put(cells, "E2", Value("5"));
    put(cells, "E3", Value("abc"));
    put(cells, "E4", Value(true));
    put(cells, "F1", Value("first"));
    put(cells, "F2", Value("text five"));
    put(cells, "F3", Value("second"));
    put(cells, "F4", Value("true"));
    put(cells, "F5", Value("after blank"));
    put(cells, "Z1", Value(ErrorKind::NA));
    put(cells, "H1", Value("above"));
    put(cells, "G2", Value(1));
    put(cells, "H2", Value(3));
    put(cells, "I2", Value(5));
    put(cells, "G3", Value("g"));
    put(cells, "H3", Value("h"));
    put(cells, "I3", Value("i"));
    put(cells, "H5", Value("below"));
    put(cells, "K1", Value(5));
    put(cells, "K2", Value(3));
    put(cells, "K3", Value(1));
    put(cells, "L1", Value(1));
    put(cells, "L2", Value(5));
    put(cells, "L3", Value(3));
    put(cells, "M1", Value(1));
    put(cells, "M2", Value(2));
    put(cells, "M3", Value(1));
    put(cells, "N1", Value(1));
    put(cells, "N2", Value(3));
    put(cells, "N3", Value(3));
    return cells;
}

struct Case {
    const char* formula;
    std::variant<Value, std::string> expected;  // a value, or a failure message
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.formula; }

class LookupCase : public ::testing::TestWithParam<Case> {};

TEST_P(LookupCase, Evaluates) {
    const CellMap cells = lookup_sheet();
    const Case& c = GetParam();
    if (const auto* message = std::get_if<std::string>(&c.expected)) {
        EXPECT_EQ(failure_of([&] { evaluate_formula(parse_formula(c.formula), cells); }), *message);
    } else {
        const Value got = evaluate_formula(parse_formula(c.formula), cells);
        EXPECT_EQ(got, std::get<Value>(c.expected)) << debug_value(got);
    }
}

const Value kNA(ErrorKind::NA);
const Value kRef(ErrorKind::Ref);
const Value kValue(ErrorKind::Value);
std::string failure(const char* message) { return message; }

INSTANTIATE_TEST_SUITE_P(Vlookup, LookupCase, ::testing::Values(
    Case{"VLOOKUP(3, A1:C3, 2, FALSE)", Value("three")},
    Case{"VLOOKUP(3, A1:C3, 3)", Value(30)},
    Case{"VLOOKUP(4, A1:C3, 2)", Value("three")},
    Case{"VLOOKUP(4, A1:C3, 2, TRUE)", Value("three")},
    Case{"VLOOKUP(99, A1:C3, 2)", Value("five")},
    Case{"VLOOKUP(0, A1:C3, 2)", kNA},
    Case{"VLOOKUP(\"x\", A1:C3, 2)", kNA},
    Case{"VLOOKUP(\"4\", A1:C3, 2)", Value("three")},
    Case{"VLOOKUP(4, A1:C3, 2, FALSE)", kNA},
    Case{"VLOOKUP(\"abc\", E1:F4, 2, FALSE)", Value("first")},
    Case{"VLOOKUP(5, E1:F4, 2, FALSE)", kNA},
    Case{"VLOOKUP(\"5\", E1:F4, 2, FALSE)", Value("text five")},
    Case{"VLOOKUP(TRUE, E1:F4, 2, FALSE)", Value("true")},
    Case{"VLOOKUP(3, A1:C3, 0)", kValue},
    Case{"VLOOKUP(3, A1:C3, 0, 1/0)", kValue},
    Case{"VLOOKUP(3, A1:C3, 4)", kRef},
    Case{"VLOOKUP(3, A1:C3, -1)", kValue},
    Case{"VLOOKUP(3, A1:C3, 4294967296)", kRef},
    Case{"VLOOKUP(3, C3:A1, 1)", kRef},
    Case{"VLOOKUP(3, A1:C3, 2, 0)", Value("three")},
    Case{"VLOOKUP(3, A1:C3, 2, \"\")", Value("three")},
    Case{"VLOOKUP(Z1, A1:C3, 2, FALSE)", kNA},
    Case{"VLOOKUP(3, A1, 2)", failure("VLOOKUP: table argument must be a range")},
    Case{"VLOOKUP(1+\"x\", A1, 2)", failure("Cannot convert 'x' to a number")},
    Case{"VLOOKUP(3, A1:C3)", failure("VLOOKUP requires 3 or 4 arguments")},
    Case{"VLOOKUP(3, A1:C3, \"x\")", failure("Cannot convert 'x' to a number")},
    // Approximate searches starting at row 0 stop there instead of wrapping.
    Case{"VLOOKUP(-1, A0:B3, 2)", kNA},
    Case{"VLOOKUP(1, A0:B3, 2)", Value("one")},
    Case{"VLOOKUP(Z99, E1:F5, 2, FALSE)", Value("after blank")},
    Case{"VLOOKUP(\"\", E1:F5, 2, FALSE)", kNA},
    Case{"VLOOKUP(5, A1:C1048576, 2, FALSE)", Value("five")},
    Case{"VLOOKUP(\"abc\", E1:F4294967295, 2, FALSE)", Value("first")},
    Case{"VLOOKUP(\"zzz\", E1:F4294967295, 2, FALSE)", kNA},
    Case{"VLOOKUP(1, A4294967290:B4294967295, 2)", Value()},
    Case{"VLOOKUP(1, A4294967290:B4294967295, 2, FALSE)", kNA}));

INSTANTIATE_TEST_SUITE_P(Hlookup, LookupCase, ::testing::Values(
    Case{"HLOOKUP(3, G2:I3, 2, FALSE)", Value("h")},
    Case{"HLOOKUP(4, G2:I3, 2)", Value("h")},
    Case{"HLOOKUP(0, G2:I3, 2)", kNA},
    Case{"HLOOKUP(3, G2:I3, 0)", Value("above")},
    Case{"HLOOKUP(3, G2:I3, 4)", Value("below")},
    Case{"HLOOKUP(3, G2:I3, 4294967294)", Value()},
    Case{"HLOOKUP(3, G2:I3, 4294967295)", kRef},
    Case{"HLOOKUP(1, G0:I3, 0)", kRef},
    Case{"HLOOKUP(1, I3:G2, 1)", kNA},
    Case{"HLOOKUP(3, G2, 2)", failure("HLOOKUP: table argument must be a range")},
    Case{"HLOOKUP(3, G2:I3, 2, 1, 1)", failure("HLOOKUP requires 3 or 4 arguments")}));

INSTANTIATE_TEST_SUITE_P(Match, LookupCase, ::testing::Values(
    Case{"MATCH(4, A1:A3)", Value(2)},
    Case{"MATCH(4, A1:A3, 1)", Value(2)},
    Case{"MATCH(4, K1:K3, -1)", Value(1)},
    Case{"MATCH(4, L1:L3, 1)", Value(3)},
    Case{"MATCH(0, A1:A3, 1)", kNA},
    Case{"MATCH(\"x\", A1:A3, 1)", kNA},
    Case{"MATCH(\"ABC\", E1:E4, 0)", Value(1)},
    Case{"MATCH(\"abc\", E1:F4, 0)", Value(1)},
    Case{"MATCH(\"first\", E1:F4, 0)", Value(2)},
    Case{"MATCH(5, A1:C3, 0)", Value(7)},
    Case{"MATCH(5, 5, 0)", Value(1)},
    Case{"MATCH(4, A1:A3, 2)", failure("MATCH: invalid match_type 2")},
    Case{"MATCH(4, A1:A3, -7.9)", failure("MATCH: invalid match_type -7")},
    Case{"MATCH(4, A1:A3, 99999999999)", failure("MATCH: invalid match_type 2147483647")},
    Case{"MATCH(4, A1:A3, 0.5)", Value(ErrorKind::NA)},
    Case{"MATCH(4)", failure("MATCH requires 2 or 3 arguments")},
    Case{"MATCH(1, A1:A1000001)", failure("Range too large (1000001 cells); maximum is 1,000,000")}));

INSTANTIATE_TEST_SUITE_P(Lookup, LookupCase, ::testing::Values(
    Case{"LOOKUP(4, A1:A3, B1:B3)", Value("three")},
    Case{"LOOKUP(4, A1:A3)", Value(3)},
    Case{"LOOKUP(4, L1:L3, B1:B3)", Value("one")},
    Case{"LOOKUP(4, E1:E4, B1:B3)", kNA},
    Case{"LOOKUP(0, A1:A3, B1:B3)", kNA},
    Case{"LOOKUP(\"x\", A1:A3, B1:B3)", kNA},
    Case{"LOOKUP(9, A1:A3, B1:B2)", kNA},
    Case{"LOOKUP(4, A1:A3, B1:B3, 1)", failure("LOOKUP requires 2 or 3 arguments")}));

INSTANTIATE_TEST_SUITE_P(Xlookup, LookupCase, ::testing::Values(
    Case{"XLOOKUP(3, A1:A3, B1:B3)", Value("three")},
    Case{"XLOOKUP(5, A1:A3, B1:B2)", Value()},
    Case{"XLOOKUP(4, A1:A3, B1:B3)", kNA},
    Case{"XLOOKUP(4, A1:A3, B1:B3, \"none\")", Value("none")},
    Case{"XLOOKUP(4, A1:A3, B1:B3, 1/0)", Value(ErrorKind::DivZero)},
    Case{"XLOOKUP(3, A1:A3, B1:B3, 1+\"x\")", failure("Cannot convert 'x' to a number")},
    Case{"XLOOKUP(4, A1:A3, B1:B3, \"none\", -1)", Value("three")},
    Case{"XLOOKUP(4, A1:A3, B1:B3, \"none\", 1)", Value("five")},
    Case{"XLOOKUP(9, A1:A3, B1:B3, \"none\", 1)", Value("none")},
    Case{"XLOOKUP(1, M1:M3, B1:B3, \"none\", 0, -1)", Value("five")},
    Case{"XLOOKUP(1, M1:M3, B1:B3, \"none\", 0, 1)", Value("one")},
    Case{"XLOOKUP(\"x\", A1:A3, B1:B3, \"none\", 1)", failure("Cannot convert 'x' to a number")},
    Case{"XLOOKUP(Z1, A1:A3, B1:B3, \"none\", -1)", failure("#N/A")},
    Case{"XLOOKUP(Z1, A1:A3, B1:B3, \"none\")", Value("none")},
    Case{"XLOOKUP(3, A1:A3, B1:B3, \"none\", 2)", failure("XLOOKUP: unsupported match_mode 2")},
    Case{"XLOOKUP(\"x\", A1:A3, B1:B3, \"none\", 2)", failure("XLOOKUP: unsupported match_mode 2")},
    Case{"XLOOKUP(3, A1:A3)", failure("XLOOKUP requires 3 to 6 arguments")}));

INSTANTIATE_TEST_SUITE_P(Xmatch, LookupCase, ::testing::Values(
    Case{"XMATCH(3, A1:A3)", Value(2)},
    Case{"XMATCH(2, N1:N3, 1)", Value(2)},
    Case{"XMATCH(4, N1:N3, -1)", Value(2)},
    Case{"XMATCH(1, M1:M3, 0, -1)", Value(3)},
    Case{"XMATCH(4, A1:A3)", kNA},
    Case{"XMATCH(2, N1:N3, 2)", failure("XMATCH: unsupported match_mode 2")},
    Case{"XMATCH(2)", failure("XMATCH requires 2 to 4 arguments")}));

INSTANTIATE_TEST_SUITE_P(Index, LookupCase, ::testing::Values(
    Case{"INDEX(A1:C3, 2, 3)", Value(30)},
    Case{"INDEX(A1:C3, 2)", Value(3)},
    Case{"INDEX(B2:C3, 3, 1)", Value()},
    Case{"INDEX(B2:C3, 0, 1)", Value("one")},
    Case{"INDEX(B2:C3, 1, 0)", Value(3)},
    Case{"INDEX(C3:A1, 1, 1)", Value(50)},
    Case{"INDEX(A0:C3, 0, 1)", kRef},
    Case{"INDEX(A1:C3, 4294967295, 1)", Value()},
    Case{"INDEX(A2:C3, 4294967295, 1)", kRef},
    Case{"INDEX(B1:C3, 1, 4294967295)", kRef},
    Case{"INDEX(A1:C3, -5, 2)", Value()},
    Case{"INDEX(1/0, 1, 1)", failure("INDEX: table argument must be a range")},
    Case{"INDEX(A1:C3)", failure("INDEX requires 2 or 3 arguments")}));

INSTANTIATE_TEST_SUITE_P(Choose, LookupCase, ::testing::Values(
    Case{"CHOOSE(2, 10, 1/0)", Value(ErrorKind::DivZero)},
    Case{"CHOOSE(1, 10, 1/0)", Value(10)},
    Case{"CHOOSE(1, 10, 1+\"x\")", Value(10)},
    Case{"CHOOSE(2.9, \"a\", \"b\", \"c\")", Value("b")},
    Case{"CHOOSE(3, 10, 20)", failure("CHOOSE: index out of range")},
    Case{"CHOOSE(0, 10, 20)", failure("CHOOSE: index out of range")},
    Case{"CHOOSE(-1, 10, 20)", failure("CHOOSE: index out of range")},
    Case{"CHOOSE(2, 10, A1:A3)", failure("Range cannot be used as a scalar value")},
    Case{"CHOOSE(1)", failure("CHOOSE requires at least 2 arguments")}));

INSTANTIATE_TEST_SUITE_P(Reference, LookupCase, ::testing::Values(
    Case{"ROW()", Value(1)},
    Case{"COLUMN()", Value(1)},
    Case{"ROW(C7)", Value(7)},
    Case{"COLUMN(C7)", Value(3)},
    Case{"ROW(B2:D9)", Value(2)},
    Case{"ROW(D9:B2)", Value(9)},
    Case{"COLUMN(D9:B2)", Value(4)},
    Case{"ROW(5)", Value(1)},
    Case{"ROW(A1, 1/0)", Value(1)},
    Case{"ROW(1+\"x\")", failure("Cannot convert 'x' to a number")},
    Case{"COLUMN(XFD1)", Value(16384)},
    Case{"ADDRESS(1, 1)", Value("$A$1")},
    Case{"ADDRESS(5, 28, 2)", Value("AB$5")},
    Case{"ADDRESS(5, 28, 3)", Value("$AB5")},
    Case{"ADDRESS(1, 27, 4)", Value("AA1")},
    Case{"ADDRESS(3, 2, 0)", Value("B3")},
    Case{"ADDRESS(2, 3, 2, FALSE, 7)", Value("C$2")},
    Case{"ADDRESS(0, 1)", Value("$A$0")},
    Case{"ADDRESS(5, 0)", Value("$$5")},
    Case{"ADDRESS(-3, 4294967296)", Value("$MWLQKWU$0")},
    Case{"ADDRESS(1)", failure("ADDRESS requires at least 2 arguments")},
    Case{"OFFSET(A1, 1, 1)", Value("three")},
    Case{"OFFSET(B2, -1, 0)", Value("one")},
    Case{"OFFSET(B2, -2, 0)", kRef},
    Case{"OFFSET(B2, 0, -2)", kRef},
    Case{"OFFSET(A1:D4, 1, 2, 5, 5)", Value(30)},
    Case{"OFFSET(A1, 4294967294, 0)", Value()},
    Case{"OFFSET(A1, 4294967295, 0)", kRef},
    Case{"OFFSET(A1, 0, 99999999999999999999)", kRef},
    Case{"OFFSET(5, 1, 1)", failure("OFFSET: first argument must be a cell reference")},
    Case{"OFFSET(A1, 1)", failure("OFFSET requires at least 3 arguments")},
    Case{"INDIRECT(\"B2\")", Value("three")},
    Case{"INDIRECT(\"$B$2\")", Value("three")},
    Case{"INDIRECT(\"b$2\")", Value("three")},
    Case{"INDIRECT(\"  B2 \")", Value("three")},
    Case{"INDIRECT(\"B2:C3\")", Value("three")},
    Case{"INDIRECT(\"A0\")", Value()},
    Case{"INDIRECT(\"B2\", FALSE, 1/0)", Value("three")},
    Case{"INDIRECT(5)", failure("INDIRECT: expected string, got 5")},
    Case{"INDIRECT(TRUE)", failure("INDIRECT: expected string, got True")},
    Case{"INDIRECT(\"Sheet1!A1\")", failure("INDIRECT: invalid reference 'Sheet1!A1'")},
    Case{"INDIRECT(\" $B#2\")", failure("INDIRECT: invalid reference ' $B#2'")},
    Case{"INDIRECT()", failure("INDIRECT requires 1 argument")}));

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

// Each handler sits on the evaluator's recursion path; the deepest nesting the parser allows must fit
// the stack of the sanitizer build.
TEST(LookupNesting, DeepestNestingEvaluates) {
    CellMap cells;
    put(cells, "A1", Value(1));
    put(cells, "A2", Value(2));
    put(cells, "A3", Value(3));
    // Every wrapper gives 1 when its hole ("@") holds 1.
    for (const std::string wrapper :
         {"CHOOSE(@, 1)", "INDEX(A1:A3, @)", "VLOOKUP(@, A1:A3, 1)", "HLOOKUP(@, A1:C1, 1, FALSE)",
          "MATCH(@, A1:A3, 0)", "LOOKUP(@, A1:A3)", "XLOOKUP(@, A1:A3, A1:A3)", "XMATCH(@, A1:A3)", "OFFSET(A1, @-1, 0)",
          "INDIRECT(\"A\"&@)", "ROW(@)", "COLUMN(@)"}) {
        const std::size_t hole = wrapper.find('@');
        std::string text = "1";
        for (int depth = 0; depth < 999; ++depth) text = wrapper.substr(0, hole) + text + wrapper.substr(hole + 1);
        EXPECT_EQ(evaluate_formula(parse_formula(text), cells), Value(1)) << wrapper;
    }
}

}  // namespace
}  // namespace vantrel
