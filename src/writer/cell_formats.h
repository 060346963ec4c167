// The cell format builder: one pending StyleEdit turned into a cell format record on top of a base format,
// with the font, fill and border records it needs. Records are only ever appended or reused, never changed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/style_edit.h"
#include "types/hash_map.h"
#include "writer/styles.h"

namespace vantrel {

// One record list of a pass. A record's position is its id; reuse always takes the first equal record.
class RecordList {
public:
    explicit RecordList(std::vector<std::string> records);
    std::size_t size() const { return records_.size(); }
    // The record at `index`, or `fallback` when the index is not below the size.
    std::string_view at_or(std::uint32_t index, std::string_view fallback) const {
        return index < records_.size() ? std::string_view(records_[index]) : fallback;
    }
    // The index of the first record equal to `record`, appending it when there is none.
    std::uint32_t intern(std::string record);
    const std::vector<std::string>& records() const { return records_; }

private:
    std::vector<std::string> records_;
    HashMap<std::string, std::uint32_t> first_;
};

// The working lists of one pass over a styles text, and the text itself for the named-style lookup.
struct StylePassLists {
    explicit StylePassLists(std::string_view styles);
    StylePassLists(std::string_view styles, StyleRecords records);

    std::string_view styles;
    RecordList fonts;
    RecordList fills;
    RecordList borders;
    RecordList cell_xfs;
    std::vector<std::string_view> cell_style_xfs;  // views into `styles`
    // (base index, edit) to the built index: building is deterministic and the lists only grow, so an edit
    // shared by many cells is built once per base format. The edits must outlive the lists.
    HashMap<std::pair<std::uint32_t, const StyleEdit*>, std::uint32_t> built;

    // The styles text with the four lists written back.
    std::string write_back() const;
};

// The index in cell_xfs of `edit` applied on top of cell format `base`. Fails "named style '{}' not found in
// this file's <cellStyles>" for a named style the styles text does not define.
std::uint32_t build_cell_xf(StylePassLists& lists, std::uint32_t base, const StyleEdit& edit);

}  // namespace vantrel
