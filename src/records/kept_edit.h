// The structural edits a loaded sheet went through, for the elements a save copies from its source part
// as text (hyperlinks, conditional formats): the writer replays them there. Plain data.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "records/band_edit.h"
#include "records/cell_rect.h"

namespace vantrel {

// Rows or columns of `edited_key` inserted or deleted while the sheet was `host_key`.
struct KeptBandEdit {
    std::string host_key;
    std::string edited_key;
    BandAxis axis = BandAxis::Rows;
    BandEdit edit;
};

// The cells of `source` on the sheet (then `host_key`) moved by (dr, dc).
struct KeptMove {
    std::string host_key;
    CellRect source;
    std::int64_t dr = 0;
    std::int64_t dc = 0;
};

// The sheet `old_key` renamed to `new_name`.
struct KeptRename {
    std::string old_key;
    std::string new_name;
};

using KeptEdit = std::variant<KeptBandEdit, KeptMove, KeptRename>;

}  // namespace vantrel
