// Range.End navigation, as Ctrl and an arrow key move in Excel: the occupancy index of the active sheet,
// rebuilt only when stale, and the navigation over it. Each navigation is one hash lookup and one binary
// search; nothing writes cells.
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

// The first run starting after n.
Runs::const_iterator first_run_after(const Runs& runs, std::uint32_t n) {
    return std::upper_bound(runs.begin(), runs.end(), n,
                            [](std::uint32_t x, const OccupiedRun& run) { return x < run.lo; });
}

// Ctrl+Up or Ctrl+Left from n: the first of the filled run when n and the number before it are
// filled, else the nearest filled number before n, else 1.
std::uint32_t end_back(const Runs* runs, std::uint32_t n) {
    if (n <= 1 || runs == nullptr) return 1;
    const auto after = first_run_after(*runs, n);
    if (after == runs->begin()) return 1;
    const OccupiedRun& run = *std::prev(after);
    if (run.hi >= n && run.lo < n) return run.lo;
    if (run.hi < n) return run.hi;
    // n opens its run: the nearest filled number before it ends the run before.
    return std::prev(after) == runs->begin() ? 1 : std::prev(after, 2)->hi;
}

// Ctrl+Down or Ctrl+Right from n towards the grid's last number: the last of the filled run when n
// and the number after it are filled, else the nearest filled number after n, else the last one.
std::uint32_t end_forward(const Runs* runs, std::uint32_t n, std::uint32_t last) {
    if (n >= last || runs == nullptr) return last;
    const auto after = first_run_after(*runs, n);
    if (after != runs->begin() && std::prev(after)->hi > n) return std::min(std::prev(after)->hi, last);
    return after == runs->end() ? last : std::min(after->lo, last);
}

// One number of one line becomes occupied or free: runs are joined, trimmed or split around it.
void update_runs(Runs& runs, std::uint32_t n, bool occupied) {
    auto next = runs.begin() + (first_run_after(runs, n) - runs.cbegin());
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

}  // namespace

void rebuild_occupancy_index(Vm& vm) {
    HashMap<std::uint32_t, std::vector<std::uint32_t>> rows;
    HashMap<std::uint32_t, std::vector<std::uint32_t>> cols;
    for (const auto& [pos, cell] : vm.active_cells()) {
        if (cell.value.is(ValueTag::Empty) && !cell.has_formula()) continue;  // a formula fills its cell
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
    check_vba_cell_write(vm, vm.active_sheet, CellRect{row, col, row, col}, value);
    release_array_cells(vm, vm.active_sheet, CellRect{row, col, row, col}, value.is_empty());
    if (value.is(ValueTag::Date)) [[unlikely]] {
        value = vba_cell_date_time(vm, vm.active_sheet, CellRect{row, col, row, col}, std::move(value));
    }
    if (vm.end_index_stale) {
        vm.active_cells_mut(CellRect{row, col, row, col}).insert_or_assign(CellPos{row, col}, Cell(std::move(value)));
        return;
    }
    // Stale until every step below has succeeded, so that a failure halfway leaves no wrong index.
    vm.end_index_stale = true;
    const bool occupied = !value.is(ValueTag::Empty);
    vm.note_cells_written(vm.active_sheet, CellRect{row, col, row, col});
    vm.sheets.find(vm.active_sheet)->second.insert_or_assign(CellPos{row, col}, Cell(std::move(value)));
    update_runs(vm.end_index.rows_by_column[col], row, occupied);
    update_runs(vm.end_index.columns_by_row[row], col, occupied);
    vm.end_index_stale = false;
}

CellPos range_end_cell(Vm& vm, std::uint32_t row, std::uint32_t col, std::uint8_t direction) {
    calculate_sheet_before_read(vm, vm.active_sheet, true);  // an array's next answer may fill other cells
    if (vm.end_index_stale) rebuild_occupancy_index(vm);
    const OccupancyIndex& index = vm.end_index;
    switch (direction) {
        case 0: return CellPos{end_back(runs_of(index.rows_by_column, col), row), col};
        case 1: return CellPos{end_forward(runs_of(index.rows_by_column, col), row, kMaxRows), col};
        case 2: return CellPos{row, end_back(runs_of(index.columns_by_row, row), col)};
        default: return CellPos{row, end_forward(runs_of(index.columns_by_row, row), col, kMaxCols)};
    }
}

}  // namespace vantrel
