// BandEdit: one insertion or deletion of whole rows or columns, and the shift rule every record follows.
// Pure arithmetic on numbers and spans; never wraps a number past 4,294,967,295 into a small one.
#pragma once

#include <cstdint>
#include <optional>

#include "records/cell_rect.h"

namespace vantrel {

enum class BandAxis : std::uint8_t { Rows, Columns };

struct BandEdit {
    enum class Kind : std::uint8_t { Insert, Delete };
    Kind kind = Kind::Insert;
    std::uint32_t at = 0;     // insert: the first new number; delete: the first number removed
    std::uint32_t count = 0;  // numbers inserted or removed
};

// Where a number lands: none when a delete's band holds it, or when an insert would push it past
// 4,294,967,295 (it leaves the numbers, as a deleted band leaves the sheet).
inline std::optional<std::uint32_t> shift_number(std::uint32_t x, const BandEdit& edit) {
    if (x < edit.at || edit.count == 0) return x;
    if (edit.kind == BandEdit::Kind::Insert) {
        const std::uint64_t moved = std::uint64_t{x} + edit.count;
        if (moved > 0xFFFF'FFFFu) return std::nullopt;
        return static_cast<std::uint32_t>(moved);
    }
    if (std::uint64_t{x} < std::uint64_t{edit.at} + edit.count) return std::nullopt;
    return x - edit.count;
}

struct ShiftedSpan {
    std::uint32_t lo = 0;
    std::uint32_t hi = 0;
};

// An inclusive span after the edit: an insert inside it widens it, a delete trims it; none when the
// delete covered it whole. The part an insert pushes past 4,294,967,295 is cut off; a span that would
// start past it is dropped.
std::optional<ShiftedSpan> shift_span(std::uint32_t lo, std::uint32_t hi, const BandEdit& edit);

// A rectangle's rows (or columns) shifted as a span, the other coordinates kept; none when dropped.
std::optional<CellRect> shift_rect(const CellRect& rect, BandAxis axis, const BandEdit& edit);

}  // namespace vantrel
