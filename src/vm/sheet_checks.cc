// Guards that refuse an edit before it starts (a sheet must exist, must not be protected) and the
// small list utilities. Guards only read the state; they never change it.
#include "vm/sheet_checks.h"

#include "types/failure.h"
#include "vm/state.h"

namespace vantrel {

void Vm::check_sheet_exists(std::string_view display, std::string_view key) const {
    if (!sheets.contains(key)) fail("Sheet '{}' not found", display);
}

void Vm::check_sheet_not_protected(std::string_view key, std::string_view display) const {
    if (protected_sheets.contains(key)) fail("Cannot edit: sheet '{}' is protected", display);
}

std::vector<std::size_t> unflagged_indices(const std::vector<bool>& flags, std::size_t start, std::size_t end) {
    std::vector<std::size_t> positions;
    for (std::size_t i = start; i < end; ++i) {
        if (!flags[i]) positions.push_back(i);
    }
    return positions;
}

std::vector<Value> transpose_pick_column(const std::vector<std::vector<Value>>& rows, std::size_t j) {
    std::vector<Value> column;
    column.reserve(rows.size());
    for (const std::vector<Value>& row : rows) column.push_back(row[j]);
    return column;
}

}  // namespace vantrel
