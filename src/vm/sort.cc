// Range sort: orders the rows of a rectangle by one key column and moves their cells. Works on the
// stored cells only, so a sparse or whole-grid range costs what its cells cost, not what its area does.
#include "vm/sort.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formula/parser.h"
#include "formula/shift.h"
#include "records/free_rows.h"
#include "types/collation.h"
#include "types/failure.h"
#include "types/key_sort.h"
#include "vm/array_edits.h"
#include "vm/cell_window.h"
#include "vm/kept_edits.h"
#include "vm/merge_sort.h"
#include "vm/merges.h"
#include "vm/sheet_records.h"
#include "vm/table_headers.h"
#include "vm/vba_text.h"

namespace vantrel {
namespace {

// One row's key, prepared once so that no comparison collates text.
struct SortKey {
    const Value* value = nullptr;  // null for an Empty key (a missing cell included) and a row that stays
    std::string collated;          // the collation key of a key ranked with the texts
};

bool is_number(const Value& value) {
    return value.is(ValueTag::Integer) || value.is(ValueTag::Float) || value.is(ValueTag::Date);
}

double as_float(const Value& value) {
    if (value.is(ValueTag::Date)) return static_cast<double>(value.date());
    return value.is(ValueTag::Integer) ? static_cast<double>(value.integer()) : value.number();
}

// Excel's ascending order of kinds: numbers, texts, FALSE, TRUE, error values (equal among themselves).
// A descending sort reverses it; empty keys stay last either way.
enum class KeyRank { Number, Text, False, True, Error };

KeyRank key_rank(const Value& value) {
    if (is_number(value)) return KeyRank::Number;
    if (value.is(ValueTag::Boolean)) return value.boolean() ? KeyRank::True : KeyRank::False;
    if (value.is(ValueTag::Error)) return KeyRank::Error;
    return KeyRank::Text;
}

// Gives every key ranked with the texts its collation key, all in one batch so that they compare with
// each other; a value other than a text (Null, an array) ranks by its VBA text.
void collate_keys(std::vector<SortKey>& keys) {
    std::vector<std::size_t> at;
    std::vector<std::string> spelt;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].value == nullptr || key_rank(*keys[i].value) != KeyRank::Text) continue;
        at.push_back(i);
        if (!keys[i].value->is(ValueTag::Str)) spelt.push_back(vba_value_to_string(*keys[i].value));
    }
    std::vector<std::string_view> texts;
    texts.reserve(at.size());
    std::size_t next_spelt = 0;
    for (const std::size_t i : at) {
        const Value& value = *keys[i].value;
        texts.push_back(value.is(ValueTag::Str) ? std::string_view(value.text()) : std::string_view(spelt[next_spelt++]));
    }
    std::vector<std::string> collated = collation_keys(texts);
    for (std::size_t k = 0; k < at.size(); ++k) keys[at[k]].collated = std::move(collated[k]);
}

// Both keys hold a value.
std::weak_ordering compare_keys(const SortKey& a, const SortKey& b) {
    const KeyRank rank = key_rank(*a.value);
    if (const auto order = rank <=> key_rank(*b.value); order != 0) return order;
    if (rank == KeyRank::Text) return a.collated <=> b.collated;
    if (rank != KeyRank::Number) return std::weak_ordering::equivalent;
    if (a.value->is(ValueTag::Integer) && b.value->is(ValueTag::Integer)) return a.value->integer() <=> b.value->integer();
    const double x = as_float(*a.value);
    const double y = as_float(*b.value);
    if (x < y) return std::weak_ordering::less;
    if (y < x) return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;  // equal, or a NaN on either side
}

// The rows of the band that a sort leaves where they are: hidden rows (by hand or by a filter), whose
// cells Excel does not move, and the header and totals rows of the tables it crosses.
FreeRows free_rows(const Vm& vm, std::string_view key, const CellRect& band) {
    std::vector<IndexSpan> pinned;
    if (const auto hidden = vm.hidden_spans.find(key); hidden != vm.hidden_spans.end()) pinned = hidden->second.rows;
    if (const auto tables = vm.tables.find(key); tables != vm.tables.end()) {
        for (const Table& table : tables->second) {
            const CellRect& ref = table.ref;
            if (ref.last_col < band.first_col || ref.first_col > band.last_col) continue;
            if (table.header_row_count > 0) pinned.push_back({ref.first_row, ref.first_row + table.header_row_count - 1});
            if (table.totals_row_count > 0 && table.totals_row_count <= ref.last_row) {
                pinned.push_back({ref.last_row - table.totals_row_count + 1, ref.last_row});
            }
        }
    }
    return FreeRows(band.first_row, band.last_row, std::move(pinned));
}

