// Hidden spans and the row and column sizes of a sheet. Spans keep the order in which they were
// added; readers never expand a span position by position into a set.
#include "vm/row_col_props.h"

#include <algorithm>
#include <string>
#include <utility>

namespace vantrel {
namespace {

using SpanList = std::vector<IndexSpan> HiddenSpans::*;

bool covers(const IndexSpan& span, std::uint32_t n) { return span.lo <= n && n <= span.hi; }

// Returns an empty list when the sheet has no hidden-span entry. Otherwise it flattens the chosen
// list through covered_indices, so unordered or overlapping spans still come out ascending, each
// index once.
std::vector<std::uint32_t> hidden_of(const Vm& vm, std::string_view key, SpanList which) {
    const auto found = vm.hidden_spans.find(key);
    if (found == vm.hidden_spans.end()) return {};
    return covered_indices(found->second.*which);
}

// A sheet with no entry yet gets a fresh HiddenSpans whose other list is empty. An existing list
// gets (n, n) appended at its end, and neighbours are never merged: hiding 4 and then 5 leaves
// (4,4),(5,5).
void hide(Vm& vm, std::string_view key, SpanList which, std::uint32_t n) {
    auto found = vm.hidden_spans.find(key);
    if (found == vm.hidden_spans.end()) {
        HiddenSpans fresh;
        (fresh.*which).push_back({n, n});
        vm.hidden_spans.emplace(std::string(key), std::move(fresh));
        return;
    }
    std::vector<IndexSpan>& spans = found->second.*which;
    if (std::any_of(spans.begin(), spans.end(), [&](const IndexSpan& span) { return covers(span, n); })) return;
    spans.push_back({n, n});
}

// Rebuilds the list in its old order. Each span covering n loses n, and the rest are kept as they
// were.
void unhide(Vm& vm, std::string_view key, SpanList which, std::uint32_t n) {
    const auto found = vm.hidden_spans.find(key);
    if (found == vm.hidden_spans.end()) return;
    std::vector<IndexSpan>& spans = found->second.*which;
    if (std::none_of(spans.begin(), spans.end(), [&](const IndexSpan& span) { return covers(span, n); })) return;
    std::vector<IndexSpan> kept;
    kept.reserve(spans.size() + 1);
    for (const IndexSpan& span : spans) {
        if (!covers(span, n)) {
            kept.push_back(span);
        } else if (span.lo == span.hi) {
            // (n, n): dropped
        } else if (n == span.lo) {
            kept.push_back({n + 1, span.hi});
        } else if (n == span.hi) {
            kept.push_back({span.lo, n - 1});
        } else {
            kept.push_back({span.lo, n - 1});
            kept.push_back({n + 1, span.hi});
        }
    }
    // Even when every span went, the emptied list stays in the map; the sheet's entry is not
    // erased.
    spans.swap(kept);
}

void set_hidden(Vm& vm, std::string_view key, SpanList which, std::uint32_t n, bool hidden) {
    const auto found = vm.hidden_spans.find(key);
    const bool was_hidden = found != vm.hidden_spans.end() &&
                            std::any_of((found->second.*which).begin(), (found->second.*which).end(),
                                        [&](const IndexSpan& span) { return covers(span, n); });
    // Returning when the state already matches means a repeated call neither edits the spans nor
    // marks the sheet's values stale.
    if (hidden == was_hidden) return;
    // SUBTOTAL and AGGREGATE leave hidden rows out.
    if (which == &HiddenSpans::rows) vm.note_values_stale(key);
    if (hidden) {
        hide(vm, key, which, n);
    } else {
        unhide(vm, key, which, n);
    }
}

}  // namespace

// Drops spans with hi < lo, sorts the rest by lo, then writes each span from the cursor onward, so
// overlaps are skipped. Example: (5,7),(2,3),(6,9) sorts to (2,3),(5,7),(6,9). It writes 2,3
// (cursor 4), then 5,6,7 (cursor 8), then starts (6,9) at max(8,6) = 8 and writes 8,9.
std::vector<std::uint32_t> covered_indices(std::span<const IndexSpan> spans) {
    std::vector<IndexSpan> sorted;
    sorted.reserve(spans.size());
    for (const IndexSpan& span : spans) {
        if (span.lo <= span.hi) sorted.push_back(span);
    }
    std::sort(sorted.begin(), sorted.end(), [](const IndexSpan& a, const IndexSpan& b) { return a.lo < b.lo; });
    std::vector<std::uint32_t> out;
    // Widened so that a span ending at the largest index does not wrap the cursor.
    std::uint64_t next = 0;  // the lowest number not yet written
    for (const IndexSpan& span : sorted) {
        // The loop counter is 64-bit as well, so `n <= span.hi` stops even when hi is the largest
        // 32-bit index.
        for (std::uint64_t n = std::max<std::uint64_t>(next, span.lo); n <= span.hi; ++n) {
            out.push_back(static_cast<std::uint32_t>(n));
        }
        next = std::max<std::uint64_t>(next, std::uint64_t{span.hi} + 1);
    }
    return out;
}

std::vector<std::uint32_t> hidden_rows(const Vm& vm, std::string_view key) {
    return hidden_of(vm, key, &HiddenSpans::rows);
}

std::vector<std::uint32_t> hidden_columns(const Vm& vm, std::string_view key) {
    return hidden_of(vm, key, &HiddenSpans::columns);
}

void set_row_hidden(Vm& vm, std::string_view key, std::uint32_t row, bool hidden) {
    set_hidden(vm, key, &HiddenSpans::rows, row, hidden);
}

void set_column_hidden(Vm& vm, std::string_view key, std::uint32_t col, bool hidden) {
    set_hidden(vm, key, &HiddenSpans::columns, col, hidden);
}

// Both a sheet with no heights and a row without a height give nullopt.
std::optional<double> row_height(const Vm& vm, std::string_view key, std::uint32_t row) {
    const auto sheet = vm.row_heights.find(key);
    if (sheet == vm.row_heights.end()) return std::nullopt;
    const auto found = sheet->second.find(row);
    if (found == sheet->second.end()) return std::nullopt;
    return found->second;
}

// The spans are scanned in stored order with no sorting assumed. It gives nullopt when the sheet
// has no width list or no span contains the column.
std::optional<double> column_width(const Vm& vm, std::string_view key, std::uint32_t col) {
    const auto sheet = vm.column_widths.find(key);
    if (sheet == vm.column_widths.end()) return std::nullopt;
    for (const WidthSpan& span : sheet->second) {
        if (span.lo <= col && col <= span.hi) return span.width;
    }
    return std::nullopt;
}

}  // namespace vantrel

