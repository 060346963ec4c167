// Hidden rows and columns of a sheet (read and set) and its explicit row heights and column widths
// (read only). Callers pass an existing sheet's key and check the grid themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "records/spans.h"
#include "vm/state.h"

namespace vantrel {

// Every number covered by the spans, ascending, each once; a span with hi < lo covers nothing.
std::vector<std::uint32_t> covered_indices(std::span<const IndexSpan> spans);

std::vector<std::uint32_t> hidden_rows(const Vm& vm, std::string_view key);
std::vector<std::uint32_t> hidden_columns(const Vm& vm, std::string_view key);

// Hiding appends the span (n, n) unless a span already covers n. Unhiding takes n out of every span
// covering it, splitting a span around it in place; a sheet without hidden spans gets no entry.
// Spans are never sorted or merged.
void set_row_hidden(Vm& vm, std::string_view key, std::uint32_t row, bool hidden);
void set_column_hidden(Vm& vm, std::string_view key, std::uint32_t col, bool hidden);

// The stored height in points of the row, if the file gave it one.
std::optional<double> row_height(const Vm& vm, std::string_view key, std::uint32_t row);
// The width in characters of the first width span containing the column.
std::optional<double> column_width(const Vm& vm, std::string_view key, std::uint32_t col);

}  // namespace vantrel
