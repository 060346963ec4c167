// Expression trees and expression parse failures, as printed trees and exact messages.
// Builds its inputs inline; never reads files.
#include <gtest/gtest.h>

#include "parser/grammar.h"
#include "tree_print.h"

namespace vantrel {
namespace {

using testing::body_error;
using testing::expr_of;

using testing::Case;

// One Case type serves both suites: a source text, and either the expected printed tree or the
// exact error message.
class Expressions : public ::testing::TestWithParam<Case> {};

TEST_P(Expressions, Tree) { EXPECT_EQ(expr_of(GetParam().source), GetParam().expected) << GetParam().source; }

// From tightest binding to loosest, as the trees show: ^ (grouping left, so 2 ^ 3 ^ 2 is
// Pow(Pow(2, 3), 2)), then unary minus, then * and /, then \, then Mod, then + and -, then &, then
// the comparisons, then Not, And, Or and Xor. A minus is still accepted as the right side of ^.
// TRUE and False are read without regard to case.
INSTANTIATE_TEST_SUITE_P(
    Precedence, Expressions,
    ::testing::Values(
        Case{"1 + 2 * 3", "Add(1, Mul(2, 3))"},
        Case{"10 - 4 - 3", "Sub(Sub(10, 4), 3)"},
        Case{"7 Mod 3 * 2", "Mod(7, Mul(3, 2))"},
        Case{"7 \\ 2 Mod 2", "Mod(IntDiv(7, 2), 2)"},
        Case{"8 \\ 2 * 2", "IntDiv(8, Mul(2, 2))"},
        Case{"8 / 2 * 2", "Mul(Div(8, 2), 2)"},
        Case{"\"a\" & 1 + 2", "Concat(\"a\", Add(1, 2))"},
        Case{"a & b = c", "Eq(Concat(a, b), c)"},
        Case{"-2 ^ 2", "Neg(Pow(2, 2))"},
        Case{"2 ^ -1", "Pow(2, Neg(1))"},
        Case{"2 ^ 3 ^ 2", "Pow(Pow(2, 3), 2)"},
        Case{"-a * b", "Mul(Neg(a), b)"},
        Case{"- -a", "Neg(Neg(a))"},
        Case{"Not a = b And c", "And(Not(Eq(a, b)), c)"},
        Case{"a Or b Xor c And d", "Xor(Or(a, b), And(c, d))"},
        Case{"a = b = c", "Eq(Eq(a, b), c)"},
        Case{"a <> b < c <= d > e >= f", "Ge(Gt(Le(Lt(Ne(a, b), c), d), e), f)"},
        Case{"(1 + 2) * 3", "Mul(Add(1, 2), 3)"},
        Case{"x Is Nothing", "IsNothing(x)"},
        Case{"Not x Is Nothing", "Not(IsNothing(x))"},
        Case{"1.5 + 3.0", "Add(1.5, 3.0)"},
        Case{"TRUE Or False", "Or(True, False)"}));

// Calls and subscripts chain left to right, and a float such as 1E+3 prints as 1000.0. Names print
// in lower case, while Range address texts are upper-cased. Known shapes fold into their own
// nodes: Cells(r, c).Value, Range(literal).Value and Cells(...).End(dir).Row or .Column. In
// CellsEnd, xlUp, xlDown, xlToLeft and xlToRight give 0 to 3, and Row or Column give 0 or 1. Other
// chains, including those on variables, become ObjectRead over a range object and its member path.
INSTANTIATE_TEST_SUITE_P(
    Primaries, Expressions,
    ::testing::Values(
        Case{"f(1, \"x\")", "Call(f, [1, \"x\"])"},
        Case{"arr(2)", "Call(arr, [2])"},
        Case{"f()", "Call(f, [])"},
        Case{"Split(s, \",\")(1)", "Subscript(Call(split, [s, \",\"]), [1])"},
        Case{"f(1)(2, 3)(4) + 1E+3", "Add(Subscript(Subscript(Call(f, [1]), [2, 3]), [4]), 1000.0)"},
        Case{"a.b", "Member(a, b)"},
        Case{"a.b.c", "MemberPath(a, [b, c])"},
        Case{"a(1).b", "IndexedMember(a, [1], b)"},
        Case{".Value + .Font.Size", "Add(WithMember([value]), WithMember([font, size]))"},
        Case{"Err.Number", "ErrNumber"},
        Case{"Err.Description & Err.Source & Err.HelpFile", "Concat(Concat(ErrDescription, ErrSource), ErrHelpFile)"},
        Case{"Err.HelpContext", "ErrHelpContext"},
        Case{"Err.Raise", "Member(err, raise)"},
        Case{"Rows.Count + Columns.Count", "Add(RowsCount, ColumnsCount)"},
        Case{"Range(\"b2\").Value", "RangeRead(\"B2\")"},
        Case{"Range(\"b2\")", "Call(range, [\"B2\"])"},
        Case{"Range(\"a1\").Offset(1, 2).Value", "RangeOffsetRead(\"A1\", 1, 2)"},
        Case{"Range(\"a1:b2\").Offset(1, 2).Value", "ObjectRead(Offset(Range(\"A1:B2\"), 1, 2), [value])"},
        Case{"Range(\"a1\").Resize(2).Value2", "ObjectRead(Resize(Range(\"A1\"), 2, -), [value2])"},
        Case{"Cells(1, 1).Formula", "ObjectRead(Cells(1, 1), [formula])"},
        Case{"r.Offset(1, 0).Row", "ObjectRead(Offset(Variable(r), 1, 0), [row])"},
        Case{"ActiveCell", "ObjectRead(ActiveCell, [])"},
        Case{"Selection.Count + 1", "Add(ObjectRead(Selection, [count]), 1)"},
        Case{".Cells(2, 1).Value", "ObjectRead(Cells(WithObject, 2, 1), [value])"},
        Case{"Cells(2, 3).Value", "CellsRead(2, 3)"},
        Case{"Cells(Rows.Count, 1).End(xlUp).Row", "CellsEnd(RowsCount, 1, 0, 0)"},
        Case{"Cells(1, 1).End(xlToRight).Column", "CellsEnd(1, 1, 3, 1)"},
        Case{"Cells(1, 1).End(xlDown).Row + Cells(1, 1).End(xlToLeft).Column",
             "Add(CellsEnd(1, 1, 1, 0), CellsEnd(1, 1, 2, 1))"},
        Case{"Cells.Find(What:=\"total\", LookIn:=xlValues).Row", "CellsFind(\"total\", true)"},
        Case{"Cells.Find(LookAt:=xlWhole).Column", "CellsFind(\"\", false)"},
        Case{"Cells.Find(\"total\", , xlValues).Row", "CellsFind(\"total\", true)"},
        Case{"Worksheets(\"Data\").Range(\"a1\").Value", "SheetRangeRead(\"Data\", \"A1\")"},
        Case{"Sheets(2).Cells(1, 2).Value", "SheetCellsRead(2, 1, 2)"},
        Case{"ActiveSheet.Range(\"c3\").Value", "SheetRangeRead(ActiveSheet, \"C3\")"},
        // A variable may hold a sheet or a range: a range object either way.
        Case{"ws.Cells(1, 2).Value", "ObjectRead(Cells(Variable(ws), 1, 2), [value])"},
        Case{"ws.Cells(ws.Rows.Count, 1).End(xlUp).Row",
             "ObjectRead(End(Cells(Variable(ws), MemberPath(ws, [rows, count]), 1), xlup, -), [row])"},
        Case{"Worksheets(\"S\").Range(\"b2\").Offset(1, 0).Value",
             "ObjectRead(Offset(Range(Sheet(\"S\"), \"B2\", -), 1, 0), [value])"},
        Case{"Range(\"A65536\").End(xlUp).Row", "ObjectRead(End(Range(\"A65536\"), xlup, -), [row])"},
        Case{"Cells(1, 1).End(-4162).Row", "ObjectRead(End(Cells(1, 1), Neg(4162), -), [row])"},
        Case{"Sheets(1).Range(\"A1\").Offset(1, 0).Value",
             "ObjectRead(Offset(Range(Sheet(1), \"A1\", -), 1, 0), [value])"},
        Case{"wb.Sheets(\"S\").Range(\"A1\").Value", "SheetRangeRead(\"S\", \"A1\")"},
        Case{"ThisWorkbook.Worksheets(1).Range(\"A1\").Value", "SheetRangeRead(1, \"A1\")"},
        Case{"Workbooks(\"Book.xlsx\").Sheets(1).Cells(2, 2).Value",
             "SheetCellsRead(WorkbookSheet(\"Book.xlsx\", 1), 2, 2)"},
        Case{"WorksheetFunction.Sum(Range(\"A1:A3\"))", "Call(wsf_sum, [Call(range, [\"A1:A3\"])])"},
        Case{"Application.WorksheetFunction.Max(1, 2)", "Call(wsf_max, [1, 2])"}));

// One parser runs over a single token stream, so each call starts where the last stopped. The
// first pair takes "1 To 10", advance skips the comma, and the second pair takes "5" with no lower
// bound. The member path then reads ".a.b.c", which leaves ". 1" for a path that comes back empty.
TEST(Expressions, BoundPairsMemberPathsAndA1Literals) {
    VbaParser p(tokenize("1 To 10, 5 .a.b.c . 1"));
    BoundPair pair = parse_vba_bound_pair(p);
    EXPECT_EQ(testing::print(*pair.upper), "10");
    EXPECT_EQ(testing::print(*pair.lower), "1");
    p.advance();
    pair = parse_vba_bound_pair(p);
    EXPECT_EQ(testing::print(*pair.upper), "5");
    EXPECT_EQ(pair.lower, nullptr);
    EXPECT_EQ(parse_vba_member_path(p), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(parse_vba_member_path(p).empty());  // a dot without a name after it

    using Cell = std::pair<std::uint32_t, std::uint32_t>;
    // The result is (column, row), with the letters read as base 26 from A as 1: b7 gives (2, 7)
    // and AA10 gives (27, 10). Blanks around the text are allowed. A lone row, a lone column, a
    // range, trailing text or a row beyond 32 bits gives nothing.
    EXPECT_EQ(parse_vba_a1_literal("b7"), (Cell{2, 7}));
    EXPECT_EQ(parse_vba_a1_literal("  AA10 "), (Cell{27, 10}));
    EXPECT_EQ(parse_vba_a1_literal("7"), std::nullopt);
    EXPECT_EQ(parse_vba_a1_literal("B"), std::nullopt);
    EXPECT_EQ(parse_vba_a1_literal("B1:B10"), std::nullopt);
    EXPECT_EQ(parse_vba_a1_literal("A4294967296"), std::nullopt);
    // "$" is folded into the column like any other character.
    EXPECT_EQ(parse_vba_a1_literal("$C3"), (Cell{(36u - 64u) * 26u + 3u, 3}));
    EXPECT_EQ(parse_vba_a1_literal("C3x"), std::nullopt);
}

class ExpressionErrors : public ::testing::TestWithParam<Case> {};

// Each source is a whole statement given to body_error, and the message must match exactly.
TEST_P(ExpressionErrors, Message) {
    EXPECT_EQ(body_error(GetParam().source), GetParam().expected) << GetParam().source;
}

// A message names the token that stopped parsing, either by its kind or as Ident with its
// lower-cased name. Named arguments in plain calls, computed Range addresses and sheet selectors
// built from expressions are refused. Cells.Find takes at most nine arguments and each named
// argument once.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExpressionErrors,
    ::testing::Values(
        Case{"x = +5", "unexpected token in expression: Plus"},
        Case{"x = a +", "unexpected token in expression: Newline"},
        Case{"x = (1 + 2", "expected RParen, got Newline"},
        Case{"x = a.b Is Nothing", "expected newline, got Ident(\"is\")"},
        Case{"x = f(a, , b)", "unexpected token in expression: Comma"},
        Case{"x = f(x:=1)", "expected RParen, got ColonEq"},
        Case{"x = a.(1)", "expected identifier, got LParen"},
        Case{"x = rows", "expected Dot, got Newline"},
        Case{"x = Rows.Item", "expected 'count', got Ident(\"item\")"},
        Case{"If a = Not b Then x = 1", "expected 'then', got Ident(\"b\")"},
        Case{"x = Application.ScreenUpdating", "Application.screenupdating is not supported"},
        Case{"x = Range(\"A1:A9\").Find(\"x\").Row", "Range(...).find(...) is not supported"},
        Case{"x = Range(addr).Value", "a computed address in Range(...) is not supported: give a literal text (Range(\"C2:C9\")), or use Cells(r, c) and .Resize"},
        Case{"x = Cells(1, 1).End(xlDownward).Row", "unknown xl_dir: xldownward"},
        Case{"x = Cells.Find(\"x\", , , , , , , , , 1).Row", "Cells.Find takes at most 9 arguments"},
        Case{"x = Cells.Find(\"x\", LookIn:=xlValues, What:=\"y\").Row", "Named argument already specified: what"},
        Case{"x = Worksheets(i).Range(\"A1\").Value", "expected a sheet name or index, got Ident(\"i\")"},
        Case{"x = Sheets(\"Sheet\" & i).Range(\"A1\").Value", "expected RParen, got Amp"},
        Case{"x = Workbooks(\"B\").Name", "expected Worksheets(...)/Sheets(...) after Workbooks(...), got Ident(\"name\")"},
        Case{"x = Workbooks.Open(\"f\")", "Workbooks.Open is not supported: a macro works on the Vm's one workbook, which Python loads and saves"},
        Case{"x = WorksheetFunction.Pi", "expected LParen, got Newline"}));

}  // namespace
}  // namespace vantrel
