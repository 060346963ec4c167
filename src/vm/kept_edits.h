// Recording structural edits for the sheets whose source part a save copies elements from as text, and
// bringing the ranges a macro holds (vm/tracked_ranges.h) along with them: every structural edit passes here.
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
        ranges_.commit();
    }

private:
    friend StagedKeptEdits stage_kept_edits(Vm& vm, std::span<const KeptEdit> edits, std::string_view only_key);
    std::vector<std::pair<std::vector<KeptEdit>*, KeptEdit>> entries_;
    StagedRangeEdits ranges_;
};

// The edits, in order, staged for every sheet loaded from a source part (only the sheet `only_key` when
// it is not empty), each host_key (where it has one) set to that sheet's key, and for the workbook's own
// log; nothing of these when the workbook was not loaded from a package. The held ranges follow them in
// any workbook; a move names its sheet in `only_key`.
StagedKeptEdits stage_kept_edits(Vm& vm, std::span<const KeptEdit> edits, std::string_view only_key = {});
inline StagedKeptEdits stage_kept_edit(Vm& vm, const KeptEdit& edit, std::string_view only_key = {}) {
    return stage_kept_edits(vm, std::span(&edit, 1), only_key);
}

}  // namespace vantrel
