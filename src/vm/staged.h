// Pieces of the two-phase edits (band edits, rename, range move): a record rebuilt aside and the entry it
// will replace, and a formula text made aside for a cell. Committing them never allocates or throws.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// Formula texts replaced where they are stored: every replaced text is kept in one buffer, so that a
// later failure of the edit can put each back, and no old text is freed on its own.
class FormulaUndo {
public:
    void reserve(std::size_t formulas) { entries_.reserve(formulas); }
    // Keeps the old text, then stores the new one; throws, with `stored` unchanged, only before that.
    void replace(std::string& stored, std::string_view text) {
        const std::size_t at = saved_.size();
        saved_.append(stored);
        entries_.push_back({&stored, at, stored.size()});  // room was reserved: cannot throw
        stored.assign(text);
    }
    // Each string still has the capacity its old text had, so putting it back never allocates.
    void undo() noexcept {
        for (const Entry& entry : entries_) entry.stored->assign(std::string_view(saved_).substr(entry.at, entry.size));
        entries_.clear();
    }

private:
    struct Entry {
        std::string* stored;
        std::size_t at;
        std::size_t size;
    };
    std::vector<Entry> entries_;
    std::string saved_;
};

}  // namespace vantrel
