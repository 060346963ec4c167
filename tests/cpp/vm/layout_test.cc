/*
 * Tests three layout helpers that take a Vm and a sheet key: merge editing on Vm::merges, hidden
 * row and column spans in Vm::hidden_spans, and row height and column width lookups. Span lists
 * are kept in loaded order, with duplicates and reversed spans, and edits work on them in place
 * instead of normalising them. Failed operations must leave the maps as they were, without
 * creating entries.
 */
#include <gtest/gtest.h>

#include "failure_of.h"

#include <limits>

#include "types/failure.h"
#include "vm/merges.h"
#include "vm/row_col_props.h"
#include "vm/state.h"

namespace vantrel {
namespace {

using Spans = std::vector<IndexSpan>;
using Numbers = std::vector<std::uint32_t>;

// The loaded list holds {1,1,1,2} twice.
TEST(Merges, LoadedDuplicatesGoTogetherAndFailuresChangeNothing) {
    Vm vm;
    vm.merges["sheet1"] = {CellRect{1, 1, 1, 2}, CellRect{2, 2, 3, 3}, CellRect{1, 1, 1, 2}};
    // {1,2,1,3} is row 1, columns 2 to 3, which is B1:C1. It shares B1 with A1:B1.
    EXPECT_EQ(failure_of([&] { merge_cells(vm, "sheet1", CellRect{1, 2, 1, 3}); }),
              "merge B1:C1 would overlap an existing merge A1:B1");
    EXPECT_EQ(failure_of([&] { merge_cells(vm, "sheet1", CellRect{2, 2, 2, 2}); }), "a merge must span at least 2 cells");
    EXPECT_EQ(vm.merges.at("sheet1").size(), 3u);
    // Unmerging removes every equal copy, leaving one rectangle.
    unmerge_cells(vm, "sheet1", CellRect{1, 1, 1, 2});
    EXPECT_EQ(vm.merges.at("sheet1"), std::vector<CellRect>{(CellRect{2, 2, 3, 3})});
    EXPECT_EQ(failure_of([&] { unmerge_cells(vm, "other", CellRect{2, 2, 3, 3}); }),
              "no merge found at B2:C3 on sheet 'other'");
    // The failed unmerge did not create an empty entry for the sheet.
    EXPECT_FALSE(vm.merges.contains("other"));
}

// Rectangles that only touch along an edge, like column 4 against a's columns 2 to 3, do not
// overlap. Sharing one corner cell, (3,3), does.
TEST(Merges, OverlapIsSharingACell) {
    const CellRect a{2, 2, 3, 3};
    EXPECT_TRUE(rects_overlap(a, CellRect{3, 3, 4, 4}));
    EXPECT_TRUE(rects_overlap(a, CellRect{1, 1, 9, 9}));
    EXPECT_FALSE(rects_overlap(a, CellRect{1, 4, 9, 4}));
    EXPECT_FALSE(rects_overlap(a, CellRect{4, 1, 4, 9}));
    EXPECT_FALSE(rects_overlap(a, CellRect{1, 1, 1, 9}));
    EXPECT_FALSE(rects_overlap(a, CellRect{1, 1, 9, 1}));
}

TEST(HiddenSpans, CoveredIndicesSortOverlapsAndSkipReversedSpans) {
    // {5,4} is reversed and adds nothing. {3,3} duplicates 3 and {8,12} overlaps {7,9}. The result
    // is sorted with each index once: 2, 3, 7 to 12.
    EXPECT_EQ(covered_indices(Spans{{7, 9}, {2, 3}, {8, 12}, {5, 4}, {3, 3}}), (Numbers{2, 3, 7, 8, 9, 10, 11, 12}));
    constexpr std::uint32_t top = std::numeric_limits<std::uint32_t>::max();
    // Spans ending at the largest index must stop there without wrapping back to 0.
    EXPECT_EQ(covered_indices(Spans{{top - 1, top}, {top, top}}), (Numbers{top - 1, top}));
    EXPECT_TRUE(covered_indices(Spans{}).empty());
}

// Unhiding 6 splits {3,8} into {3,5} and {7,8} at its position and trims {6,7} to {7,7}. The
// reversed {9,4} is left alone.
TEST(HiddenSpans, UnhideSplitsLoadedSpansInPlace) {
    Vm vm;
    vm.hidden_spans["sheet1"].rows = {{3, 8}, {1, 1}, {6, 7}, {9, 4}};
    set_row_hidden(vm, "sheet1", 6, false);
    EXPECT_EQ(vm.hidden_spans.at("sheet1").rows, (Spans{{3, 5}, {7, 8}, {1, 1}, {7, 7}, {9, 4}}));
    // Unhiding 3 trims {3,5} to {4,5}, unhiding 1 removes {1,1}, and unhiding 8 trims {7,8} to
    // {7,7}.
    set_row_hidden(vm, "sheet1", 3, false);
    set_row_hidden(vm, "sheet1", 1, false);
    set_row_hidden(vm, "sheet1", 8, false);
    EXPECT_EQ(vm.hidden_spans.at("sheet1").rows, (Spans{{4, 5}, {7, 7}, {7, 7}, {9, 4}}));
    set_row_hidden(vm, "sheet1", 7, false);  // every covering span gives it up
    // The reversed {9,4} hides nothing, so only 4 and 5 remain.
    EXPECT_EQ(hidden_rows(vm, "sheet1"), (Numbers{4, 5}));
    set_row_hidden(vm, "sheet1", 5, true);  // covered already
    // Hiding 1 appends a new {1,1} at the end of the list.
    set_row_hidden(vm, "sheet1", 1, true);
    EXPECT_EQ(vm.hidden_spans.at("sheet1").rows, (Spans{{4, 5}, {9, 4}, {1, 1}}));
    EXPECT_TRUE(vm.hidden_spans.at("sheet1").columns.empty());
}

// Unhiding on a sheet without an entry creates none. Hiding appends single spans in call order
// ({3,3} then {2,2}), while hidden_columns returns them sorted.
TEST(HiddenSpans, ColumnsAreTheirOwnList) {
    Vm vm;
    set_column_hidden(vm, "sheet1", 3, false);
    EXPECT_FALSE(vm.hidden_spans.contains("sheet1"));
    set_column_hidden(vm, "sheet1", 3, true);
    set_column_hidden(vm, "sheet1", 2, true);
    EXPECT_EQ(hidden_columns(vm, "sheet1"), (Numbers{2, 3}));
    EXPECT_TRUE(hidden_rows(vm, "sheet1").empty());
    EXPECT_EQ(vm.hidden_spans.at("sheet1").columns, (Spans{{3, 3}, {2, 2}}));
}

// Column 3 lies in both {1,5} and {3,3}, and the first listed span wins, giving 12.0. Column 6
// lies in no span.
TEST(Sizes, HeightsByRowAndWidthsFromTheFirstContainingSpan) {
    Vm vm;
    vm.row_heights["sheet1"][4] = 21.5;
    vm.column_widths["sheet1"] = {{1, 5, 12.0}, {3, 3, 20.0}, {7, 7, 3.5}};
    EXPECT_EQ(row_height(vm, "sheet1", 4), 21.5);
    EXPECT_EQ(row_height(vm, "sheet1", 5), std::nullopt);
    EXPECT_EQ(row_height(vm, "other", 4), std::nullopt);
    EXPECT_EQ(column_width(vm, "sheet1", 3), 12.0);
    EXPECT_EQ(column_width(vm, "sheet1", 7), 3.5);
    EXPECT_EQ(column_width(vm, "sheet1", 6), std::nullopt);
    EXPECT_EQ(column_width(vm, "other", 1), std::nullopt);
}

}  // namespace
}  // namespace vantrel
