// The structural edits a loaded sheet went through, for the elements a save copies from its source part
// as text (hyperlinks, conditional formats, names, table parts): the writer replays them there. Plain data.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "records/band_edit.h"
#include "records/cell_rect.h"
#include "records/free_rows.h"
#include "records/table.h"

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

// Where an area (corners in order) stands after the move: carried along when the moved cells hold it
// whole, none when the destination covers it whole (the moved cells replaced it), else where it was.
inline std::optional<CellRect> area_after_move(const CellRect& area, const KeptMove& move) {
    const auto inside = [&](const CellRect& outer) {
        return area.first_row >= outer.first_row && area.last_row <= outer.last_row &&
               area.first_col >= outer.first_col && area.last_col <= outer.last_col;
    };
    const auto moved = [&](const CellRect& rect) {
        return CellRect{static_cast<std::uint32_t>(rect.first_row + move.dr), static_cast<std::uint32_t>(rect.first_col + move.dc),
                        static_cast<std::uint32_t>(rect.last_row + move.dr), static_cast<std::uint32_t>(rect.last_col + move.dc)};
    };
    if (inside(move.source)) return moved(area);
    if (inside(moved(move.source))) return std::nullopt;
    return area;
}

// The cells of column band.first_col in the band's rows deleted on `edited_key`, and those right of it up to
// band.last_col moved one column left (a table losing a column), while the sheet was `host_key`.
struct KeptCellsShiftedLeft {
    std::string host_key;
    std::string edited_key;
    CellRect band;
};

// The sheet `old_key` renamed to `new_name`.
struct KeptRename {
    std::string old_key;
    std::string new_name;
};

// The sheet `key` deleted: references to it read #REF!.
struct KeptSheetDeletion {
    std::string key;
};

// The rows of `band` (on the sheet then `host_key`) sorted among its free rows; the pinned ones stayed.
// Each row that held cells is listed with the row it went to; the others held no cell, sort as empty keys
// do and keep their order among themselves, after the rows with a key.
struct KeptRowSort {
    std::string host_key;
    CellRect band;
    FreeRows free;
    std::vector<std::uint32_t> rows;          // ascending
    std::vector<std::uint32_t> targets;       // where rows[i] went
    std::vector<std::uint32_t> keyed_before;  // free rows with a key among rows[0..i), one entry past the last
    std::uint32_t keyed = 0;                  // free rows with a key, which fill the first free rows

    // The row that `row` of the band went to.
    std::uint32_t target_of(std::uint32_t row) const {
        const auto at = std::lower_bound(rows.begin(), rows.end(), row);
        const auto i = static_cast<std::size_t>(at - rows.begin());
        if (at != rows.end() && *at == row) return targets[i];
        if (free.pinned(row)) return row;
        return free.nth(std::uint64_t{keyed} + free.rank(row) - keyed_before[i]);
    }
};

// The table whose display name was `old_name` renamed to `new_name`: structured references follow.
struct KeptTableRename {
    std::string old_name;
    std::string new_name;
};

// Columns of a table deleted: references to them read #REF!.
struct KeptTableCut {
    TableColumnCut cut;
};

// The column `old_name` of the table `table` (its display name) renamed to `new_name`.
struct KeptColumnRename {
    std::string table;
    std::string old_name;
    std::string new_name;
};

using KeptEdit = std::variant<KeptBandEdit, KeptMove, KeptRename, KeptSheetDeletion, KeptRowSort, KeptTableRename,
                              KeptTableCut, KeptCellsShiftedLeft, KeptColumnRename>;

// Whether the edit renames or cuts something of a table, which only structured references follow.
inline bool edits_table_references(const KeptEdit& edit) {
    return std::holds_alternative<KeptTableRename>(edit) || std::holds_alternative<KeptTableCut>(edit) ||
           std::holds_alternative<KeptColumnRename>(edit);
}

// Whether the edit moved cells of the sheet whose log holds it (moves and sorts are logged on their own
// sheet only; a band edit on every sheet, whose formulas may refer to the edited one).
inline bool moves_own_cells(const KeptEdit& edit) {
    if (const auto* band = std::get_if<KeptBandEdit>(&edit)) return band->edited_key == band->host_key;
    return std::holds_alternative<KeptMove>(edit) || std::holds_alternative<KeptRowSort>(edit);
}

}  // namespace vantrel
