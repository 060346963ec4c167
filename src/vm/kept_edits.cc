// Recording structural edits for the elements a save copies from source parts as text.
#include "vm/kept_edits.h"

#include <algorithm>
#include <variant>

namespace vantrel {

StagedKeptEdits stage_kept_edit(Vm& vm, const KeptEdit& edit, std::string_view only_key) {
    StagedKeptEdits staged;
    if (vm.source_package == nullptr) return staged;
    for (const auto& [key, info] : vm.sheet_infos) {
        if (!info.part_path || !vm.sheets.contains(key)) continue;
        if (!only_key.empty() && key != only_key) continue;
        std::vector<KeptEdit>& log = vm.kept_edits[key];
        // Room for the entry now, growing geometrically so that a long run of edits stays linear.
        if (log.size() == log.capacity()) log.reserve(std::max<std::size_t>(4, 2 * log.capacity()));
        auto& [into, entry] = staged.entries_.emplace_back(&log, edit);
        std::visit([&](auto& e) {
            if constexpr (requires { e.host_key; }) e.host_key = key;
        }, entry);
    }
    return staged;
}

}  // namespace vantrel
