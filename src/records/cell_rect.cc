// A1 text of cell rectangles.
// Never fails: every rectangle has a text, row and column 0 included.
#include "records/cell_rect.h"

#include "types/a1.h"

namespace vantrel {

std::string format_range_a1(const CellRect& rect) {
    std::string out;
    append_a1_column_letters(out, rect.first_col);
    out += std::to_string(rect.first_row);
    out += ':';
    append_a1_column_letters(out, rect.last_col);
    out += std::to_string(rect.last_row);
    return out;
}

std::string format_sqref(std::span<const CellRect> areas) {
    std::string out;
    for (const CellRect& rect : areas) {
        if (!out.empty()) out += ' ';
        if (rect.first_row == rect.last_row && rect.first_col == rect.last_col) {
            out += a1_cell_text(rect.first_row, rect.first_col);
        } else {
            out += format_range_a1(rect);
        }
    }
    return out;
}

}  // namespace vantrel
