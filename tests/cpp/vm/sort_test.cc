#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>

#include "vm/merge_sort.h"
#include "vm/sort.h"
#include "vm/state.h"
#include "vm/vba_text.h"

namespace vantrel {
namespace {

TEST(VbaText, EveryVariant) {
    EXPECT_EQ(vba_value_to_string(Value(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
    EXPECT_EQ(vba_value_to_string(Value(2.0)), "2");
    EXPECT_EQ(vba_value_to_string(Value(1e21)), "1E+21");  // scientific past 15 whole digits, as VBA
    EXPECT_EQ(vba_value_to_string(Value(1.5e-7)), "0.00000015");
    // Fifteen significant digits, as VBA writes numbers; the cell text in files keeps every digit.
    EXPECT_EQ(vba_value_to_string(Value(0.1 + 0.2)), "0.3");
    EXPECT_EQ(vba_value_to_string(Value(1.0 / 3.0)), "0.333333333333333");
    EXPECT_EQ(vba_value_to_string(Value(123456789012345678.0)), "1.23456789012346E+17");
    EXPECT_EQ(vba_value_to_string(Value(-2.0 / 3.0 * 1e-10)), "-0.0000000000666666666666667");
    EXPECT_EQ(vba_value_to_string(Value(-0.0)), "-0");
    EXPECT_EQ(vba_value_to_string(Value(std::nan(""))), "NaN");
    EXPECT_EQ(vba_value_to_string(Value(-HUGE_VAL)), "-inf");
    EXPECT_EQ(vba_value_to_string(Value("Text")), "Text");
    EXPECT_EQ(vba_value_to_string(Value(true)), "True");
    EXPECT_EQ(vba_value_to_string(Value(false)), "False");
    EXPECT_EQ(vba_value_to_string(Value(Date{45000})), "3/15/2023");
    EXPECT_EQ(vba_value_to_string(Value(ErrorKind::NA)), "#N/A");
    EXPECT_EQ(vba_value_to_string(Value()), "");
    EXPECT_EQ(vba_value_to_string(Value(Null{})), "");
    EXPECT_EQ(vba_value_to_string(Value(Array{Value(1), Value("a"), Value(Array{})})), "1, a, ");
    VbaArray grid;
    grid.bounds = {{0, 1}, {1, 2}};
    grid.elements = {Value(1), Value(2.5), Value(true), Value()};
    EXPECT_EQ(vba_value_to_string(Value(std::move(grid))), "1, 2.5, True, ");
    EXPECT_EQ(vba_value_to_string(Value(Record{})), "[Record]");
}

int sign(std::weak_ordering order) { return order < 0 ? -1 : order > 0 ? 1 : 0; }

struct ComparisonCase {
    Value a;
    Value b;
    int expected;
};

TEST(SortComparison, FollowsTheRulesInOrder) {
    const double nan = std::nan("");
    const std::int64_t big = std::int64_t{1} << 53;
    const std::vector<ComparisonCase> cases = {
        {Value(), Value(), 0},
        {Value(), Value(""), 1},  // an empty text is a value, not Empty, and Empty comes after every value
        {Value(false), Value(), -1},
        {Value(ErrorKind::NA), Value(), -1},
        {Value(big), Value(big + 1), -1},  // exact as integers, equal as floats
        {Value(big + 1), Value(static_cast<double>(big)), 0},
        {Value(2), Value(2.5), -1},
        {Value(-0.0), Value(0), 0},
        {Value(nan), Value(-5), 0},
        {Value(7), Value(nan), 0},
        {Value("apple"), Value("Banana"), -1},
        {Value("Apple"), Value("apple"), 0},
        {Value("ab"), Value("abc"), -1},
        {Value("ä"), Value("z"), -1},  // an accented letter beside its base letter
        {Value("Ä"), Value("ä"), 0},   // case ignored
        {Value("a-c"), Value("ab"), 1},  // hyphens skipped
        {Value("a-c"), Value("ac"), 1},  // a tie of the collation: the text with the hyphen goes last
        {Value(10), Value("9"), -1},  // numbers before texts
        {Value("10x"), Value(2), 1},
        {Value(Date{45000}), Value(45001), -1},  // a date is its serial number
        {Value(Date{45000}), Value(""), -1},
        {Value("zz"), Value(false), -1},  // texts before FALSE, FALSE before TRUE
        {Value(true), Value(false), 1},
        {Value(true), Value("TRUE"), 1},
        {Value(true), Value(ErrorKind::Ref), -1},  // error values last, equal among themselves
        {Value(ErrorKind::DivZero), Value(ErrorKind::NA), 0},
        {Value(Null{}), Value(""), 0},
        {Value(Null{}), Value(), -1},
        {Value(nan), Value("nan"), -1},
        {Value(Array{Value(1), Value("B")}), Value("1, b"), 0},
    };
    for (const ComparisonCase& c : cases) {
        EXPECT_EQ(sign(compare_cells_for_sort(c.a, c.b)), c.expected) << debug_value(c.a) << " vs " << debug_value(c.b);
        EXPECT_EQ(sign(compare_cells_for_sort(c.b, c.a)), -c.expected) << debug_value(c.b) << " vs " << debug_value(c.a);
    }
}

TEST(MergeSort, StableAndEqualToStdStableSortForAConsistentOrder) {
    std::mt19937 random(7);
    for (std::size_t n : {0u, 1u, 2u, 3u, 17u, 64u, 1000u}) {
        std::vector<std::pair<int, std::size_t>> items(n);
        for (std::size_t i = 0; i < n; ++i) items[i] = {static_cast<int>(random() % 5), i};
        auto expected = items;
        const auto by_key = [](const auto& a, const auto& b) { return a.first < b.first; };
        std::stable_sort(expected.begin(), expected.end(), by_key);
        stable_merge_sort(items, by_key);
        EXPECT_EQ(items, expected);
    }
}

TEST(MergeSort, AnyComparisonKeepsEveryItem) {
    std::mt19937 random(11);
    for (std::size_t n : {2u, 5u, 33u, 1000u, 4097u}) {
        std::vector<std::size_t> items(n);
        std::iota(items.begin(), items.end(), 0);
        stable_merge_sort(items, [&](std::size_t, std::size_t) { return random() % 2 == 0; });
        std::sort(items.begin(), items.end());
        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(items[i], i);
        stable_merge_sort(items, [](std::size_t, std::size_t) { return true; });  // "less" both ways
        std::sort(items.begin(), items.end());
        EXPECT_EQ(items.back(), n - 1);
    }
}

Vm vm_with_column(const std::vector<std::pair<std::uint32_t, Value>>& keys) {
    Vm vm;
    CellMap& cells = vm.active_cells_mut();
    for (const auto& [row, value] : keys) {
        cells[{row, 1}] = Cell(value);
        cells[{row, 2}] = Cell(Value(static_cast<std::int64_t>(row)));  // where the row came from
    }
    return vm;
}

std::vector<std::int64_t> origins(const Vm& vm, std::uint32_t first, std::uint32_t last) {
    std::vector<std::int64_t> out;
    for (std::uint32_t row = first; row <= last; ++row) {
        const Value& origin = vm.get_cell(row, 2);
        out.push_back(origin.is_empty() ? 0 : origin.integer());
    }
    return out;
}

TEST(RangeSort, CellsMoveWholeAndEmptyPositionsStayEmpty) {
    Vm vm = vm_with_column({{1, Value(3)}, {2, Value("b")}, {4, Value(1)}});
    vm.active_cells_mut()[{2, 1}].set_formula("=\"b\"");
    vm.active_cells_mut()[{6, 3}] = Cell(Value(), "=A9");  // stored Empty with a formula: a row without a key
    sort_range(vm, "SHEET1", CellRect{1, 1, 6, 3}, 1, false, false);
    // Rows 3 and 5 hold nothing; they and row 6 (an Empty key) come last, in their old order.
    EXPECT_EQ(origins(vm, 1, 6), (std::vector<std::int64_t>{4, 1, 2, 0, 0, 0}));
    const CellMap& cells = vm.active_cells();
    EXPECT_EQ(cells.at({6, 3}).formula(), "=A9");
    EXPECT_EQ(cells.at({3, 1}).formula(), "=\"b\"");
    EXPECT_EQ(cells.size(), 7u);  // no cell was created for an empty position
    sort_range(vm, "sheet1", CellRect{1, 1, 6, 3}, 1, true, false);
    EXPECT_EQ(origins(vm, 1, 6), (std::vector<std::int64_t>{2, 1, 4, 0, 0, 0}));
    EXPECT_EQ(vm.active_cells().at({6, 3}).formula(), "=A9");
    EXPECT_EQ(vm.active_cells().size(), 7u);
}

TEST(RangeSort, KeyColumnOutsideTheRangeAndMissingSheets) {
    Vm vm = vm_with_column({{1, Value(3)}, {2, Value(1)}});
    const CellMap before = vm.active_cells();
    sort_range(vm, "sheet1", CellRect{1, 2, 2, 2}, 1, false, false);  // left of the range: the first column
    EXPECT_EQ(origins(vm, 1, 2), (std::vector<std::int64_t>{1, 2}));
    sort_range(vm, "sheet1", CellRect{1, 1, 2, 1}, 3, false, false);  // right of it: every key Empty
    EXPECT_EQ(vm.active_cells(), before);
    sort_range(vm, "missing", CellRect{1, 1, 2, 2}, 1, false, false);
    sort_range(vm, "sheet1", CellRect{2, 1, 2, 2}, 1, false, true);  // only a header
    EXPECT_EQ(vm.active_cells(), before);
    sort_range(vm, "sheet1", CellRect{1, 1, 2, 2}, 1, false, false);
    EXPECT_EQ(origins(vm, 1, 2), (std::vector<std::int64_t>{2, 1}));
}

TEST(RangeSort, InconsistentKeysStillKeepEveryRow) {
    // Keys that would form a cycle if numbers met texts as texts (2 < 10 < "10x" < 2).
    std::vector<std::pair<std::uint32_t, Value>> keys;
    for (std::uint32_t row = 1; row <= 300; ++row) {
        const std::uint32_t pick = (row * 7919u) % 4;
        keys.emplace_back(row, pick == 0 ? Value(2) : pick == 1 ? Value(10) : pick == 2 ? Value("10x") : Value(std::nan("")));
    }
    Vm vm = vm_with_column(keys);
    sort_range(vm, "sheet1", CellRect{1, 1, 300, 2}, 1, false, false);
    std::vector<std::int64_t> rows = origins(vm, 1, 300);
    std::sort(rows.begin(), rows.end());
    for (std::int64_t i = 0; i < 300; ++i) ASSERT_EQ(rows[static_cast<std::size_t>(i)], i + 1);
    EXPECT_EQ(vm.active_cells().size(), 600u);
}

TEST(RangeSort, WholeGridCostsOnlyItsCells) {
    Vm vm = vm_with_column({{1048576, Value("a")}, {5, Value("b")}, {7, Value()}});
    sort_range(vm, "sheet1", CellRect{1, 1, 1048576, 16384}, 1, false, false);
    EXPECT_EQ(vm.get_cell(1, 2), Value(std::int64_t{1048576}));
    EXPECT_EQ(vm.get_cell(2, 2), Value(std::int64_t{5}));
    // An Empty key: the sixth row without a key, after the two keyed rows.
    EXPECT_EQ(vm.get_cell(8, 2), Value(std::int64_t{7}));
    EXPECT_EQ(vm.active_cells().size(), 6u);
}

}  // namespace
}  // namespace vantrel
