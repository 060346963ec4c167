// Inserting and deleting whole rows and columns of one sheet, with every formula, merge, span, size,
// style record, table, rule and autofilter following. Callers check the arguments; nothing here fails.
#pragma once

#include <cstdint>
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

// The four above: every new record is built first, then swapped in with steps that cannot throw.
void apply_band_edit(Vm& vm, std::string_view key, BandAxis axis, const BandEdit& edit);

}  // namespace vantrel
