// The shift rule of row and column insertion and deletion, in 64-bit arithmetic so that nothing wraps.
// Must stay a pure function of its arguments: every record of every sheet shifts through it.
#include "records/band_edit.h"

#include <limits>

namespace vantrel {
namespace {

constexpr std::int64_t kLastNumber = std::numeric_limits<std::uint32_t>::max();

}  // namespace

std::optional<ShiftedSpan> shift_span(std::uint32_t lo, std::uint32_t hi, const BandEdit& edit) {
    if (edit.count == 0) return ShiftedSpan{lo, hi};
    const std::int64_t at = edit.at;
    const std::int64_t end = at + edit.count;
    std::int64_t new_lo = lo;
    std::int64_t new_hi = hi;
    if (edit.kind == BandEdit::Kind::Insert) {
        if (lo >= at) new_lo += edit.count;
        if (hi >= at) new_hi += edit.count;
        if (new_lo > kLastNumber) return std::nullopt;
        if (new_hi > kLastNumber) new_hi = kLastNumber;
        return ShiftedSpan{static_cast<std::uint32_t>(new_lo), static_cast<std::uint32_t>(new_hi)};
    }
    if (lo >= end) {
        new_lo = lo - std::int64_t{edit.count};
    } else if (lo >= at) {
        new_lo = at;
    }
    if (hi >= end) {
        new_hi = hi - std::int64_t{edit.count};
    } else if (hi >= at) {
        new_hi = at - 1;
    }
    if (new_hi < new_lo || new_hi < 0) return std::nullopt;
    return ShiftedSpan{static_cast<std::uint32_t>(new_lo), static_cast<std::uint32_t>(new_hi)};
}

std::optional<CellRect> shift_rect(const CellRect& rect, BandAxis axis, const BandEdit& edit) {
    CellRect out = rect;
    const bool rows = axis == BandAxis::Rows;
    const auto span = shift_span(rows ? rect.first_row : rect.first_col, rows ? rect.last_row : rect.last_col, edit);
    if (!span) return std::nullopt;
    (rows ? out.first_row : out.first_col) = span->lo;
    (rows ? out.last_row : out.last_col) = span->hi;
    return out;
}

}  // namespace vantrel
