#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "formula/formula_groups.h"
#include "formula/parser.h"
#include "types/failure.h"

namespace vantrel {
namespace {

bool same_sheet(const std::unique_ptr<const SheetQualifier>& a, const std::unique_ptr<const SheetQualifier>& b) {
    return (a == nullptr) == (b == nullptr) && (a == nullptr || *a == *b);
}

// Structural equality of two trees, for telling a shifted copy from the tree its text parses to.
bool same_tree(const FormulaExpr& a, const FormulaExpr& b) {
    if (a.kind() != b.kind()) return false;
    if (const auto* x = a.as<ExprNumber>()) return x->value == b.as<ExprNumber>()->value;
    if (const auto* x = a.as<ExprString>()) return x->text == b.as<ExprString>()->text;
    if (const auto* x = a.as<ExprBool>()) return x->value == b.as<ExprBool>()->value;
    if (const auto* x = a.as<ExprCellRef>()) {
        const auto* y = b.as<ExprCellRef>();
        return x->cell == y->cell && same_sheet(x->sheet, y->sheet);
    }
    if (const auto* x = a.as<ExprRange>()) {
        const auto* y = b.as<ExprRange>();
        return x->first == y->first && x->second == y->second && same_sheet(x->sheet, y->sheet);
    }
    if (const auto* x = a.as<ExprBinary>()) {
        const auto* y = b.as<ExprBinary>();
        return x->op == y->op && same_tree(*x->left, *y->left) && same_tree(*x->right, *y->right);
    }
    if (const auto* x = a.as<ExprNeg>()) return same_tree(*x->operand, *b.as<ExprNeg>()->operand);
    const auto* x = a.as<ExprCall>();
    const auto* y = b.as<ExprCall>();
    if (x->name != y->name || x->args.size() != y->args.size()) return false;
    for (std::size_t i = 0; i < x->args.size(); ++i) {
        if (!same_tree(x->args[i], y->args[i])) return false;
    }
    return true;
}

// Parses the texts down column 2 from row 1 (across row 2 from column 1) through one FormulaGroups; the
// number of copies it made.
std::size_t copies_down(const std::vector<std::string>& texts, bool across = false) {
    FormulaGroups groups;
    std::vector<std::optional<FormulaExpr>> trees(texts.size());
    for (std::size_t k = 0; k < texts.size(); ++k) {
        const auto place = static_cast<std::uint32_t>(k + 1);
        const CellPos pos = across ? CellPos{2, place} : CellPos{place, 2};
        EXPECT_TRUE(groups.parse_into(pos, texts[k], trees[k])) << texts[k];
        EXPECT_TRUE(same_tree(*trees[k], parse_formula(texts[k]))) << texts[k];
    }
    return groups.copies();
}

TEST(FormulaGroups, CopiesDownAColumnAreShiftedTrees) {
    EXPECT_EQ(copies_down({"=A1+$A$1", "=A2+$A$1", "=A3+$A$1"}), 2u);
    EXPECT_EQ(copies_down({"=SUM(A$1:A1)*B$2-$C1", "=SUM(A$1:A2)*B$2-$C2", "=SUM(A$1:A3)*B$2-$C3"}), 2u);
    EXPECT_EQ(copies_down({"=VLOOKUP(A1, $H$1:$I$9 ,2,FALSE)&\"A1\"", "=VLOOKUP(A2, $H$1:$I$9 ,2,FALSE)&\"A1\""}), 1u);
    // Row 9 to 10 and ZZ lengthen the text; a loaded formula has no "=".
    EXPECT_EQ(copies_down({"ZZ9*2", "ZZ10*2", "ZZ11*2"}), 2u);
    // The letters as the model writes them, the rows moved.
    EXPECT_EQ(copies_down({"=a1+$b1*A$1", "=a2+$b2*A$1"}), 1u);
    // A row skipped still copies: the model is the last formula of the column.
    FormulaGroups groups;
    std::optional<FormulaExpr> first;
    std::optional<FormulaExpr> later;
    ASSERT_TRUE(groups.parse_into(CellPos{1, 2}, "=A1*2", first));
    ASSERT_TRUE(groups.parse_into(CellPos{5, 2}, "=A5*2", later));
    EXPECT_EQ(groups.copies(), 1u);
    EXPECT_TRUE(same_tree(*later, parse_formula("=A5*2")));
}

TEST(FormulaGroups, CopiesAcrossARowAreShiftedTrees) {
    EXPECT_EQ(copies_down({"=A1+$A$1", "=B1+$A$1", "=C1+$A$1"}, true), 2u);
    // Z to AA and AZ to BA lengthen and change every letter; rows and absolute columns stay.
    EXPECT_EQ(copies_down({"=SUM($A1:Z1)*Z$2", "=SUM($A1:AA1)*AA$2", "=SUM($A1:AB1)*AB$2"}, true), 2u);
    EXPECT_EQ(copies_down({"=AZ3-1", "=BA3-1"}, true), 1u);
    EXPECT_EQ(copies_down({"=A1+1", "=A1+1"}, true), 0u);  // a relative column that did not move
    EXPECT_EQ(copies_down({"=a1+1", "=b1+1"}, true), 0u);  // only capitals are moved across
    EXPECT_EQ(copies_down({"=$A1+1", "=$B1+1"}, true), 0u);
    // A column's model comes first: the formula below copies the one above, not its left neighbour; a
    // copy is no model, so D2 (below a copy, right of one) is parsed.
    FormulaGroups groups;
    std::optional<FormulaExpr> trees[4];
    ASSERT_TRUE(groups.parse_into(CellPos{1, 1}, "=C1*2", trees[0]));
    ASSERT_TRUE(groups.parse_into(CellPos{1, 2}, "=D1*2", trees[1]));
    ASSERT_TRUE(groups.parse_into(CellPos{2, 1}, "=C2*2", trees[2]));
    ASSERT_TRUE(groups.parse_into(CellPos{2, 2}, "=D2*2", trees[3]));
    EXPECT_EQ(groups.copies(), 2u);
    EXPECT_TRUE(same_tree(*trees[2], parse_formula("=C2*2")));
    EXPECT_TRUE(same_tree(*trees[3], parse_formula("=D2*2")));
}

TEST(FormulaGroups, TextsThatAreNoCopiesAreParsed) {
    EXPECT_EQ(copies_down({"=A1+1", "=A1+1"}), 0u);          // a relative reference that did not move
    EXPECT_EQ(copies_down({"=a1+1", "=A2+1"}), 0u);          // letters written otherwise than the model's
    EXPECT_EQ(copies_down({"=A1+1", "=A2 +1"}), 0u);         // spacing
    EXPECT_EQ(copies_down({"=$A$1+1", "=$A$2+1"}), 0u);      // an absolute reference moved
    EXPECT_EQ(copies_down({"=A1+1", "=A2+2", "=A3+2"}), 1u); // a new model after a change
    EXPECT_EQ(copies_down({"=LOG10(A1)", "=LOG10(A2)"}), 1u);
    EXPECT_EQ(copies_down({"=\"é\"&A1", "=\"é\"&A2"}), 0u);  // only plain ASCII texts are models
}

TEST(FormulaGroups, SheetQualifiedAndBrokenFormulas) {
    FormulaGroups groups;
    std::optional<FormulaExpr> slot;
    EXPECT_FALSE(groups.parse_into(CellPos{1, 2}, "=Sheet2!A1+1", slot));
    EXPECT_FALSE(slot.has_value());
    EXPECT_THROW(groups.parse_into(CellPos{2, 2}, "=A1+", slot), Failure);
    FormulaBatchParser batch;
    EXPECT_TRUE(same_tree(batch.parse(CellPos{1, 2}, "=A1*3"), parse_formula("=A1*3")));
    EXPECT_TRUE(same_tree(batch.parse(CellPos{2, 2}, "=A2*3"), parse_formula("=A2*3")));
    EXPECT_TRUE(same_tree(batch.parse(CellPos{3, 2}, "=Sheet2!A1"), parse_formula("=Sheet2!A1")));
    EXPECT_THROW(batch.parse(CellPos{4, 2}, "=(A4"), Failure);
    EXPECT_TRUE(same_tree(batch.parse(CellPos{5, 2}, "=A5*3"), parse_formula("=A5*3")));
}

}  // namespace
}  // namespace vantrel
