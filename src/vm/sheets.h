// Sheet list operations of the workbook model: move a sheet in the workbook order, delete one with all
// its records, copy one under a new name. Every check runs before the first change.
#pragma once

#include <cstdint>
#include <string_view>

#include "vm/state.h"

namespace vantrel {

// A name spreadsheet applications accept for a new sheet: not blank, at most 31 characters (UTF-16
// units), none of : \ / ? * [ ], no apostrophe first or last, and not "History" in any case. Fails with
// what is wrong; "Sheet name must not be empty" for a blank one. Vm::ensure_sheet holds new sheets to it.
void check_sheet_name(std::string_view name);

// Puts the sheet at min(position, number of other sheets), 0 first, and sets `sheet_order_changed`,
// even when it stays where it was. Fails "Sheet '{}' not found" (the name as given).
void move_sheet(Vm& vm, std::string_view name, std::uint64_t position);

// Finds the sheet by name (`check_sheet_exists`), then `remove_sheet`.
void delete_sheet(Vm& vm, std::string_view name);

// Removes the sheet of `key` with every per-sheet record (its SheetInfo stays, as does the rename map).
// `display` is the name as the caller wrote it, for messages. Fails when the sheet is protected, and
// "Cannot delete the only sheet of the workbook". Removing the active sheet activates the sheet that
// takes its place in the workbook order, or the new last one. A key that names no sheet removes nothing.
void remove_sheet(Vm& vm, std::string_view key, std::string_view display);

// Appends a deep copy of the source sheet (cells with their formulas and every per-sheet record, tables
// under fresh names as new tables, which the copy's formulas naming the source's tables then name) under the
// new name's key, with the new name as its display name. A copy of a loaded sheet carries what its source
// part holds beyond the model (SheetInfo::copied_part, written at save) and takes its local names. Fails
// when the source is missing, the new name is blank, or its key is taken. The active sheet does not change.
void copy_sheet(Vm& vm, std::string_view source_name, std::string_view new_name);

}  // namespace vantrel
