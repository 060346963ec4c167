// Address arguments: parsing an A1 range argument and checking a grid's shape against it.
// Every message shows the argument exactly as the caller passed it.
#include "python/address.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "types/a1.h"
#include "types/failure.h"
#include "types/unicode.h"

namespace vantrel {

namespace {

// Checks run in a fixed order: comma, then A1 syntax, then zero coordinates, then corner order.
// Every '$' is stripped wherever it stands, but each message quotes the original text. For
// example, "$B$2:$A$1" becomes "B2:A1" and fails as reversed.
CellRect parse_area(std::string_view text) {
    if (text.find(',') != std::string_view::npos) fail("multi-area address not supported: {}", text);
    std::string plain(text);
    std::erase(plain, '$');
    const std::optional<A1Range> range = parse_a1_range(plain);
    if (!range) fail("invalid range address: {}", text);
    // A coordinate of 0 can get past the parser, so it is refused here before the order test.
    if (range->row1 == 0 || range->col1 == 0 || range->row2 == 0 || range->col2 == 0) {
        fail("invalid range address (row/column must be >= 1): {}", text);
    }
    // Once this passes, first row is at most last row and first column is at most last column.
    // check_range_in_grid relies on that when it tests only the last corner.
    if (range->row2 < range->row1 || range->col2 < range->col1) fail("reversed range address: {}", text);
    return CellRect{range->row1, range->col1, range->row2, range->col2};
}

}  // namespace

CellRect parse_range_address(std::string_view text) {
    const CellRect rect = parse_area(text);
    // A range past the grid could be neither saved nor opened by any application.
    check_range_in_grid(rect);
    return rect;
}

std::vector<CellRect> parse_sqref_areas(std::string_view text) {
    std::vector<CellRect> areas;
    // Each piece goes through parse_area, so the sheet-grid test is skipped here.
    for (const std::string_view piece : split_at_white_space(text)) areas.push_back(parse_area(piece));
    return areas;
}

void check_range_in_grid(const CellRect& rect) {
    // Tests only the last row and column, since parse_area has already ordered the corners.
    if (rect.last_row > kMaxRows || rect.last_col > kMaxCols) {
        fail("range exceeds sheet bounds (max row {}, max col {}), got row {}, col {}", kMaxRows, kMaxCols,
             rect.last_row, rect.last_col);
    }
}

void check_grid_row(std::uint64_t row, std::string_view name) {
    if (row == 0 || row > kMaxRows) fail("{} must be between 1 and 1_048_576, got {}", name, row);
}

void check_grid_col(std::uint64_t col, std::string_view name) {
    if (col == 0 || col > kMaxCols) fail("{} must be between 1 and 16_384, got {}", name, col);
}

// The width comes from the first row, so an empty list has width 0 and passes only when 0 rows are
// expected. For example, lengths [3,3,2] fail as ragged, and [3,3] against a 2x3 range passes.
void check_range_shape(std::uint32_t expected_rows, std::uint32_t expected_cols,
                       std::span<const std::size_t> row_lengths) {
    const std::size_t width = row_lengths.empty() ? 0 : row_lengths.front();
    if (std::any_of(row_lengths.begin(), row_lengths.end(), [&](std::size_t n) { return n != width; })) {
        fail("ragged input: row lengths must all be equal, got [{}]", fmt::join(row_lengths, ", "));
    }
    if (row_lengths.size() != expected_rows || width != expected_cols) {
        fail("shape mismatch: range expects {}x{}, got {}x{}", expected_rows, expected_cols, row_lengths.size(),
             width);
    }
}

}  // namespace vantrel
