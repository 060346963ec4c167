#include <gtest/gtest.h>

#include "records/cell.h"

namespace vantrel {
namespace {

TEST(Cell, FormulaOnlyWhereGivenAndDeepCopies) {
    CellMap cells;
    cells[{1, 1}] = Cell(Value(1));
    cells[{2, 1}] = Cell(Value(2), "=A1+1");
    EXPECT_FALSE((cells[{1, 1}].has_formula()));
    Cell copy = cells[{2, 1}];
    cells[{2, 1}].set_formula("=A1");
    EXPECT_EQ(copy.formula(), "=A1+1");
    EXPECT_EQ((cells.at({2, 1}).formula()), "=A1");
    EXPECT_LT((CellPos{1, 5}), (CellPos{2, 1}));
}

}  // namespace
}  // namespace vantrel
