// Deep nesting fails cleanly and long operator chains parse and free without deep recursion; run
// under the sanitizer build, a stack overflow here would be reported as a crash.
#include <gtest/gtest.h>

#include "tree_print.h"

namespace vantrel {
namespace {

constexpr std::string_view kTooDeep = "Statement or expression nested too deeply";

std::string repeat(std::string_view piece, std::size_t n) {
    std::string out;
    out.reserve(piece.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

std::string sub(std::string_view body) { return "Sub t()\n" + std::string(body) + "\nEnd Sub\n"; }

TEST(Nesting, ParenthesesCallsAndPrefixes) {
    // The statement's own expression is one level; 999 parentheses inside it still fit.
    EXPECT_EQ(testing::module_error(sub("x = " + repeat("(", 999) + "1" + repeat(")", 999))), "");
    EXPECT_EQ(testing::module_error(sub("x = " + repeat("(", 1001) + "1" + repeat(")", 1001))), kTooDeep);
    EXPECT_EQ(testing::module_error(sub("x = " + repeat("f(", 5000) + "1" + repeat(")", 5000))), kTooDeep);
    EXPECT_EQ(testing::module_error(sub("x = " + repeat("Cells(", 5000) + "1")), kTooDeep);
    EXPECT_EQ(testing::module_error(sub("x = " + repeat("-", 100000) + "1")), kTooDeep);
    EXPECT_EQ(testing::module_error(sub("x = 2 ^ " + repeat("-", 100000) + "1")), kTooDeep);
    EXPECT_EQ(testing::module_error(sub("x = " + repeat("Not ", 100000) + "1")), kTooDeep);
    EXPECT_EQ(testing::module_error(sub("Set u = " + repeat("Union(", 5000) + "a")), kTooDeep);
    EXPECT_EQ(testing::module_error(sub("Set u = a" + repeat(".Areas(1)", 5000))), kTooDeep);
    // An unclosed parenthesis run in the middle of a long text fails the same way.
    EXPECT_EQ(testing::module_error(sub("x = " + repeat("(", 100000))), kTooDeep);
}

TEST(Nesting, Blocks) {
    for (std::string_view open : {"If a Then\n", "For i = 1 To 2\n", "Do\n", "While a\n", "With r\n",
                                  "Select Case a\nCase 1\n"}) {
        EXPECT_EQ(testing::module_error(sub(repeat(open, 5000))), kTooDeep) << open;
    }
    std::string deep = repeat("If a Then\n", 900) + "x = 1\n" + repeat("End If\n", 900);
    const VbaModule m = parse_vba_module(sub(deep));
    EXPECT_EQ(m.subs[0].body.size(), 1u);
    // An ElseIf is an If nested in the Else branch, so a chain nests as deep as it is long.
    std::string chain = "If a Then\n" + repeat("ElseIf b Then\nx = 1\n", 800) + "End If";
    EXPECT_EQ(testing::module_error(sub(chain)), "");
    chain = "If a Then\n" + repeat("ElseIf b Then\nx = 1\n", 5000) + "End If";
    EXPECT_EQ(testing::module_error(sub(chain)), kTooDeep);
}

// `wrap` applied n times around "1", as the right side of an assignment.
std::string nested(std::string_view before, std::string_view after, int n) {
    return "x = " + repeat(before, n) + "1" + repeat(after, n);
}

// Just inside the limit, every recursive shape must fit the stack of the sanitizer build.
TEST(Nesting, DeepestLegalNestingFitsTheStack) {
    const int n = 995;
    const std::string shapes[] = {
        nested("(", ")", n),
        nested("f(", ")", n),
        nested("a(1, ", ").b", n),
        nested("Cells(", ", 1).Value", n),
        nested("Cells(1, 1).End(xlUp).Row + Cells(", ", 1).End(xlUp).Row", n),
        nested("Worksheets(1).Cells(", ", 1).Value", n),
        nested("ActiveSheet.Cells(", ", 1).Value", n),
        nested("ws.Cells(", ", 1).Value", n / 4),  // a range object: four levels each
        nested("Workbooks(1).Sheets(1).Cells(", ", 1).Value", n),
        nested("Range(\"A1\").Offset(", ", 0).Value", n),
        nested("WorksheetFunction.Sum(", ")", n),
        nested("Cells.Find(What:=", ").Row", n),
        nested("1 Xor 1 Or 1 And Not 1 = 1 & 1 + 1 Mod 1 \\ 1 * 1 ^ -(", ")", n / 3),  // Not, minus and parenthesis: three levels each
        "Set u = " + repeat("Union(", n) + "a" + repeat(")", n),
        "Set u = a" + repeat(".Areas(1)", n),
        repeat("If a Then\n", n) + repeat("End If\n", n),
        repeat("If a Then\nElse\n", n) + repeat("End If\n", n),
        "If a Then\n" + repeat("ElseIf b Then\n", n) + "End If",
        repeat("For i = 1 To 2\n", n) + repeat("Next\n", n),
        repeat("For Each c In Range(\"A1\")\n", n) + repeat("Next\n", n),
        repeat("Do\n", n) + repeat("Loop\n", n),
        repeat("While a\n", n) + repeat("Wend\n", n),
        repeat("With r\n", n) + repeat("End With\n", n),
        repeat("With Worksheets(\"s\")\n", n) + repeat("End With\n", n),
        repeat("With Cells(1, 1)\n", n) + repeat("End With\n", n),
        repeat("Select Case a\nCase 1\n", n) + repeat("End Select\n", n),
        repeat("Select Case a\nCase Else\n", n) + repeat("End Select\n", n),
    };
    for (const std::string& body : shapes) {
        EXPECT_EQ(testing::module_error(sub(body)), "") << body.substr(0, 60);
    }
}

TEST(Nesting, LongOperatorChainsAreLoopsNotNesting) {
    // 100,000 terms make a left spine 100,000 nodes deep; parsing and freeing it must not recurse.
    const VbaModule m = parse_vba_module(sub("x = 1" + repeat(" + 1", 99999) + "\ny = a" + repeat(" & b", 99999) +
                                             "\nz = c" + repeat(" Or c = 1", 50000)));
    ASSERT_EQ(m.subs[0].body.size(), 3u);
    const VbaExpr* node = m.subs[0].body[0].stmt.as<VbaStmt::Assign>()->value.get();
    std::size_t depth = 0;
    while (const auto* add = node->as<VbaExpr::Binary>()) {
        EXPECT_EQ(add->op, VbaBinaryOp::Add);
        node = add->lhs.get();
        ++depth;
    }
    EXPECT_EQ(depth, 99999u);
    // A chain inside call arguments parses and frees the same way.
    EXPECT_EQ(testing::module_error(sub("x = f(1" + repeat(" * 2", 100000) + ", g(a" + repeat(" - a", 100000) + "))")),
              "");
}

TEST(Nesting, DeepTreesBuiltByHandFreeIteratively) {
    ExprPtr tree = make_expr(VbaExpr::Int{0});
    for (int i = 0; i < 300000; ++i) {
        switch (i % 4) {
            case 0: tree = make_expr(VbaExpr::Neg{std::move(tree)}); break;
            case 1: tree = make_expr(VbaExpr::Binary{VbaBinaryOp::Add, make_expr(VbaExpr::Int{1}), std::move(tree)}); break;
            case 2: {
                ExprList args;
                args.push_back(std::move(tree));
                tree = make_expr(VbaExpr::Call{"f", std::move(args)});
                break;
            }
            default: tree = make_expr(VbaExpr::CellsRead{std::move(tree), make_expr(VbaExpr::Int{2})}); break;
        }
    }
    tree.reset();
    SUCCEED();
}

}  // namespace
}  // namespace vantrel
