// The registry of ranges kept past a statement, and the walk that brings them up to date after an edit.
// Staging allocates; the commit only does arithmetic on the records and moves strings made beforehand.
#include "vm/tracked_ranges.h"

#include <algorithm>
#include <optional>
#include <type_traits>
#include <variant>

#include "formula/rewrite.h"
#include "vm/state.h"

namespace vantrel {
namespace {

// Whether a kind of edit moves cells, and so the ranges that name them. Sorts move values, not cells (a
// range stays where it was, as references do); the table edits rename or cut what only structured
// references name.
template <typename Edit>
constexpr bool moves_ranges() {
    if constexpr (std::is_same_v<Edit, KeptBandEdit> || std::is_same_v<Edit, KeptMove> ||
                  std::is_same_v<Edit, KeptRename> || std::is_same_v<Edit, KeptSheetDeletion> ||
                  std::is_same_v<Edit, KeptCellsShiftedLeft>) {
        return true;
    } else if constexpr (std::is_same_v<Edit, KeptRowSort> || std::is_same_v<Edit, KeptTableRename> ||
                         std::is_same_v<Edit, KeptTableCut> || std::is_same_v<Edit, KeptColumnRename>) {
        return false;
    } else {
        static_assert(sizeof(Edit) == 0, "say whether this edit moves the ranges a macro holds");
    }
}

// The area with its corners in order, and the same area written back with its corners as they were.
CellRect ordered(const CellRect& area) {
    return {std::min(area.first_row, area.last_row), std::min(area.first_col, area.last_col),
            std::max(area.first_row, area.last_row), std::max(area.first_col, area.last_col)};
}

CellRect as_written(const CellRect& moved, const CellRect& original) {
    CellRect out = moved;
    if (original.first_row > original.last_row) std::swap(out.first_row, out.last_row);
    if (original.first_col > original.last_col) std::swap(out.first_col, out.last_col);
    return out;
}

// The area after rows or columns were inserted or deleted, as a range reference follows them: none when
// the delete took it whole or the insert pushed it off the grid, its far end held at the grid's edge.
std::optional<CellRect> area_after_band_edit(const CellRect& area, BandAxis axis, const BandEdit& edit) {
    std::optional<CellRect> moved = shift_rect(ordered(area), axis, edit);
    if (!moved) return std::nullopt;
    const bool rows = axis == BandAxis::Rows;
    const std::uint32_t limit = rows ? kMaxRows : kMaxCols;
    std::uint32_t& lo = rows ? moved->first_row : moved->first_col;
    std::uint32_t& hi = rows ? moved->last_row : moved->last_col;
    if (lo > limit) return std::nullopt;
    hi = std::min(hi, limit);
    return as_written(*moved, area);
}

// The area after a table lost the column band.first_col: within the table's rows the cells right of it, up to
// band.last_col, moved one column left. An area inside those rows and columns follows as a deleted column
// moves it; one reaching further right keeps its right end, and only a left end among the moved cells follows.
std::optional<CellRect> area_after_cells_left(const CellRect& area, const CellRect& band) {
    CellRect out = ordered(area);
    if (out.first_row < band.first_row || out.last_row > band.last_row) return area;
    if (out.last_col <= band.last_col) {
        const std::optional<CellRect> moved =
            shift_rect(out, BandAxis::Columns, BandEdit{BandEdit::Kind::Delete, band.first_col, 1});
        if (!moved) return std::nullopt;
        return as_written(*moved, area);
    }
    if (out.first_col > band.first_col && out.first_col <= band.last_col) --out.first_col;
    return as_written(out, area);
}

// Every area through `step` (an area to its place after the edit, or none when the edit removes it). When
// the edit removes them all the range is gone, or, for a record that keeps its place, stays as it was.
template <typename Step>
void follow_areas(TrackedRange& record, Step step) noexcept {
    std::vector<CellRect>& areas = record.range.areas;
    if (areas.empty()) return;
    const bool any_left = std::any_of(areas.begin(), areas.end(), [&](const CellRect& area) { return step(area).has_value(); });
    if (!any_left) {
        if (!record.keeps_place) record.gone = TrackedRange::Gone::Cells;
        return;
    }
    std::erase_if(areas, [&](CellRect& area) {
        const std::optional<CellRect> after = step(area);
        if (after) area = *after;
        return !after;
    });
}

void append_absolute_area(std::string& out, const CellRect& area) {
    const CellRect a = ordered(area);
    out += format_cell_reference(a.first_col, a.first_row, true, true);
    if (a.first_row == a.last_row && a.first_col == a.last_col) return;
    out += ':';
    out += format_cell_reference(a.last_col, a.last_row, true, true);
}

}  // namespace

TrackedRangePtr TrackedRanges::track(RangeRef range, bool keeps_place) {
    if (live_.size() >= sweep_at_) {
        std::erase_if(live_, [](const std::weak_ptr<TrackedRange>& entry) { return entry.expired(); });
        sweep_at_ = std::max(kFirstSweep, 2 * live_.size());
    }
    live_.reserve(live_.size() + 1);
    auto record = std::make_shared<TrackedRange>(TrackedRange{std::move(range), TrackedRange::Gone::No, keeps_place});
    live_.emplace_back(record);
    return record;
}

void TrackedRanges::retrack(TrackedRangePtr& record, RangeRef range) {
    if (record && record.use_count() == 1) {
        record->range = std::move(range);
        record->gone = TrackedRange::Gone::No;
        return;
    }
    record = track(std::move(range));
}

std::size_t TrackedRanges::live_count() const {
    return static_cast<std::size_t>(
        std::count_if(live_.begin(), live_.end(), [](const std::weak_ptr<TrackedRange>& entry) { return !entry.expired(); }));
}

StagedRangeEdits TrackedRanges::stage(std::span<const KeptEdit> edits, std::string_view moved_sheet) {
    StagedRangeEdits staged;
    if (live_.empty()) return staged;
    for (const KeptEdit& edit : edits) {
        std::visit(
            [&](const auto& e) {
                if constexpr (moves_ranges<std::decay_t<decltype(e)>>()) {
                    staged.edits_.push_back(e);
                    if constexpr (std::is_same_v<std::decay_t<decltype(e)>, KeptRename>) {
                        // A copy of the new key for every record on the sheet, so that the commit only moves them.
                        const std::string key = sheet_key(e.new_name);
                        std::vector<std::string>& keys = staged.new_keys_.emplace_back();
                        for (const std::weak_ptr<TrackedRange>& entry : live_) {
                            const TrackedRangePtr record = entry.lock();
                            if (record && record->range.sheet == e.old_key) keys.push_back(key);
                        }
                    }
                }
            },
            edit);
    }
    if (staged.edits_.empty()) return staged;
    staged.ranges_ = this;
    staged.moved_sheet_ = std::string(moved_sheet);
    return staged;
}

void StagedRangeEdits::commit() noexcept {
    if (ranges_ == nullptr) return;
    std::vector<std::weak_ptr<TrackedRange>>& live = ranges_->live_;
    std::erase_if(live, [](const std::weak_ptr<TrackedRange>& entry) { return entry.expired(); });
    ranges_->sweep_at_ = std::max(TrackedRanges::kFirstSweep, 2 * live.size());
    for (const std::weak_ptr<TrackedRange>& entry : live) {
        const TrackedRangePtr record = entry.lock();
        if (!record || record->gone != TrackedRange::Gone::No) continue;
        std::size_t rename = 0;
        for (const KeptEdit& edit : edits_) {
            std::string& sheet = record->range.sheet;
            if (const auto* band = std::get_if<KeptBandEdit>(&edit)) {
                if (sheet != band->edited_key) continue;
                follow_areas(*record, [&](const CellRect& area) { return area_after_band_edit(area, band->axis, band->edit); });
            } else if (const auto* move = std::get_if<KeptMove>(&edit)) {
                if (sheet != moved_sheet_) continue;
                follow_areas(*record, [&](const CellRect& area) -> std::optional<CellRect> {
                    const std::optional<CellRect> after = area_after_move(ordered(area), *move);
                    if (!after) return std::nullopt;
                    return as_written(*after, area);
                });
            } else if (const auto* shift = std::get_if<KeptCellsShiftedLeft>(&edit)) {
                if (sheet != shift->edited_key) continue;
                follow_areas(*record, [&](const CellRect& area) { return area_after_cells_left(area, shift->band); });
            } else if (const auto* renamed = std::get_if<KeptRename>(&edit)) {
                std::vector<std::string>& keys = new_keys_[rename++];
                if (sheet != renamed->old_key || keys.empty()) continue;
                sheet = std::move(keys.back());
                keys.pop_back();
            } else if (const auto* deleted = std::get_if<KeptSheetDeletion>(&edit)) {
                if (sheet == deleted->key) record->gone = TrackedRange::Gone::Sheet;
            }
            if (record->gone != TrackedRange::Gone::No) break;
        }
    }
}

std::string tracked_range_formula(const TrackedRange& record, std::string_view sheet_display) {
    std::string out;
    if (record.gone == TrackedRange::Gone::Cells) return quote_sheet_name(sheet_display) + "!#REF!";
    const std::string prefix =
        record.gone == TrackedRange::Gone::Sheet ? std::string("#REF!") : quote_sheet_name(sheet_display) + "!";
    for (const CellRect& area : record.range.areas) {
        if (!out.empty()) out += ',';
        out += prefix;
        append_absolute_area(out, area);
    }
    return out;
}

}  // namespace vantrel
