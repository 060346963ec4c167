// Range sort: orders the rows of a rectangle by one key column and moves their cells. Works on the
// stored cells only, so a sparse or whole-grid range costs what its cells cost, not what its area does.
#include "vm/sort.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include "types/unicode.h"
#include "vm/cell_window.h"
#include "vm/merge_sort.h"
#include "vm/vba_text.h"

namespace vantrel {
namespace {

// One row's key, prepared once so that no comparison case-folds text.
struct SortKey {
    const Value* value = nullptr;  // null for an Empty key (a missing cell included)
    std::string folded;            // the lower-cased text, wherever the key may be compared as text
};

bool is_number(const Value& value) { return value.is(ValueTag::Integer) || value.is(ValueTag::Float); }

double as_float(const Value& value) {
    return value.is(ValueTag::Integer) ? static_cast<double>(value.integer()) : value.number();
}

std::string folded_text(const Value& value) {
    if (value.is(ValueTag::Str)) return to_lower(value.text());
    return to_lower(vba_value_to_string(value));
}

std::weak_ordering compare_keys(const SortKey& a, const SortKey& b) {
    if (a.value == nullptr || b.value == nullptr) {
        if (a.value == b.value) return std::weak_ordering::equivalent;
        return a.value == nullptr ? std::weak_ordering::less : std::weak_ordering::greater;
    }
    if (is_number(*a.value) && is_number(*b.value)) {
        if (a.value->is(ValueTag::Integer) && b.value->is(ValueTag::Integer)) return a.value->integer() <=> b.value->integer();
        const double x = as_float(*a.value);
        const double y = as_float(*b.value);
        if (x < y) return std::weak_ordering::less;
        if (y < x) return std::weak_ordering::greater;
        return std::weak_ordering::equivalent;  // equal, or a NaN on either side
    }
    return std::string_view(a.folded) <=> std::string_view(b.folded);  // bytes, as unsigned char
}

SortKey full_key(const Value& value) {
    if (value.is_empty()) return {};
    return {&value, folded_text(value)};
}

// The stored cells of the band in row-major order.
std::vector<CellPos> band_positions(const CellMap& cells, const CellRect& band) {
    std::vector<CellPos> positions;
    for_each_cell_in(cells, band, [&](const CellPos& pos, const Cell&) { positions.push_back(pos); });
    std::sort(positions.begin(), positions.end());
    return positions;
}

struct Move {
    CellPos from;
    CellPos to;
};

// Moves every cell to its target. Targets are distinct and lie where the moving cells or no cells are.
// Everything that allocates runs before the first change, so a failure leaves the sheet as it was.
void apply_moves(CellMap& cells, const std::vector<Move>& moves) {
    absl::flat_hash_set<CellPos> targets;
    targets.reserve(moves.size());
    std::size_t fresh = 0;
    for (const Move& move : moves) {
        targets.insert(move.to);
        if (!cells.contains(move.to)) ++fresh;
    }
    // With room for every fresh position, the inserts below never rehash.
    cells.reserve(cells.size() + fresh);
    std::vector<Cell> carried;
    carried.reserve(moves.size());

    for (const Move& move : moves) carried.push_back(std::move(cells.find(move.from)->second));
    for (const Move& move : moves) {
        if (!targets.contains(move.from)) cells.erase(move.from);
    }
    for (std::size_t i = 0; i < moves.size(); ++i) cells.try_emplace(moves[i].to).first->second = std::move(carried[i]);
}

}  // namespace

std::weak_ordering compare_cells_for_sort(const Value& a, const Value& b) {
    return compare_keys(full_key(a), full_key(b));
}

void sort_range(Vm& vm, std::string_view name, const CellRect& rect, std::uint32_t key_col, bool descending,
                bool header) {
    const std::uint64_t first_row = std::uint64_t{rect.first_row} + (header ? 1 : 0);
    if (first_row > rect.last_row || rect.last_col < rect.first_col) return;
    const std::uint32_t key_column = std::max(key_col, rect.first_col);
    // A key column right of the range gives every row an Empty key: the order, and every cell, stays.
    if (key_column > rect.last_col) return;
    CellMap* cells = vm.sheet_cells_mut(name);
    if (cells == nullptr) return;
    const CellRect band{static_cast<std::uint32_t>(first_row), rect.first_col, rect.last_row, rect.last_col};
    const std::vector<CellPos> positions = band_positions(*cells, band);

    // The band's rows that hold a cell, ascending, with their keys. Rows without one are only counted:
    // they are rows with an Empty key and no cell to move.
    std::vector<std::uint32_t> rows;
    for (const CellPos& pos : positions) {
        if (rows.empty() || rows.back() != pos.row) rows.push_back(pos.row);
    }
    std::vector<SortKey> keys(rows.size());
    bool any_text_key = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto found = cells->find(CellPos{rows[i], key_column});
        if (found == cells->end() || found->second.value.is_empty()) continue;
        keys[i].value = &found->second.value;
        any_text_key = any_text_key || !is_number(found->second.value);
    }
    // A number needs its text only when some key is compared with it as text.
    for (SortKey& key : keys) {
        if (key.value != nullptr && (any_text_key || !is_number(*key.value))) key.folded = folded_text(*key.value);
    }

    // Empty keys are equal among themselves and below every other key, whatever the other keys do, so
    // they form one block in their old order: first ascending, last descending. Only the other rows are
    // sorted.
    std::vector<std::size_t> keyed;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (keys[i].value != nullptr) keyed.push_back(i);
    }
    stable_merge_sort(keyed, [&](std::size_t a, std::size_t b) {
        const std::weak_ordering order = compare_keys(keys[a], keys[b]);
        return descending ? order > 0 : order < 0;
    });
    const std::uint64_t band_rows = std::uint64_t{band.last_row} - band.first_row + 1;
    const std::uint64_t keyed_start = descending ? first_row : first_row + (band_rows - keyed.size());
    const std::uint64_t empty_start = descending ? first_row + keyed.size() : first_row;
    std::vector<std::uint32_t> target(rows.size());
    for (std::size_t p = 0; p < keyed.size(); ++p) target[keyed[p]] = static_cast<std::uint32_t>(keyed_start + p);
    std::uint64_t keyed_above = 0;  // rows with a key above the current row, in the old order
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (keys[i].value != nullptr) {
            ++keyed_above;
            continue;
        }
        target[i] = static_cast<std::uint32_t>(empty_start + (rows[i] - first_row - keyed_above));
    }

    std::vector<Move> moves;
    std::size_t r = 0;
    for (const CellPos& pos : positions) {
        while (rows[r] != pos.row) ++r;
        if (target[r] != pos.row) moves.push_back({pos, CellPos{target[r], pos.col}});
    }
    apply_moves(*cells, moves);
}

}  // namespace vantrel
