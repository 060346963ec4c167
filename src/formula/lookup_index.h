// Lookups that many formulas of a recalculation pass make into the same line (part of one column or one
// row) of a sheet: the line is indexed once for the pass instead of scanned per call. The answers are the
// scan's: the first (or last) equal cell, or for sorted data the last cell not above the lookup value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "records/cell.h"
#include "records/cell_rect.h"
#include "types/hash_map.h"
#include "types/value.h"

namespace vantrel {

// A line of cells: column `fixed` rows first..last when vertical, else row `fixed` columns first..last.
struct CellLine {
    bool vertical = true;
    std::uint32_t fixed = 0;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};

// What one line holds, found once. Positions are those of the line (rows or columns).
class LineIndex {
public:
    // Nothing where the line cannot be indexed: a cell of it holds a formula (whose value the pass may
    // still change), or it is longer than the budget.
    static std::unique_ptr<LineIndex> build(const CellMap& cells, const CellLine& line);

    // The first (or last) position whose cell equals lookup as formula "=" has it; nothing inside when no
    // cell does. Nothing at all where the index cannot tell and the caller must scan: a blank, a date or a
    // huge integer to look up, or a line holding dates or huge integers when a number is looked up.
    std::optional<std::optional<std::uint32_t>> find_equal(const Value& lookup, bool last) const;

    // The last position whose cell is not above lookup, of the lookup value's kind, where every cell of the
    // line holds a value of that one kind in ascending order; nothing at all (the caller scans) otherwise.
    std::optional<std::optional<std::uint32_t>> find_not_above(const Value& lookup) const;

private:
    struct Span {
        std::uint32_t first;
        std::uint32_t last;
    };
    void note(HashMap<std::uint64_t, Span>& map, std::uint64_t key, std::uint32_t k);
    void note(HashMap<std::string, Span>& map, std::string key, std::uint32_t k);

    HashMap<std::uint64_t, Span> numbers_;  // by the bits of the number as a double, -0 as 0
    HashMap<std::string, Span> texts_;      // case-folded (fold_case)
    std::optional<Span> booleans_[2];
    bool numbers_exact_ = true;  // no date and no integer beyond 2^53 in the line
    // Set where every position holds a number (or every one a text) in ascending order.
    std::optional<int> sorted_kind_;
    std::vector<double> sorted_numbers_;
    std::vector<const Value*> sorted_texts_;
    std::uint32_t first_ = 0;
};

// Offers line indexes to the lookups of this thread while it lives, over one map whose cells stay where
// they are (values may change in place: a line holding a formula, or crossing one of the rectangles
// `changing`, which must outlive the scope, is never indexed). A line is indexed when
// it is asked for again soon after its first time, so a lookup made once costs no more than its scan.
// Scopes nest, the innermost wins.
class LookupIndexScope {
public:
    explicit LookupIndexScope(const CellMap& cells, std::span<const CellRect> changing = {});
    ~LookupIndexScope();
    LookupIndexScope(const LookupIndexScope&) = delete;
    LookupIndexScope& operator=(const LookupIndexScope&) = delete;

    const LineIndex* index(const CellMap& cells, const CellLine& line);

private:
    using Key = std::tuple<bool, std::uint32_t, std::uint32_t, std::uint32_t>;
    // Lines asked for once, in a small table by a hash of their key: one asked again while it is still
    // there is indexed, and a window sliding down a column (a new line each call) costs no insertion.
    static constexpr std::size_t kAskedOnce = 256;
    std::array<Key, kAskedOnce> asked_once_;
    static constexpr std::uint64_t kCellBudget = std::uint64_t{16} << 20;  // cells of every index together

    const CellMap& cells_;
    std::span<const CellRect> changing_;
    LookupIndexScope* outer_;
    HashMap<Key, std::unique_ptr<LineIndex>> lines_;  // null where the line cannot be indexed
    std::uint64_t cells_indexed_ = 0;
};

// The index of the line in the innermost scope of this thread, when that scope is over this very map and
// has one for it; null otherwise.
const LineIndex* scoped_line_index(const CellMap& cells, const CellLine& line);

}  // namespace vantrel
