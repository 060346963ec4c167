// Recording structural edits for the elements a save copies from source parts as text.
#include "vm/kept_edits.h"

#include <algorithm>
#include <variant>

namespace vantrel {

StagedKeptEdits stage_kept_edits(Vm& vm, std::span<const KeptEdit> edits, std::string_view only_key) {
    StagedKeptEdits staged;
    staged.ranges_ = vm.tracked_ranges.stage(edits, only_key);
    if (vm.source_package == nullptr || edits.empty()) return staged;
    // Room for the entries now, growing geometrically so that a long run of edits stays linear.
    const auto make_room = [&](std::vector<KeptEdit>& log) {
        if (log.capacity() - log.size() < edits.size()) log.reserve(std::max(2 * log.capacity(), log.size() + edits.size() + 3));
    };
    for (const auto& entry : vm.sheet_infos) {
        // Named, not bound: clang 14 refuses a lambda that captures a structured binding.
        const std::string& key = entry.first;
        const SheetInfo& info = entry.second;
        // A copy of a loaded sheet carries elements of its source's part, which follow its edits too.
        if ((!info.part_path && !info.copied_part) || !vm.sheets.contains(key)) continue;
        if (!only_key.empty() && key != only_key) continue;
        std::vector<KeptEdit>& log = vm.kept_edits[key];
        make_room(log);
        for (const KeptEdit& edit : edits) {
            std::visit(
                [&](auto& e) {
                    if constexpr (requires { e.host_key; }) e.host_key = key;
                },
                staged.entries_.emplace_back(&log, edit).second);
        }
    }
    std::vector<KeptEdit>& log = vm.workbook_kept_edits;
    make_room(log);
    for (const KeptEdit& edit : edits) {
        KeptEdit& entry = staged.entries_.emplace_back(&log, edit).second;
        if (auto* band = std::get_if<KeptBandEdit>(&entry)) band->host_key.clear();
        if (auto* shift = std::get_if<KeptCellsShiftedLeft>(&entry)) shift->host_key.clear();
        if (auto* move = std::get_if<KeptMove>(&entry)) move->host_key = std::string(only_key);
    }
    return staged;
}

}  // namespace vantrel
