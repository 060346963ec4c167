// Recording structural edits for the sheets whose source part a save copies elements from as text.
// Staging allocates; committing only moves entries into room taken beforehand, so it cannot throw.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "records/kept_edit.h"
#include "vm/state.h"

namespace vantrel {

class StagedKeptEdits {
public:
    void commit() noexcept {
        for (auto& [log, entry] : entries_) log->push_back(std::move(entry));
        entries_.clear();
    }

private:
    friend StagedKeptEdits stage_kept_edits(Vm& vm, std::span<const KeptEdit> edits, std::string_view only_key);
    std::vector<std::pair<std::vector<KeptEdit>*, KeptEdit>> entries_;
};

// The edits, in order, staged for every sheet loaded from a source part (only the sheet `only_key` when
// it is not empty), each host_key (where it has one) set to that sheet's key, and for the workbook's own
// log; nothing when the workbook was not loaded from a package.
StagedKeptEdits stage_kept_edits(Vm& vm, std::span<const KeptEdit> edits, std::string_view only_key = {});
inline StagedKeptEdits stage_kept_edit(Vm& vm, const KeptEdit& edit, std::string_view only_key = {}) {
    return stage_kept_edits(vm, std::span(&edit, 1), only_key);
}

}  // namespace vantrel
