// Ranges and sheets kept past the statement that named them (object variables, With objects, a For Each's
// cells, the names a macro defines, the selections), brought up to date by every structural edit. Holders
// keep a record; the Vm's registry reaches each live record through a weak reference, and an edit walks the
// live records once, by the rules cell references follow. No holder walks anything itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/cell_rect.h"
#include "records/kept_edit.h"

namespace vantrel {

// A range object: a sheet key and its areas, corners as parsed (never reordered).
struct RangeRef {
    std::string sheet;
    std::vector<CellRect> areas;
};

// What a holder keeps: the range as it stands now (a sheet alone has no areas), or what took it away.
struct TrackedRange {
    // Cells: every cell of the range was deleted; Sheet: its sheet was. Either way it stands for nothing.
    enum class Gone : std::uint8_t { No, Cells, Sheet };
    RangeRef range;
    Gone gone = Gone::No;
    // A selection stays where it was when its cells are deleted, as the sheet's selection does.
    bool keeps_place = false;
};

using TrackedRangePtr = std::shared_ptr<TrackedRange>;

class TrackedRanges;

// The edits a structural edit makes to the live records, applied when the edit commits.
class StagedRangeEdits {
public:
    // Cannot throw: every string it moves in was made beforehand.
    void commit() noexcept;

private:
    friend class TrackedRanges;
    TrackedRanges* ranges_ = nullptr;
    std::vector<KeptEdit> edits_;        // those that move ranges, in order
    // For each rename among them, in order, a copy of the new key for each record on the renamed sheet.
    std::vector<std::vector<std::string>> new_keys_;
    std::string moved_sheet_;            // the sheet of a move
};

// The registry of live records. Invariant: every record a holder keeps is reached from `live_` until its
// last holder drops it; expired entries are swept as the list grows, so its length stays within twice the
// live records (and a first allowance).
class TrackedRanges {
public:
    TrackedRangePtr track(RangeRef range, bool keeps_place = false);
    // The record again, standing for `range`: the same record when nothing else holds it (no allocation
    // for a loop that moves a variable from cell to cell), else a new one.
    void retrack(TrackedRangePtr& record, RangeRef range);
    // The edits of one structural edit, in order; moves name their sheet (`moved_sheet`).
    StagedRangeEdits stage(std::span<const KeptEdit> edits, std::string_view moved_sheet);
    std::size_t live_count() const;

private:
    friend class StagedRangeEdits;
    static constexpr std::size_t kFirstSweep = 64;
    std::vector<std::weak_ptr<TrackedRange>> live_;
    std::size_t sweep_at_ = kFirstSweep;
};

// A sheet's display name and the range as a defined name's formula holds it ("Data!$A$4:$B$5,Data!$D$1"),
// or "Data!#REF!" once its cells were deleted and "#REF!$A$4" once its sheet was.
std::string tracked_range_formula(const TrackedRange& record, std::string_view sheet_display);

}  // namespace vantrel