// The stored cells of a band, grouped by row.
struct BandCells {
    std::vector<CellPos> cells;        // row-major
    std::vector<std::uint32_t> rows;   // the distinct rows, ascending
    std::vector<std::size_t> begin;    // rows[i] holds cells[begin[i] .. begin[i + 1])
};

BandCells band_cells(const CellMap& map, const CellRect& band) {
    BandCells out;
    // Probing a small band finds the cells in order already; a pass over the map does not, and a radix sort
    // of packed positions orders a large band several times faster than comparing them.
    struct Packed {
        std::uint64_t key;  // row, then column
    };
    std::vector<Packed> packed;
    for_each_cell_in(map, band, [&](const CellPos& pos, const Cell&) {
        packed.push_back({packed_position(pos)});
    });
    sort_by_key(packed);
    out.cells.reserve(packed.size());
    for (const Packed& item : packed) {
        out.cells.push_back(unpacked_position(item.key));
    }
    for (std::size_t k = 0; k < out.cells.size(); ++k) {
        if (out.rows.empty() || out.rows.back() != out.cells[k].row) {
            out.rows.push_back(out.cells[k].row);
            out.begin.push_back(k);
        }
    }
    out.begin.push_back(out.cells.size());
    return out;
}

// The keys of each stored row of the band, row after row, one per key column, collated. Rows without a
// cell have no entry: their keys are Empty and they have nothing to move, so they are only counted; a row
// that stays has no keys.
struct RowKeys {
    std::vector<SortKey> keys;  // rows × columns
    std::vector<bool> keyed;    // a row with at least one key that is not Empty
    std::size_t columns = 0;
    const SortKey& at(std::size_t row, std::size_t k) const { return keys[row * columns + k]; }
};

RowKeys row_keys(const CellMap& map, const BandCells& band, std::span<const SortKeyColumn> columns, const FreeRows& free) {
    RowKeys out{std::vector<SortKey>(band.rows.size() * columns.size()), std::vector<bool>(band.rows.size()),
                columns.size()};
    for (std::size_t i = 0; i < band.rows.size(); ++i) {
        if (free.pinned(band.rows[i])) continue;
        for (std::size_t k = 0; k < columns.size(); ++k) {
            const auto found = map.find(CellPos{band.rows[i], columns[k].column});
            if (found == map.end() || found->second.value.is_empty()) continue;
            out.keys[i * columns.size() + k].value = &found->second.value;
            out.keyed[i] = true;
        }
    }
    collate_keys(out.keys);
    return out;
}

// Whether row a goes before row b: the first key that tells them apart decides, an Empty one going last.
bool goes_before(const RowKeys& keys, std::span<const SortKeyColumn> columns, std::size_t a, std::size_t b) {
    for (std::size_t k = 0; k < columns.size(); ++k) {
        const SortKey& x = keys.at(a, k);
        const SortKey& y = keys.at(b, k);
        if (x.value == nullptr || y.value == nullptr) {
            if ((x.value == nullptr) == (y.value == nullptr)) continue;
            return y.value == nullptr;
        }
        const std::weak_ordering order = compare_keys(x, y);
        if (order != 0) return columns[k].descending ? order > 0 : order < 0;
    }
    return false;
}

// The row each stored row moves to. The free rows with a key fill the first free rows in order; those
// whose keys are all Empty (stored or not) follow in their old order, last whichever the direction, as in
// Excel. Pinned rows stay.
std::vector<std::uint32_t> row_targets(const BandCells& stored, const RowKeys& keys,
                                       std::span<const SortKeyColumn> columns, const FreeRows& free) {
    std::vector<std::size_t> keyed;
    for (std::size_t i = 0; i < keys.keyed.size(); ++i) {
        if (keys.keyed[i]) keyed.push_back(i);
    }
    stable_merge_sort(keyed, [&](std::size_t a, std::size_t b) { return goes_before(keys, columns, a, b); });
    std::vector<std::uint32_t> target(keys.keyed.size());
    for (std::size_t p = 0; p < keyed.size(); ++p) target[keyed[p]] = free.nth(p);
    std::uint64_t keyed_above = 0;  // free rows with a key above the current one, in the old order
    for (std::size_t i = 0; i < keys.keyed.size(); ++i) {
        const std::uint32_t row = stored.rows[i];
        if (keys.keyed[i]) {
            ++keyed_above;
        } else {
            target[i] = free.pinned(row) ? row : free.nth(keyed.size() + free.rank(row) - keyed_above);
        }
    }
    return target;
}

