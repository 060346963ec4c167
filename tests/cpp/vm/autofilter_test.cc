/*
 * Checks the row hiding behind autofilters and two filter helpers. set_rows_hidden hides and shows
 * a band of rows in one call. It is held against row-by-row set_row_hidden calls, on random span
 * lists and at the last uint32 row. decode_filter_date must split any number, huge or NaN
 * included, into 1900-based date parts. compute_top10_thresholds must rank NaN cells past every
 * number.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "vm/autofilters.h"
#include "vm/filter_criteria.h"
#include "vm/row_col_props.h"

namespace vantrel {
namespace {

// Hiding a band in one pass leaves exactly the span list that hiding and showing row by row leaves:
// the same pieces, in the same places, one-row spans appended in row order.
TEST(AutoFilterRows, BulkHidingMatchesRowByRowCalls) {
    std::mt19937 random(15);
    // Both machines start each round from the same spans; one round in five gives the sheet no
    // entry, so both must also agree on whether an entry appears.
    for (int round = 0; round < 400; ++round) {
        Vm bulk;
        Vm single;
        const bool with_entry = round % 5 != 0;
        if (with_entry) {
            HiddenSpans spans;
            const int count = static_cast<int>(random() % 6);
            for (int i = 0; i < count; ++i) {
                const std::uint32_t lo = 1 + random() % 30;
                const std::uint32_t hi = lo + random() % 12 - 2;  // some cover nothing
                spans.rows.push_back({lo, hi});
            }
            bulk.hidden_spans["sheet1"] = spans;
            single.hidden_spans["sheet1"] = spans;
        }
        // Bands start at rows 1 to 25 and carry up to 14 flags, so they land across, inside and
        // beside the existing spans.
        const std::uint32_t first = 1 + random() % 25;
        std::vector<bool> hide(random() % 15);
        for (std::size_t i = 0; i < hide.size(); ++i) hide[i] = random() % 2 == 0;
        set_rows_hidden(bulk, "sheet1", first, hide);
        for (std::size_t i = 0; i < hide.size(); ++i) {
            set_row_hidden(single, "sheet1", first + static_cast<std::uint32_t>(i), hide[i]);
        }
        ASSERT_EQ(bulk.hidden_spans.contains("sheet1"), single.hidden_spans.contains("sheet1")) << round;
        if (!single.hidden_spans.contains("sheet1")) continue;
        const auto& got = bulk.hidden_spans["sheet1"].rows;
        const auto& want = single.hidden_spans["sheet1"].rows;
        ASSERT_EQ(got.size(), want.size()) << round;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].lo, want[i].lo) << round << " " << i;
            EXPECT_EQ(got[i].hi, want[i].hi) << round << " " << i;
        }
    }
}

TEST(AutoFilterRows, SpansReachingTheLastRowDoNotWrap) {
    Vm vm;
    constexpr std::uint32_t kLast = std::numeric_limits<std::uint32_t>::max();
    vm.hidden_spans["sheet1"].rows = {{kLast - 5, kLast}};
    // With L the last row, L-3 and L-1 are shown while L-2 and L are hidden: the span L-5..L
    // splits into L-5..L-4, L-2 and L, and no bound may step past L.
    set_rows_hidden(vm, "sheet1", kLast - 3, {false, true, false, true});
    const auto& rows = vm.hidden_spans["sheet1"].rows;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].lo, kLast - 5);
    EXPECT_EQ(rows[0].hi, kLast - 4);
    EXPECT_EQ(rows[1].lo, kLast - 2);
    EXPECT_EQ(rows[1].hi, kLast - 2);
    EXPECT_EQ(rows[2].lo, kLast);
    EXPECT_EQ(rows[2].hi, kLast);
}

TEST(FilterDates, DecodingFollowsThe1900SerialsForAnyNumber) {
    const FilterDateTime leap_day = decode_filter_date(60);
    const FilterDateTime march_first = decode_filter_date(61);
    EXPECT_EQ(leap_day.month, 2);
    EXPECT_EQ(leap_day.day, 29);
    EXPECT_EQ(march_first.month, 3);
    EXPECT_EQ(march_first.day, 1);
    // 45306.5 is noon on 2024-01-15, so the half day becomes hour 12.
    const FilterDateTime jan = decode_filter_date(45306.5);  // 2024-01-15 12:00
    EXPECT_EQ(jan.year, 2024);
    EXPECT_EQ(jan.month, 1);
    EXPECT_EQ(jan.day, 15);
    EXPECT_EQ(jan.hour, 12);
    const FilterDateTime zero = decode_filter_date(0);
    EXPECT_EQ(zero.year, 1900);
    EXPECT_EQ(zero.month, 1);
    EXPECT_EQ(zero.day, 0);
    // The fraction 0.9999999 rounds up to a full 24 hours, which is reported as hour 24.
    EXPECT_EQ(decode_filter_date(1.9999999).hour, 24);  // rounds to a whole day
    // Huge and non-finite numbers decode without looping or overflowing.
    EXPECT_GT(decode_filter_date(1e300).year, 1900);
    EXPECT_EQ(decode_filter_date(std::nan("")).year, 1900);
    EXPECT_EQ(decode_filter_date(-1e300).month, 1);
}

TEST(FilterTop10, NaNRanksPastEveryNumberOnTheDroppedSide) {
    CellMap cells;
    const double nan = std::nan("");
    const double column[] = {nan, 5, 3, nan, 1};
    // The column holds NaN, 5, 3, NaN and 1, under keys {2,1} to {6,1}.
    for (std::uint32_t i = 0; i < 5; ++i) cells[{i + 2, 1}] = Cell(Value(column[i]));
    const CellRect range{1, 1, 6, 1};
    const auto threshold = [&](double val, bool top) {
        const FilterColumn column_filter{std::nullopt, FilterCriteria{FilterCriteria::Top10{val, top, false}}, 0,
                                         false, true, false};
        return compute_top10_thresholds(&cells, range, std::span(&column_filter, 1)).at(0);
    };
    // Only three cells are numbers, so top 1 keeps 5 and bottom 1 keeps 1. Asking for 4 or 5
    // places keeps all three, with the threshold at the far end (1 or 5), and a NaN is never
    // chosen.
    EXPECT_EQ(threshold(1, true), 5);
    EXPECT_EQ(threshold(1, false), 1);
    EXPECT_EQ(threshold(4, true), 1);   // more places than numbers: every number stays
    EXPECT_EQ(threshold(5, false), 5);
}

}  // namespace
}  // namespace vantrel
