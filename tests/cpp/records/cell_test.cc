/*
 * Tests of Cell and CellMap: a formula exists only where one is given, a copy keeps its own
 * formula text, and no write to a cell's value through assignment, move, emplace or swap changes
 * the formula. They also check that moving a cell takes its formula and leaves the source without
 * one, that a self-move keeps it, and that formulas stay with their cells while the map grows to
 * 5000 entries.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/cell.h"

namespace vantrel {
namespace {

TEST(Cell, FormulaOnlyWhereGivenAndDeepCopies) {
    CellMap cells;
    cells[{1, 1}] = Cell(Value(1));
    cells[{2, 1}] = Cell(Value(2), "=A1+1");
    EXPECT_FALSE((cells[{1, 1}].has_formula()));
    Cell copy = cells[{2, 1}];
    // The copy must keep the old text after the original's formula is replaced, so the two do not
    // share storage.
    cells[{2, 1}].set_formula("=A1");
    EXPECT_EQ(copy.formula(), "=A1+1");
    EXPECT_EQ((cells.at({2, 1}).formula()), "=A1");
    // CellPos compares its first component before its second: {1, 5} sorts before {2, 1}.
    EXPECT_LT((CellPos{1, 5}), (CellPos{2, 1}));
}

// The formula pointer shares bytes with the value's padding: no value operation may disturb it.
TEST(Cell, ValueWritesLeaveTheFormulaAlone) {
    // Eleven values of differing kinds; the nested loops try all 121 ordered pairs as the old and
    // the new value.
    const std::vector<Value> values = {
        Value(std::int64_t{-1}), Value(2.5),   Value("text"),        Value(true),
        Value(Date{45000}),      Value(ErrorKind::NA), Value(),      Value(Null{}),
        Value(Array{Value(1), Value("x")}), Value(VbaArray{{ArrayBound{0, 0}}, {Value(3)}}),
        Value(Record{{{"f", Value(4)}}}),
    };
    Cell cell(Value(0), "=SUM(A1:A9)");
    for (const Value& from : values) {
        for (const Value& to : values) {
            cell.value = from;
            cell.value = to;
            ASSERT_EQ(cell.formula(), "=SUM(A1:A9)");
            Value moved = to;
            cell.value = std::move(moved);
            ASSERT_EQ(cell.formula(), "=SUM(A1:A9)");
            cell.value.emplace<double>(1.5);
            ASSERT_EQ(cell.formula(), "=SUM(A1:A9)");
            std::swap(cell.value, moved);
            ASSERT_EQ(cell.formula(), "=SUM(A1:A9)");
        }
    }
}

TEST(Cell, MovesAndAssignmentsTransferOwnership) {
    Cell a(Value("v"), "=1");
    Cell b(std::move(a));
    EXPECT_FALSE(a.has_formula());
    EXPECT_EQ(b.formula(), "=1");
    Cell c(Value(1));
    c = b;
    EXPECT_EQ(c.formula(), "=1");
    c = Cell(Value(2));
    EXPECT_FALSE(c.has_formula());
    c = std::move(b);
    EXPECT_EQ(c.formula(), "=1");
    // The alias makes the next line a self-move, after which the formula must still be there.
    auto& self = c;
    c = std::move(self);
    EXPECT_EQ(c.formula(), "=1");
    c.clear_formula();
    EXPECT_FALSE(c.has_formula());
    EXPECT_EQ(c.formula(), "");
}

TEST(Cell, FormulasSurviveRehashing) {
    CellMap cells;
    // Every third row gets a formula, so cells with and without one are interleaved while 5000
    // inserts grow the map.
    for (std::uint32_t r = 1; r <= 5000; ++r) {
        cells[{r, 1}] = r % 3 == 0 ? Cell(Value(std::int64_t{r}), "=R" + std::to_string(r)) : Cell(Value(std::int64_t{r}));
    }
    for (std::uint32_t r = 1; r <= 5000; ++r) {
        const Cell& cell = cells.at({r, 1});
        ASSERT_EQ(cell.value, Value(std::int64_t{r}));
        ASSERT_EQ(cell.has_formula(), r % 3 == 0);
        if (cell.has_formula()) {
            ASSERT_EQ(cell.formula(), "=R" + std::to_string(r));
        }
    }
}

}  // namespace
}  // namespace vantrel