// Moves every cell of row i to row target[i], keeping its column. The targets are distinct rows of the
// band, so a target position holds either a cell of another moving row or nothing. Everything that
// allocates runs before the first change, so a failure leaves the sheet as it was.
void move_rows(CellMap& map, const BandCells& band, const std::vector<std::uint32_t>& target) {
    const auto moves = [&](std::size_t i) { return target[i] != band.rows[i]; };
    std::vector<bool> refilled(band.cells.size());  // an old cell that a moved cell replaces in place
    std::size_t moving = 0;
    std::size_t fresh = 0;
    for (std::size_t i = 0; i < band.rows.size(); ++i) {
        if (!moves(i)) continue;
        // The cells already at the target row, walked along with this row's (both ascend by column).
        const auto at = std::lower_bound(band.rows.begin(), band.rows.end(), target[i]);
        const bool stored = at != band.rows.end() && *at == target[i];
        const auto u = static_cast<std::size_t>(at - band.rows.begin());
        std::size_t b = stored ? band.begin[u] : 0;
        const std::size_t b_end = stored ? band.begin[u + 1] : 0;
        for (std::size_t k = band.begin[i]; k < band.begin[i + 1]; ++k) {
            ++moving;
            while (b < b_end && band.cells[b].col < band.cells[k].col) ++b;
            if (b < b_end && band.cells[b].col == band.cells[k].col) {
                refilled[b] = true;
            } else {
                ++fresh;
            }
        }
    }
    // With room for every fresh position, the inserts below never rehash.
    map.reserve(map.size() + fresh);
    std::vector<Cell> carried;
    carried.reserve(moving);

    const auto each_moving_cell = [&](auto&& fn) {
        for (std::size_t i = 0; i < band.rows.size(); ++i) {
            if (!moves(i)) continue;
            for (std::size_t k = band.begin[i]; k < band.begin[i + 1]; ++k) fn(i, k);
        }
    };
    each_moving_cell([&](std::size_t, std::size_t k) { carried.push_back(std::move(map.find(band.cells[k])->second)); });
    each_moving_cell([&](std::size_t, std::size_t k) {
        if (!refilled[k]) map.erase(band.cells[k]);
    });
    std::size_t next = 0;
    each_moving_cell([&](std::size_t i, std::size_t k) {
        map.try_emplace(CellPos{target[i], band.cells[k].col}).first->second = std::move(carried[next++]);
    });
}

// The texts the moving formulas take at their new rows: relative row references move with the row, as
// filling the formula there would move them; absolute ones stay, and a formula the parser refuses moves by
// the spelling of its references. A formula whose references would leave the grid keeps its text.
std::vector<std::pair<CellPos, std::unique_ptr<std::string>>> moved_formulas(CellMap& map, const BandCells& band,
                                                                             const std::vector<std::uint32_t>& target) {
    std::vector<std::pair<CellPos, std::unique_ptr<std::string>>> out;
    for (std::size_t i = 0; i < band.rows.size(); ++i) {
        if (target[i] == band.rows[i]) continue;
        const std::int64_t rows = std::int64_t{target[i]} - band.rows[i];
        for (std::size_t k = band.begin[i]; k < band.begin[i + 1]; ++k) {
            const Cell& cell = map.find(band.cells[k])->second;
            if (!cell.has_formula()) continue;
            const std::string_view text = cell.formula();
            const std::string_view body = formula_body(text);
            const std::optional<std::string> moved = shift_formula_body(body, rows, 0);
            if (!moved || *moved == body) continue;
            const std::size_t before = static_cast<std::size_t>(body.data() - text.data());
            auto formula = std::make_unique<std::string>(text.substr(0, before));
            formula->append(*moved).append(text.substr(before + body.size()));
            out.emplace_back(CellPos{target[i], band.cells[k].col}, std::move(formula));
        }
    }
    return out;
}

