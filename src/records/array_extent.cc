// The extent record's small queries. Reads only.
#include "records/array_extent.h"

#include <algorithm>

namespace vantrel {

ExtentSize fixed_extent_size(const ArrayFormulaMark& mark) {
    if (!mark.fixed()) return {};
    const std::uint32_t cols = mark.fixed_cols;
    const auto rows = static_cast<std::uint32_t>(std::min<std::uint64_t>(mark.fixed_rows, std::max<std::uint64_t>(1, kMostExtentCells / cols)));
    return {rows, cols};
}

}  // namespace vantrel
