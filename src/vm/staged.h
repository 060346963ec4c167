// Pieces of the two-phase edits (band edits, rename, range move): a record rebuilt aside and the entry it
// will replace, and a formula text made aside for a cell. Committing them never allocates or throws.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "records/cell.h"

namespace vantrel {

// A rebuilt per-sheet record and the entry it replaces, found before anything changed.
template <typename Map>
struct Replacement {
    typename Map::iterator entry;
    typename Map::mapped_type value;
    void commit() noexcept { entry->second = std::move(value); }
};

// build(old record) for the sheet's entry; none when the sheet has no entry.
template <typename Map, typename Build>
std::optional<Replacement<Map>> rebuild(Map& map, std::string_view key, Build&& build) {
    const auto entry = map.find(key);
    if (entry == map.end()) return std::nullopt;
    return Replacement<Map>{entry, build(std::as_const(entry->second))};
}

template <typename Map>
void commit(std::optional<Replacement<Map>>& replacement) noexcept {
    if (replacement) replacement->commit();
}

// A cell's new formula text. The cell pointer stays valid only while its table neither grows nor rehashes.
struct FormulaUpdate {
    Cell* cell;
    std::unique_ptr<std::string> text;
    void commit() noexcept { cell->adopt_formula(std::move(text)); }
};

// A formula text already replaced where it is stored, with the text it replaced; undo() puts that back.
struct FormulaSwap {
    std::string* text;
    std::string previous;
    void undo() noexcept { text->swap(previous); }
};

}  // namespace vantrel
