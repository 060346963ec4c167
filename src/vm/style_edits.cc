// Recording style, copy-style and number-format edits per cell, row and column.
// Must never apply an edit to a style table or change a cell value: the save resolves the edits.
#include "vm/style_edits.h"

#include <memory>
#include <utility>

#include "reader/style_patch.h"
#include "types/failure.h"
#include "types/hash_map.h"

namespace vantrel {
namespace {

std::uint64_t cell_count(const CellRect& rect) {
    return (std::uint64_t{rect.last_row} - rect.first_row + 1) * (std::uint64_t{rect.last_col} - rect.first_col + 1);
}

// Each cell of a rectangle edit gets an entry of its own, so a whole-sheet rectangle would need 1.7e10.
std::size_t checked_cell_count(const CellRect& rect) {
    const std::uint64_t count = cell_count(rect);
    if (count > kMaxStyledCells) {
        fail("range {} holds {} cells, more than the {} that one style or number-format edit may cover cell by "
             "cell; style whole rows or columns with set_row_style or set_column_style",
             format_range_a1(rect), count, kMaxStyledCells);
    }
    return static_cast<std::size_t>(count);
}

template <typename Visit>
void for_each_cell(const CellRect& rect, Visit&& visit) {
    for (std::uint32_t row = rect.first_row;; ++row) {
        for (std::uint32_t col = rect.first_col;; ++col) {
            visit(CellPos{row, col});
            if (col == rect.last_col) break;
        }
        if (row == rect.last_row) break;
    }
}

template <typename T, typename Merge>
void merge_part(std::optional<T>& into, const std::optional<T>& newer, Merge&& merge) {
    if (!newer) return;
    if (!into) into.emplace();
    merge(*into, *newer);
}

// The edit each old edit becomes under one patch. Cells that shared an edit share the merged one, and a
// cell without an edit shares the patch itself; all allocation happens in merged(), before any store.
class PatchMerger {
public:
    explicit PatchMerger(const StyleEdit& patch) : patch_(std::make_shared<const StyleEdit>(patch)) {}

    void prepare(const SharedStyleEdit& old) {
        if (!old) return;
        const auto [entry, inserted] = merged_.try_emplace(old.get());
        if (!inserted) return;
        StyleEdit edit = *old;
        merge_style_patch(edit, *patch_);
        entry->second = std::make_shared<const StyleEdit>(std::move(edit));
    }
    // Only for an edit given to prepare() first (or none).
    const SharedStyleEdit& merged(const SharedStyleEdit& old) const noexcept {
        if (!old) return patch_;
        return merged_.find(old.get())->second;
    }

private:
    SharedStyleEdit patch_;
    HashMap<const StyleEdit*, SharedStyleEdit> merged_;
};

void merge_into_index(PerSheet<IndexStyleEditMap>& edits, std::string_view key, std::uint32_t index,
                      const StyleEdit& patch) {
    PatchMerger merger(patch);
    IndexStyleEditMap& map = edits.try_emplace(std::string(key)).first->second;
    const auto [entry, inserted] = map.try_emplace(index);
    merger.prepare(entry->second);
    entry->second = merger.merged(entry->second);
}

}  // namespace

void merge_style_patch(StyleEdit& into, const StyleEdit& patch) {
    merge_part(into.font, patch.font, merge_font_patch);
    if (patch.fill_color) into.fill_color = patch.fill_color;
    merge_part(into.border, patch.border, merge_border_patch);
    merge_part(into.alignment, patch.alignment, merge_alignment_patch);
    merge_part(into.protection, patch.protection, merge_protection_patch);
    if (patch.named_style) into.named_style = patch.named_style;
}

void set_style(Vm& vm, std::string_view key, const CellRect& rect, const StyleEdit& patch) {
    const std::size_t count = checked_cell_count(rect);
    PatchMerger merger(patch);
    CellStyleEditMap& map = vm.cell_style_edits.try_emplace(std::string(key)).first->second;
    if (!map.empty()) {
        for_each_cell(rect, [&](CellPos pos) {
            if (const auto found = map.find(pos); found != map.end()) merger.prepare(found->second);
        });
    }
    // With room for every cell taken first, the stores below neither allocate nor fail.
    map.reserve(map.size() + count);
    for_each_cell(rect, [&](CellPos pos) {
        SharedStyleEdit& edit = map[pos];
        edit = merger.merged(edit);
    });
}

void copy_style(Vm& vm, std::string_view key, CellPos source, const CellRect& dest) {
    const std::size_t count = checked_cell_count(dest);
    auto& map = vm.style_copies.try_emplace(std::string(key)).first->second;
    map.reserve(map.size() + count);
    for_each_cell(dest, [&](CellPos pos) { map.insert_or_assign(pos, source); });
}

void set_row_style(Vm& vm, std::string_view key, std::uint32_t row, const StyleEdit& patch) {
    merge_into_index(vm.row_style_edits, key, row, patch);
}

void set_column_style(Vm& vm, std::string_view key, std::uint32_t col, const StyleEdit& patch) {
    merge_into_index(vm.column_style_edits, key, col, patch);
}

void set_number_format(Vm& vm, std::string_view key, const CellRect& rect, std::string_view code) {
    const std::size_t count = checked_cell_count(rect);
    CellTextMap& current = vm.number_formats.try_emplace(std::string(key)).first->second;
    CellTextMap& edits = vm.number_format_edits.try_emplace(std::string(key)).first->second;
    current.reserve(current.size() + count);
    edits.reserve(edits.size() + count);
    for_each_cell(rect, [&](CellPos pos) {
        current.insert_or_assign(pos, code);
        edits.insert_or_assign(pos, code);
    });
}

const std::string* get_cell_number_format(const Vm& vm, std::uint32_t row, std::uint32_t col) {
    const auto sheet = vm.number_formats.find(vm.active_sheet);
    if (sheet == vm.number_formats.end()) return nullptr;
    const auto found = sheet->second.find(CellPos{row, col});
    return found == sheet->second.end() ? nullptr : &found->second;
}

}  // namespace vantrel
