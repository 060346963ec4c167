/*
 * Tests sheet recalculation in four layers. collect_recalc_formulas picks out the formula cells
 * the engine can evaluate and counts the rest. collect_formula_dependencies turns a parsed formula
 * into the rectangles it reads. recalc_order ranks entries so that each comes after what it reads,
 * and flags the entries that lie on a cycle. recalculate_sheet evaluates a CellMap in place.
 * Entries are identified by their index in the vector, and recalc_order answers with those
 * indexes. A brute-force transitive closure checks recalc_order on random grids.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <set>
#include <string>

#include "formula/parser.h"
#include "formula/recalc.h"
#include "test_util.h"
#include "types/a1.h"

namespace vantrel {
namespace {

using testing::at;
using testing::failure_of;
using testing::put;
using testing::put_formula;

// Rows and columns are 1-based, as the parser gives them: "B1" becomes row 1, column 2, which is
// the pair {1, 2} expected below.
CellPos pos_of(std::string_view a1) {
    const auto cell = parse_a1_cell(a1);
    return CellPos{cell->row, cell->col};
}

// Entries in the order given, as a collection pass in that map order would number them.
std::vector<RecalcEntry> entries_of(std::initializer_list<std::pair<const char*, const char*>> formulas) {
    std::vector<RecalcEntry> entries;
    // Each entry's index is its place in the list, so an expected order such as {1, 0} means the
    // second formula listed is placed first.
    for (const auto& [a1, text] : formulas) entries.push_back(RecalcEntry{pos_of(a1), parse_formula(text)});
    return entries;
}

// A1 holds a plain value, so it is neither collected nor counted: only C1, D1, E1 and A2 add to
// skipped. F1 is kept even without a leading "=". A sheet qualifier causes a skip even when it
// names this sheet in another case, as E1 does. first_skipped follows map order: row 1 left to
// right, then row 2.
TEST(CollectRecalcFormulas, SkipsValuesUnparsableAndSheetQualifiedFormulas) {
    CellMap cells;
    put(cells, "A1", Value(1));
    put_formula(cells, "B1", "=A1*2");
    put_formula(cells, "C1", "=#N/A+1", Value(7));
    put_formula(cells, "D1", "=Sheet2!A1", Value(8));
    put_formula(cells, "E1", "=sheet1!A1");
    put_formula(cells, "F1", "A1+1");  // as read from a file, without "="
    put_formula(cells, "A2", "=A1 (A1)");  // an intersection
    RecalcReport report;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> collected;
    for (const RecalcEntry& entry : collect_recalc_formulas(cells, &report)) {
        collected.emplace_back(entry.pos.row, entry.pos.col);
    }
    EXPECT_EQ(collected, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 2}, {1, 6}}));
    EXPECT_EQ(report.skipped, 4u);
    EXPECT_EQ(report.first_skipped, (std::vector<CellPos>{pos_of("C1"), pos_of("D1"), pos_of("E1"), pos_of("A2")}));
    EXPECT_TRUE(report.unsupported_functions.empty());
}

// A4 is collected, so calls to names the engine does not know are no reason to skip. CONVERT
// appears in three skipped cells but is listed only once.
TEST(CollectRecalcFormulas, SkipsCallsOfExcelFunctionsTheEngineLacks) {
    CellMap cells;
    put_formula(cells, "A1", "=1+CONVERT(1,\"m\",\"ft\")", Value(4.28));
    put_formula(cells, "A2", "=YEARFRAC(1,2)+CONVERT(1,\"m\",\"ft\")", Value(3));
    put_formula(cells, "A3", "=CONVERT(2,\"m\",\"ft\")", Value(6.56));
    put_formula(cells, "A4", "=NOSUCHFUNCTION(1)+LET(t,1,t)");
    RecalcReport report;
    EXPECT_EQ(collect_recalc_formulas(cells, &report).size(), 1u);
    EXPECT_EQ(report.skipped, 3u);
    EXPECT_EQ(report.unsupported_functions, (std::vector<std::string_view>{"CONVERT", "YEARFRAC"}));
}

TEST(CollectFormulaDependencies, NormalisedRectanglesOfEveryReference) {
    // Every reference yields its own rectangle, repeats included: A1 appears twice. The reversed
    // range B2:A1 becomes rows 1..2 and columns 1..2. The qualifier on Sheet2!C3 is dropped.
    // Literals and names yield nothing.
    const auto rects = collect_formula_dependencies(parse_formula("A1+FOO(B2:A1, -Sheet2!C3, D4:D4)*A1"));
    const std::vector<CellRect> expected = {
        {1, 1, 1, 1}, {1, 1, 2, 2}, {3, 3, 3, 3}, {4, 4, 4, 4}, {1, 1, 1, 1}};
    EXPECT_EQ(rects, expected);
    EXPECT_TRUE(collect_formula_dependencies(parse_formula("1+\"A1\"&x")).empty());
}

TEST(CollectFormulaDependencies, OffsetAndIndirectReadTheWholeSheet) {
    // kLast is the largest coordinate, so {0, 0, kLast, kLast} contains every cell. OFFSET
    // contributes that rectangle first and its base reference B2 after it.
    constexpr std::uint32_t kLast = std::numeric_limits<std::uint32_t>::max();
    const std::vector<CellRect> expected = {{0, 0, kLast, kLast}, {2, 2, 2, 2}};
    EXPECT_EQ(collect_formula_dependencies(parse_formula("SUM(OFFSET(B2,1,1,2,2))")).back(), expected.back());
    EXPECT_EQ(collect_formula_dependencies(parse_formula("OFFSET(B2,1,1)")), expected);
    EXPECT_EQ(collect_formula_dependencies(parse_formula("INDIRECT(\"A1\")")).front(), expected.front());
}

TEST(RecalcOrder, DependenciesComeFirstWhateverTheCollectionOrder) {
    EXPECT_EQ(recalc_order(entries_of({{"C1", "=B1+1"}, {"B1", "=A1*2"}})), (std::vector<std::size_t>{1, 0}));
    EXPECT_EQ(recalc_order(entries_of({{"B1", "=A1*2"}, {"C1", "=B1+1"}})), (std::vector<std::size_t>{0, 1}));
}

// Entries are D1(0), A1(1), C1(2), B1(3) and E1(4). Cycle members A1 and B1 keep their collection
// slots, and D1 follows B1, the last of them. When no entry is on a cycle, on_cycle is cleared
// rather than filled with zeros.
TEST(RecalcOrder, CycleMembersWaitForNothingAndTheirReadersFollowThem) {
    // A1 and B1 form a cycle; D1 depends on it; C1 and E1 are free.
    const auto entries = entries_of(
        {{"D1", "=A1"}, {"A1", "=B1+1"}, {"C1", "=1"}, {"B1", "=A1+1"}, {"E1", "=C1"}});
    std::vector<char> on_cycle;
    EXPECT_EQ(recalc_order(entries, &on_cycle), (std::vector<std::size_t>{1, 2, 3, 0, 4}));
    EXPECT_EQ(on_cycle, (std::vector<char>{0, 1, 0, 1, 0}));
    recalc_order(entries_of({{"A1", "=B1"}, {"B1", "=1"}}), &on_cycle);
    EXPECT_TRUE(on_cycle.empty());
}

// A4(0) reads its own cell, so it is on the cycle. It still follows A3(1) and A2(2), giving the
// order A2, A3, A4, A5.
TEST(RecalcOrder, ReadingTheOwnCellIsACycle) {
    std::vector<char> on_cycle;
    EXPECT_EQ(recalc_order(entries_of({{"B1", "=A1"}, {"A1", "=A1+1"}}), &on_cycle), (std::vector<std::size_t>{1, 0}));
    EXPECT_EQ(on_cycle, (std::vector<char>{0, 1}));
    // A total that includes its own cell still waits for the other formulas of its range.
    EXPECT_EQ(recalc_order(entries_of({{"A4", "=FOO(A1:A4)"}, {"A3", "=A2"}, {"A2", "=1"}, {"A5", "=A4"}}), &on_cycle),
              (std::vector<std::size_t>{2, 1, 0, 3}));
    EXPECT_EQ(on_cycle, (std::vector<char>{1, 0, 0, 0}));
    // A place is no value read; the whole sheet OFFSET and INDIRECT read is no cycle of their own.
    recalc_order(entries_of({{"A1", "=ROW(A1)+COLUMNS(A1:B2)"}, {"B1", "=OFFSET(B1,1,0)"}, {"C1", "=INDIRECT(\"C1\")"}}),
                 &on_cycle);
    EXPECT_EQ(on_cycle, (std::vector<char>{0, 1, 0}));
}

// B2:A1 covers A1, B1, A2 and B2, so C3 (index 0) comes last.
TEST(RecalcOrder, ReversedAndHugeRangesCostNoStepPerCell) {
    const auto entries = entries_of({{"C3", "=FOO(B2:A1)"}, {"A1", "=1"}, {"B2", "=2"}, {"A2", "=A1"}, {"B1", "=3"}});
    const auto order = recalc_order(entries);
    EXPECT_EQ(order.back(), 0u);

    // A1:XFD1048576 spans 16384 columns by 1048576 rows, over 17 billion cells. A1 still lands
    // after both other entries.
    const auto whole = entries_of({{"A1", "=FOO(A1:XFD1048576)"}, {"XFD1048576", "=1"}, {"Z9", "=MWLQKWU4294967295"}});
    EXPECT_EQ(recalc_order(whole), (std::vector<std::size_t>{1, 2, 0}));
}

// Entries are B2(0), C1(1), D2(2) and E2(3). B2's row-1 range contains C1, and C1 waits for D2.
// E2's row-2 range contains B2 and D2, which gives the order D2, C1, B2, E2.
TEST(RecalcOrder, WideRowRangesAreMatchedRowByRow) {
    // B2 reads row 1 across the columns of every formula; C1 waits for D2, so B2 comes last.
    EXPECT_EQ(recalc_order(entries_of({{"B2", "=FOO(A1:E1)"}, {"C1", "=D2"}, {"D2", "=1"}, {"E2", "=FOO(A2:Z2)"}})),
              (std::vector<std::size_t>{2, 1, 0, 3}));
}

// True when the cell lies inside any rectangle the reader depends on, bounds inclusive. OFFSET and
// INDIRECT therefore read every cell.
bool reads(const RecalcEntry& reader, const RecalcEntry& cell) {
    const auto rects = collect_formula_dependencies(reader.tree);
    const CellPos p = cell.pos;
    return std::any_of(rects.begin(), rects.end(), [&](const CellRect& r) {
        return p.row >= r.first_row && p.row <= r.last_row && p.col >= r.first_col && p.col <= r.last_col;
    });
}

// The straightforward algorithm: every pair of entries tested, the entries on a cycle found by closing
// the reads relation, a first-in first-out queue in which those wait for nothing.
std::vector<char> reference_cycles(const std::vector<RecalcEntry>& entries) {
    const std::size_t n = entries.size();
    std::vector<std::vector<char>> reaches(n, std::vector<char>(n, 0));  // [i][j]: i reads j, at some remove
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) reaches[i][j] = reads(entries[i], entries[j]);
    }
    // Warshall's closure: once pass k is done, reaches[i][j] holds whenever i reaches j through
    // entries numbered at most k. With at most 81 entries, the n³ cost is small.
    for (std::size_t k = 0; k < n; ++k) {
        for (std::size_t i = 0; i < n; ++i) {
            if (!reaches[i][k]) continue;
            for (std::size_t j = 0; j < n; ++j) reaches[i][j] = reaches[i][j] || reaches[k][j];
        }
    }
    std::vector<char> on_cycle(n, 0);
    // An entry that reaches itself lies on a cycle, and this includes a formula that reads its own
    // cell directly.
    for (std::size_t i = 0; i < n; ++i) on_cycle[i] = reaches[i][i];
    return on_cycle;
}

TEST(RecalcOrder, AgreesWithTheStraightforwardAlgorithmOnRandomSheets) {
    // A fixed seed makes every run draw the same 400 sheets, so a failing round can be reproduced
    // by its number.
    std::mt19937 random(20240601);
    auto coordinate = [&](int limit) { return static_cast<std::uint32_t>(std::uniform_int_distribution<int>(1, limit)(random)); };
    for (int round = 0; round < 400; ++round) {
        const int size = 1 + round % 9;  // grids from 1x1 to 9x9
        std::set<std::pair<std::uint32_t, std::uint32_t>> used;
        std::vector<RecalcEntry> entries;
        // Up to size² draws are made, and a position already used is skipped, so positions stay
        // distinct and a grid may end up with fewer entries.
        for (std::uint32_t k = coordinate(size * size); k > 0; --k) {
            const CellPos pos{coordinate(size), coordinate(size)};
            if (!used.insert({pos.row, pos.col}).second) continue;
            std::string text = "=0";
            for (std::uint32_t refs = coordinate(3); refs > 0; --refs) {
                const std::string a = a1_cell_text(coordinate(size), coordinate(size));
                const std::string b = a1_cell_text(coordinate(size), coordinate(size));
                // About one reference in three is a single cell. The rest are ranges whose corners
                // are drawn independently, so a range may be reversed.
                text += coordinate(3) == 1 ? "+" + a : "+FOO(" + a + ":" + b + ")";
            }
            entries.push_back(RecalcEntry{pos, parse_formula(text)});
        }
        std::vector<char> on_cycle;
        const auto order = recalc_order(entries, &on_cycle);
        std::vector<char> expected = reference_cycles(entries);
        // recalc_order leaves on_cycle empty when no entry is on a cycle, so an all-zero
        // expectation is cleared to match.
        if (std::find(expected.begin(), expected.end(), 1) == expected.end()) expected.clear();
        ASSERT_EQ(on_cycle, expected) << "round " << round;
        // Every entry once; each entry off a cycle after every entry it reads.
        ASSERT_EQ(std::set<std::size_t>(order.begin(), order.end()).size(), entries.size()) << "round " << round;
        ASSERT_EQ(order.size(), entries.size());
        for (std::size_t k = 0; k < order.size(); ++k) {
            // Cycle members may come before entries they read, so only entries off a cycle are
            // checked against everything placed after them.
            if (!on_cycle.empty() && on_cycle[order[k]]) continue;
            for (std::size_t later = k + 1; later < order.size(); ++later) {
                ASSERT_FALSE(reads(entries[order[k]], entries[order[later]]))
                    << "round " << round << ": " << order[k] << " placed before " << order[later];
            }
        }
    }
}

TEST(RecalculateSheet, StoresEachValueBeforeTheNextIsEvaluated) {
    CellMap cells;
    put(cells, "A1", Value(1));
    put_formula(cells, "C1", "=B1+1", Value(0));
    put_formula(cells, "B1", "=A1*2", Value(0));
    // The stored zeros and the earlier A1 are ignored. B1 = 5*2 = 10, and C1 sees that stored 10
    // to give 11, although C1 was inserted first.
    put(cells, "A1", Value(5));
    RecalcReport report;
    RecalcPlan plan;
    EXPECT_TRUE(recalculate_sheet(cells, plan, report));
    EXPECT_EQ(at(cells, "B1"), Value(10));
    EXPECT_EQ(at(cells, "C1"), Value(11));
    EXPECT_EQ(cells.at(pos_of("C1")).formula(), "=B1+1");
}

// The stored 5, 6 and 41 are discarded and cycle members become 0, so D1 = 0+0+1 = 1. The second
// pass reuses the plan with a fresh report and must give the same counts.
TEST(RecalculateSheet, CycleMembersAreZeroEveryPass) {
    CellMap cells;
    put_formula(cells, "A1", "=B1+1", Value(5));
    put_formula(cells, "B1", "=A1+1", Value(6));
    put_formula(cells, "C1", "=C1+1", Value(41));
    put_formula(cells, "D1", "=A1+C1+1", Value(0));
    RecalcPlan plan;
    for (int pass = 0; pass < 2; ++pass) {
        RecalcReport report;
        EXPECT_TRUE(recalculate_sheet(cells, plan, report));
        EXPECT_EQ(at(cells, "A1"), Value(0));
        EXPECT_EQ(at(cells, "B1"), Value(0));
        EXPECT_EQ(at(cells, "C1"), Value(0));
        EXPECT_EQ(at(cells, "D1"), Value(1));
        EXPECT_EQ(report.on_cycle, 3u);
        EXPECT_EQ(report.first_on_cycle, (std::vector<CellPos>{pos_of("A1"), pos_of("B1"), pos_of("C1")}));
    }
}

TEST(RecalculateSheet, AFailingFormulaKeepsItsValueAndThePassGoesOn) {
    // A reference to another sheet is beyond the limits: a failure. Text that is no number is an error
    // value, stored like any other.
    CellMap cells;
    put_formula(cells, "A1", "=1+1", Value(0));
    // B1 and D1 fail on the cross-sheet INDIRECT and keep their stored 0 and 9. E1's "x"+1 instead
    // yields a #VALUE! error value, which is stored and not counted, so failed is 2.
    put_formula(cells, "B1", "=A1&INDIRECT(\"x!A1\")", Value(0));
    put_formula(cells, "C1", "=B1", Value(0));
    put_formula(cells, "D1", "=INDIRECT(\"x!A1\")+1", Value(9));
    put_formula(cells, "E1", "=A1&\"x\"+1", Value(0));
    RecalcReport report;
    RecalcPlan plan;
    EXPECT_TRUE(recalculate_sheet(cells, plan, report));
    EXPECT_EQ(at(cells, "A1"), Value(2));
    EXPECT_EQ(at(cells, "B1"), Value(0));
    EXPECT_EQ(at(cells, "C1"), Value(0));  // reads B1's kept value
    EXPECT_EQ(at(cells, "D1"), Value(9));
    EXPECT_EQ(at(cells, "E1"), Value(ErrorKind::Value));
    EXPECT_EQ(report.failed, 2u);
    EXPECT_EQ(report.first_failure, "cross-sheet formula evaluation is not supported yet");
    // The message is the first failure's text, followed by a count of the other failures.
    EXPECT_EQ(recalc_failure_message(report), "cross-sheet formula evaluation is not supported yet (and 1 other formula failed)");
}

TEST(RecalculateSheet, LongDependencyChains) {
    // Each formula reads the one above it, collected in whatever order the map gives.
    CellMap cells;
    put(cells, "A1", Value(1));
    // This gives 39998 formulas. Each B range A$1:A{row} also reads every A cell up to its own
    // row. SUMLIKE is still collected and evaluates to #NAME?, which then passes down the B column
    // through +B{row-1}.
    for (int row = 2; row <= 20000; ++row) {
        put_formula(cells, "A" + std::to_string(row), "=A" + std::to_string(row - 1) + "+1", Value(0));
        put_formula(cells, "B" + std::to_string(row), "=SUMLIKE(A$1:A" + std::to_string(row) + ")+B" +
                                                          std::to_string(row - 1), Value(0));
    }
    RecalcReport report;
    RecalcPlan plan;
    EXPECT_TRUE(recalculate_sheet(cells, plan, report));
    EXPECT_EQ(at(cells, "A20000"), Value(20000));
    EXPECT_EQ(at(cells, "B20000"), Value(ErrorKind::Name));
}

}  // namespace
}  // namespace vantrel