// The sort as a kept edit: every row of the band with the row it goes to.
KeptRowSort row_order(const BandCells& stored, const RowKeys& keys, const std::vector<std::uint32_t>& target,
                      const CellRect& band, FreeRows free) {
    KeptRowSort order;
    order.band = band;
    order.free = std::move(free);
    order.rows = stored.rows;
    order.targets = target;
    order.keyed_before.reserve(keys.keyed.size() + 1);
    for (const bool has_key : keys.keyed) {
        order.keyed_before.push_back(order.keyed);
        order.keyed += has_key;
    }
    order.keyed_before.push_back(order.keyed);
    return order;
}

// A cell-keyed map with the entries of the band's rows moved to where their rows went.
template <typename Map>
Map sorted_cell_map(const Map& map, const KeptRowSort& order) {
    const CellRect& band = order.band;
    Map out;
    out.reserve(map.size());
    for (const auto& [pos, value] : map) {
        const bool in_band = pos.row >= band.first_row && pos.row <= band.last_row && pos.col >= band.first_col &&
                             pos.col <= band.last_col;
        out.insert_or_assign(in_band ? CellPos{order.target_of(pos.row), pos.col} : pos, value);
    }
    return out;
}

}  // namespace

std::weak_ordering compare_cells_for_sort(const Value& a, const Value& b) {
    if (a.is_empty() || b.is_empty()) return a.is_empty() <=> b.is_empty();
    std::vector<SortKey> keys{{&a, {}}, {&b, {}}};
    collate_keys(keys);
    return compare_keys(keys[0], keys[1]);
}

void sort_range(Vm& vm, std::string_view name, const CellRect& rect, std::uint32_t key_col, bool descending,
                bool header) {
    const SortKeyColumn key{std::max(key_col, rect.first_col), descending};
    // A key column right of the range gives every row an Empty key: the order, and every cell, stays.
    if (key.column > rect.last_col) return;
    sort_range(vm, name, rect, std::span(&key, 1), header);
}

void sort_range(Vm& vm, std::string_view name, const CellRect& rect, std::span<const SortKeyColumn> key_columns,
                bool header) {
    const std::uint64_t first_row = std::uint64_t{rect.first_row} + (header ? 1 : 0);
    if (first_row > rect.last_row || rect.last_col < rect.first_col || key_columns.empty()) return;
    CellMap* cells = vm.sheet_cells_mut(name);
    if (cells == nullptr) return;
    const CellRect band{static_cast<std::uint32_t>(first_row), rect.first_col, rect.last_row, rect.last_col};
    check_array_sort(vm, sheet_key(name), band);
    // Rows moving under a merge that stays would put values into the cells it covers; Excel refuses such a sort.
    if (const auto merges = vm.merges.find(sheet_key(name)); merges != vm.merges.end()) {
        for (const CellRect& merge : merges->second) {
            if (rects_overlap(merge, band)) fail("cannot sort a range holding the merged range {}", format_range_a1(merge));
        }
    }
    const std::string key = sheet_key(name);
    DynamicExtentsAside arrays(vm, key, {band});
    FreeRows free = free_rows(vm, key, band);
    const BandCells stored = band_cells(*cells, band);
    const RowKeys keys = row_keys(*cells, stored, key_columns, free);
    const std::vector<std::uint32_t> target = row_targets(stored, keys, key_columns, free);
    auto formulas = moved_formulas(*cells, stored, target);
    KeptRowSort order = row_order(stored, keys, target, band, std::move(free));
    // Formats, number formats and kept marks go with their rows, as the cells do.
    Vm keyed;
    for_each_cell_keyed_record(
        [&](auto& field, auto& into) {
            const auto entry = field.find(key);
            if (entry != field.end()) into.emplace(key, sorted_cell_map(entry->second, order));
        },
        vm, keyed);
    StagedKeptEdits kept = stage_kept_edit(vm, order, key);
    move_rows(*cells, stored, target);
    for (auto& [pos, text] : formulas) cells->find(pos)->second.adopt_formula(std::move(text));
    for_each_cell_keyed_record(
        [&](auto& field, auto& rebuilt) noexcept {
            if (!rebuilt.contains(key)) return;
            field.erase(key);
            field.merge(rebuilt);
        },
        vm, keyed);
    kept.commit();
    arrays.restore();
    sync_table_headers(vm, key, band);
}

}  // namespace vantrel
