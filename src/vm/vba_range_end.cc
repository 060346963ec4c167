// Range.End navigation: the occupancy index of the active sheet, rebuilt only when stale, and the four
// navigators over it. Each navigation is one hash lookup and one binary search; nothing writes cells.
#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "vm/array_edits.h"
#include "vm/vba_interp.h"

namespace vantrel {
namespace {

using Runs = std::vector<OccupiedRun>;

// Sorted numbers to maximal runs of consecutive ones.
Runs to_runs(std::vector<std::uint32_t>& numbers) {
    std::sort(numbers.begin(), numbers.end());
    Runs runs;
    for (const std::uint32_t n : numbers) {
        if (!runs.empty() && (runs.back().hi == n || std::uint64_t{runs.back().hi} + 1 == n)) {
            runs.back().hi = n;
        } else {
            runs.push_back(OccupiedRun{n, n});
        }
    }
    return runs;
}

const Runs* runs_of(const HashMap<std::uint32_t, Runs>& map, std::uint32_t line) {
    const auto found = map.find(line);
    return found == map.end() ? nullptr : &found->second;
}

// The last run starting at or before n; null when none does.
const OccupiedRun* run_at_or_before(const Runs* runs, std::uint32_t n) {
    if (runs == nullptr) return nullptr;
    const auto after = std::upper_bound(runs->begin(), runs->end(), n,
                                        [](std::uint32_t x, const OccupiedRun& run) { return x < run.lo; });
    return after == runs->begin() ? nullptr : &*std::prev(after);
}

// Largest occupied number at or below the start; 1 when there is none.
std::uint32_t end_back(const Runs* runs, std::uint32_t start) {
    const OccupiedRun* run = run_at_or_before(runs, start);
    if (run == nullptr) return 1;
    return std::min(run->hi, start);
}

// The first number past the unbroken run that holds the start; the start itself when it is free.
// A run reaching the last number gives that number wrapped to 0, as the stepping walk would.
std::uint32_t end_forward(const Runs* runs, std::uint32_t start) {
    const OccupiedRun* run = run_at_or_before(runs, start);
    if (run == nullptr || run->hi < start) return start;
    return static_cast<std::uint32_t>(std::uint64_t{run->hi} + 1);
}

// One number of one line becomes occupied or free: runs are joined, trimmed or split around it.
void update_runs(Runs& runs, std::uint32_t n, bool occupied) {
    auto next = std::upper_bound(runs.begin(), runs.end(), n,
                                 [](std::uint32_t x, const OccupiedRun& run) { return x < run.lo; });
    const bool has_prev = next != runs.begin();
    const bool inside = has_prev && std::prev(next)->hi >= n;
    if (occupied) {
        if (inside) return;
        const bool joins_prev = has_prev && std::uint64_t{std::prev(next)->hi} + 1 == n;
        const bool joins_next = next != runs.end() && std::uint64_t{n} + 1 == next->lo;
        if (joins_prev && joins_next) {
            std::prev(next)->hi = next->hi;
            runs.erase(next);
        } else if (joins_prev) {
            std::prev(next)->hi = n;
        } else if (joins_next) {
            next->lo = n;
        } else {
            runs.insert(next, OccupiedRun{n, n});
        }
        return;
    }
    if (!inside) return;
    OccupiedRun& run = *std::prev(next);
    if (run.lo == n && run.hi == n) {
        runs.erase(std::prev(next));
    } else if (run.lo == n) {
        ++run.lo;
    } else if (run.hi == n) {
        --run.hi;
    } else {
        const OccupiedRun tail{n + 1, run.hi};
        run.hi = n - 1;
        runs.insert(next, tail);
    }
}

void ensure_index(Vm& vm) {
    if (vm.end_index_stale) rebuild_occupancy_index(vm);
}

}  // namespace

void rebuild_occupancy_index(Vm& vm) {
    HashMap<std::uint32_t, std::vector<std::uint32_t>> rows;
    HashMap<std::uint32_t, std::vector<std::uint32_t>> cols;
    for (const auto& [pos, cell] : vm.active_cells()) {
        if (cell.value.is(ValueTag::Empty)) continue;
        rows[pos.col].push_back(pos.row);
        cols[pos.row].push_back(pos.col);
    }
    OccupancyIndex index;
    index.rows_by_column.reserve(rows.size());
    index.columns_by_row.reserve(cols.size());
    for (auto& [col, numbers] : rows) index.rows_by_column.emplace(col, to_runs(numbers));
    for (auto& [row, numbers] : cols) index.columns_by_row.emplace(row, to_runs(numbers));
    vm.end_index = std::move(index);
    vm.end_index_stale = false;
}

void store_active_cell(Vm& vm, std::uint32_t row, std::uint32_t col, Value value) {
    release_array_cells(vm, vm.active_sheet, CellRect{row, col, row, col}, value.is_empty());
    if (vm.end_index_stale) {
        vm.active_cells_mut().insert_or_assign(CellPos{row, col}, Cell(std::move(value)));
        return;
    }
    // Stale until every step below has succeeded, so that a failure halfway leaves no wrong index.
    vm.end_index_stale = true;
    const bool occupied = !value.is(ValueTag::Empty);
    vm.note_cells_changed(vm.active_sheet);
    vm.sheets.find(vm.active_sheet)->second.insert_or_assign(CellPos{row, col}, Cell(std::move(value)));
    update_runs(vm.end_index.rows_by_column[col], row, occupied);
    update_runs(vm.end_index.columns_by_row[row], col, occupied);
    vm.end_index_stale = false;
}

CellPos range_end_cell(Vm& vm, std::uint32_t row, std::uint32_t col, std::uint8_t direction) {
    std::uint32_t found = 0;
    switch (direction) {
        case 0: found = range_end_up(vm, col, row); break;
        case 1: found = range_end_down(vm, col, row); break;
        case 2: found = range_end_left(vm, row, col); break;
        default: found = range_end_right(vm, row, col); break;
    }
    if ((direction == 1 || direction == 3) && found != 0) --found;
    return direction < 2 ? CellPos{found, col} : CellPos{row, found};
}

std::uint32_t range_end_up(Vm& vm, std::uint32_t col, std::uint32_t row) {
    ensure_index(vm);
    return end_back(runs_of(vm.end_index.rows_by_column, col), row);
}

std::uint32_t range_end_down(Vm& vm, std::uint32_t col, std::uint32_t row) {
    ensure_index(vm);
    return end_forward(runs_of(vm.end_index.rows_by_column, col), row);
}

std::uint32_t range_end_left(Vm& vm, std::uint32_t row, std::uint32_t col) {
    ensure_index(vm);
    return end_back(runs_of(vm.end_index.columns_by_row, row), col);
}

std::uint32_t range_end_right(Vm& vm, std::uint32_t row, std::uint32_t col) {
    ensure_index(vm);
    return end_forward(runs_of(vm.end_index.columns_by_row, row), col);
}

}  // namespace vantrel
