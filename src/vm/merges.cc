// Adding and removing merged ranges; the list keeps insertion order and is never sorted.
// A failing call leaves the merge list exactly as it was.
#include "vm/merges.h"

#include <algorithm>
#include <string>
#include <vector>

#include "types/failure.h"

namespace vantrel {

bool rects_overlap(const CellRect& a, const CellRect& b) {
    return !(a.last_col < b.first_col || a.last_row < b.first_row || b.last_row < a.first_row ||
             b.last_col < a.first_col);
}

void merge_cells(Vm& vm, std::string_view key, const CellRect& rect) {
    if (rect.first_row == rect.last_row && rect.first_col == rect.last_col) {
        fail("a merge must span at least 2 cells");
    }
    const auto found = vm.merges.find(key);
    if (found != vm.merges.end()) {
        for (const CellRect& existing : found->second) {
            if (rects_overlap(rect, existing)) {
                fail("merge {} would overlap an existing merge {}", format_range_a1(rect), format_range_a1(existing));
            }
        }
        found->second.push_back(rect);
        return;
    }
    vm.merges.emplace(std::string(key), std::vector<CellRect>{rect});
}

void unmerge_cells(Vm& vm, std::string_view key, const CellRect& rect) {
    const auto found = vm.merges.find(key);
    const std::size_t removed = found == vm.merges.end() ? 0 : std::erase(found->second, rect);
    if (removed == 0) fail("no merge found at {} on sheet '{}'", format_range_a1(rect), key);
}

}  // namespace vantrel
