// Inserting and deleting whole rows and columns of one sheet, with every formula, merge, span, size,
// style record, table, rule and autofilter following. Callers check the arguments; nothing here fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/band_edit.h"
#include "vm/state.h"

namespace vantrel {

// Each takes the sheet key, the first row (column) of the band and its size. A key without a sheet
// changes nothing but formulas on other sheets that name it; the active sheet never changes.
void insert_rows(Vm& vm, std::string_view key, std::uint32_t at, std::uint32_t count);
void delete_rows(Vm& vm, std::string_view key, std::uint32_t at, std::uint32_t count);
void insert_cols(Vm& vm, std::string_view key, std::uint32_t at, std::uint32_t count);
void delete_cols(Vm& vm, std::string_view key, std::uint32_t at, std::uint32_t count);

// What inserting `count` rows (columns) at `at` of the sheet would push past the last row (column) of
// the grid: a non-empty cell ("cell C1048576"), a merge ("merge A1048575:B1048576") or a table
// ("table 'Sales'"); none when everything fits. Spreadsheet applications refuse such an insert rather
// than lose what it pushes off, so the callers do too. Cells already beyond the grid are not counted.
std::optional<std::string> insert_pushes_off_grid(const Vm& vm, std::string_view key, BandAxis axis, std::uint32_t at,
                                                  std::uint32_t count);

// The four above: every new record is built first, then swapped in with steps that cannot throw.
void apply_band_edit(Vm& vm, std::string_view key, BandAxis axis, const BandEdit& edit);
// Fails as apply_band_edit refuses the edit, changing nothing: a delete that takes a table's header row or
// every data row but not the whole table, an edit that takes part of an array formula.
void check_band_edit(const Vm& vm, std::string_view key, BandAxis axis, const BandEdit& edit);

}  // namespace vantrel
