// Array extents through a sheet's edits. Refusals come before anything changes; the extents set aside
// for an edit are filled again whatever becomes of it.
#include "vm/array_edits.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "formula/array_extents.h"
#include "types/a1.h"
#include "types/failure.h"
#include "vm/merges.h"

namespace vantrel {
namespace {

// Names the array's formula cell, which is where the user finds the array to change as a whole.
[[noreturn]] void fail_part_of_array(CellPos anchor) {
    fail("cannot change part of an array formula ({})", a1_cell_text(anchor.row, anchor.col));
}

bool holds(const CellRect& outer, const CellRect& inner) {
    return outer.first_row <= inner.first_row && inner.last_row <= outer.last_row && outer.first_col <= inner.first_col &&
           inner.last_col <= outer.last_col;
}

// The cells two overlapping rectangles share.
CellRect shared_rect(const CellRect& a, const CellRect& b) {
    return CellRect{std::max(a.first_row, b.first_row), std::max(a.first_col, b.first_col), std::min(a.last_row, b.last_row),
                    std::min(a.last_col, b.last_col)};
}

bool holds(const CellRect& outer, CellPos pos) { return holds(outer, CellRect{pos.row, pos.col, pos.row, pos.col}); }

const AnswerExtents* sheet_extents(const Vm& vm, std::string_view key) {
    const auto found = vm.array_extents.find(key);
    return found == vm.array_extents.end() || found->second.empty() ? nullptr : &found->second;
}

// Fails unless each fixed extent of the sheet is wholly inside `moving` or apart from every rectangle
// of `touched`, and each dynamic one inside `moving` whole, apart from it, or meets it in its formula's
// cell alone (the formula moves, and its array with it). Cells moved into a dynamic extent stand in its
// way, as written ones do.
void check_moved_extents(const Vm& vm, std::string_view key, std::initializer_list<CellRect> touched,
                         const CellRect& moving) {
    const AnswerExtents* extents = sheet_extents(vm, key);
    if (extents == nullptr) return;
    for (const auto& [anchor, extent] : *extents) {
        const CellRect rect = extent.rect(anchor);
        if (holds(moving, rect)) continue;
        if (!extent.fixed) {
            if (rects_overlap(rect, moving) && shared_rect(rect, moving) != CellRect{anchor.row, anchor.col, anchor.row, anchor.col}) {
                fail_part_of_array(anchor);
            }
            continue;
        }
        for (const CellRect& area : touched) {
            if (rects_overlap(rect, area)) fail_part_of_array(anchor);
        }
    }
}

}  // namespace

const AnswerExtents* sheet_array_extents(const Vm& vm, std::string_view key) { return sheet_extents(vm, key); }

const Value& whole_cell_value(const Vm& vm, std::string_view key, CellPos pos, const Value& stored) {
    const AnswerExtents* extents = sheet_extents(vm, key);
    if (extents == nullptr) return stored;
    const auto found = extents->find(pos);
    return found != extents->end() && found->second.answer.is(ValueTag::Array) ? found->second.answer : stored;
}

bool holds_dynamic_extent(const Vm& vm, std::string_view key, CellPos pos) {
    const AnswerExtents* extents = sheet_extents(vm, key);
    if (extents == nullptr) return false;
    const auto found = extents->find(pos);
    return found != extents->end() && !found->second.fixed;
}

void check_array_write(const Vm& vm, std::string_view key, const CellRect& area) {
    const AnswerExtents* extents = sheet_extents(vm, key);
    if (extents == nullptr) return;
    for (const auto& [anchor, extent] : *extents) {
        if (!extent.fixed) continue;
        const CellRect rect = extent.rect(anchor);
        if (rects_overlap(rect, area) && !holds(area, rect)) fail_part_of_array(anchor);
    }
}

void release_array_cells(Vm& vm, std::string_view key, const CellRect& area, bool clearing) {
    if (vm.array_extents.empty()) return;
    const auto found = vm.array_extents.find(key);
    if (found == vm.array_extents.end()) return;
    check_array_write(vm, key, area);
    AnswerExtents& extents = found->second;
    std::vector<CellPos> cleared;
    std::vector<CellPos> blocked;
    for (auto& [anchor, extent] : extents) {
        if (!rects_overlap(extent.rect(anchor), area)) continue;
        if (holds(area, anchor)) {
            cleared.push_back(anchor);
        } else if (!clearing) {
            blocked.push_back(anchor);
        } else {
            extent.emptied = true;
            vm.forget_written_cells(key);  // the array fills the cell again, which its readers read
        }
    }
    if (cleared.empty() && blocked.empty()) return;
    CellMap& cells = *vm.sheet_cells_mut(key);
    const auto marks = vm.array_formulas.find(key);
    for (const CellPos anchor : cleared) {
        clear_array_extent(cells, extents, anchor);
        // The formula goes with its array: a mark left behind would make the next formula there one.
        if (marks != vm.array_formulas.end()) marks->second.erase(anchor);
    }
    for (const CellPos anchor : blocked) {
        clear_array_extent(cells, extents, anchor);
        if (const auto cell = cells.find(anchor); cell != cells.end()) cell->second.value = Value(ErrorKind::Spill);
    }
    if (extents.empty()) vm.array_extents.erase(found);
}

void check_array_band_edit(const Vm& vm, std::string_view key, BandAxis axis, const BandEdit& edit) {
    const AnswerExtents* extents = sheet_extents(vm, key);
    if (extents == nullptr || edit.count == 0) return;
    const bool rows = axis == BandAxis::Rows;
    for (const auto& [anchor, extent] : *extents) {
        if (!extent.fixed) continue;
        const CellRect rect = extent.rect(anchor);
        const std::uint64_t first = rows ? rect.first_row : rect.first_col;
        const std::uint64_t last = rows ? rect.last_row : rect.last_col;
        // An insert splits the extent between its first and last row; a delete takes part of it.
        const bool split = edit.kind == BandEdit::Kind::Insert
                               ? first < edit.at && edit.at <= last
                               : edit.at <= last && first < std::uint64_t{edit.at} + edit.count &&
                                     !(edit.at <= first && last < std::uint64_t{edit.at} + edit.count);
        if (split) fail_part_of_array(anchor);
    }
}

void check_array_move(const Vm& vm, std::string_view key, const CellRect& source, const CellRect& destination) {
    check_moved_extents(vm, key, {source, destination}, source);
}

void check_array_sort(const Vm& vm, std::string_view key, const CellRect& band) {
    const AnswerExtents* extents = sheet_extents(vm, key);
    if (extents == nullptr) return;
    for (const auto& [anchor, extent] : *extents) {
        // An extent of one row inside the band moves with its row; any other would be torn apart, its
        // formula's cell carried away from the cells its answer fills.
        if (rects_overlap(extent.rect(anchor), band) && (extent.rows > 1 || !holds(band, extent.rect(anchor)))) {
            fail_part_of_array(anchor);
        }
    }
}

DynamicExtentsAside::DynamicExtentsAside(Vm& vm, std::string_view key, std::initializer_list<CellRect> touched)
    : vm_(vm), key_(key) {
    const auto found = vm.array_extents.find(key);
    if (found == vm.array_extents.end()) return;
    CellMap* cells = vm.sheet_cells_mut(key);
    if (cells == nullptr) return;
    for (auto& [anchor, extent] : found->second) {
        if (extent.fixed) continue;
        const CellRect rect = extent.rect(anchor);
        if (std::none_of(touched.begin(), touched.end(), [&](const CellRect& area) { return rects_overlap(rect, area); })) continue;
        aside_ = true;
        extent.emptied = true;
        for (std::uint32_t i = 0; i < extent.rows; ++i) {
            for (std::uint32_t j = 0; j < extent.cols; ++j) {
                const CellPos pos{anchor.row + i, anchor.col + j};
                if (!extent.owns(anchor, pos)) continue;
                if (const auto cell = cells->find(pos); cell != cells->end() && !cell->second.has_formula()) cells->erase(cell);
            }
        }
    }
}

DynamicExtentsAside::~DynamicExtentsAside() {
    try {
        restore();
    } catch (...) {
        // Out of memory while filling them again: the formulas keep their first elements, and their next
        // evaluation fills their extents.
    }
}

void DynamicExtentsAside::restore() {
    if (!aside_) return;
    aside_ = false;
    const auto found = vm_.array_extents.find(key_);
    CellMap* cells = vm_.sheet_cells_mut(key_);
    if (found == vm_.array_extents.end() || cells == nullptr) return;
    AnswerExtents& extents = found->second;
    // The extents set aside, and any emptied before, each fill afresh: whatever the edit brought into
    // their cells stands in their way. The others moved whole with their cells or stood apart from the edit.
    std::vector<std::pair<CellPos, Value>> answers;
    for (auto entry = extents.begin(); entry != extents.end();) {
        AnswerExtent& extent = entry->second;
        if (extent.fixed || !extent.emptied) {
            ++entry;
            continue;
        }
        if (extent.answer.is(ValueTag::Array)) answers.emplace_back(entry->first, std::move(extent.answer));
        extents.erase(entry++);
    }
    for (auto& [anchor, answer] : answers) store_array_answer(*cells, extents, anchor, std::move(answer), std::nullopt);
    if (extents.empty()) vm_.array_extents.erase(found);
}

}  // namespace vantrel
