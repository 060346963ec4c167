// Style and number-format edits of the workbook model: recorded per cell, row and column, and kept until a
// save resolves them against the styles part. Never checks the sheet or the grid; callers do.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/cell_rect.h"
#include "records/style_edit.h"
#include "vm/state.h"

namespace vantrel {

// A rectangle edit stores one entry per cell; this many cells is the most one call may cover.
inline constexpr std::uint64_t kMaxStyledCells = 10'000'000;

// Folds a newer patch into the accumulated edit, part by part: fields and border sides given later replace
// earlier ones, parts the patch lacks stay.
void merge_style_patch(StyleEdit& into, const StyleEdit& patch);

// Every cell of the rectangle merges the patch into its pending edit. The rectangle edits below fail
// "range {} holds {} cells, ..." for more than kMaxStyledCells cells, before anything changes.
void set_style(Vm& vm, std::string_view key, const CellRect& rect, const StyleEdit& patch);
// Every destination cell takes the source cell's format at save, replacing an earlier source.
void copy_style(Vm& vm, std::string_view key, CellPos source, const CellRect& dest);
void set_row_style(Vm& vm, std::string_view key, std::uint32_t row, const StyleEdit& patch);
void set_column_style(Vm& vm, std::string_view key, std::uint32_t col, const StyleEdit& patch);
// The code becomes every cell's current code and its pending edit.
void set_number_format(Vm& vm, std::string_view key, const CellRect& rect, std::string_view code);
// The current code of a cell of the active sheet, or null.
const std::string* get_cell_number_format(const Vm& vm, std::uint32_t row, std::uint32_t col);

}  // namespace vantrel
