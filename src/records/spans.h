// Inclusive runs of rows or columns: hidden runs, column widths and column styles.
// Plain data; the reader fills them, the model keeps them, the writer prints them; no checks here.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vantrel {

// An inclusive run lo..hi of row or column numbers (counted from 1); kept as read, neither sorted nor merged.
struct IndexSpan {
    std::uint32_t lo = 0;
    std::uint32_t hi = 0;
    friend bool operator==(const IndexSpan&, const IndexSpan&) = default;
};

// The spans sorted by their first number and joined where they touch or overlap; empty spans dropped.
std::vector<IndexSpan> merged_spans(std::span<const IndexSpan> spans);

// Columns lo..hi with one width in characters. A file may give a width without calling it custom, and
// may mark it as fitted to the contents; both flags are written back as read.
struct WidthSpan {
    std::uint32_t lo = 0;
    std::uint32_t hi = 0;
    double width = 0;
    bool custom = true;
    bool best_fit = false;
    friend bool operator==(const WidthSpan&, const WidthSpan&) = default;
};

// Columns lo..hi with one style index (a position among the source file's cell formats).
struct StyleSpan {
    std::uint32_t lo = 0;
    std::uint32_t hi = 0;
    std::uint32_t style = 0;
    friend bool operator==(const StyleSpan&, const StyleSpan&) = default;
};

// Columns lo..hi grouped to an outline level (1..7), `collapsed` on the column that closes a group.
struct OutlineSpan {
    std::uint32_t lo = 0;
    std::uint32_t hi = 0;
    std::uint8_t level = 0;
    bool collapsed = false;
    friend bool operator==(const OutlineSpan&, const OutlineSpan&) = default;
};

// A row's outline as a row map keeps it: the level in the low byte, kRowCollapsed for a collapsed row.
inline constexpr std::uint32_t kRowCollapsed = 0x100;

}  // namespace vantrel
