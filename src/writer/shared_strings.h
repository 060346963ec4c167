// The shared-string table of a save: distinct cell texts in first-seen order, and its part.
// Holds views of the model's texts, valid while the model is not changed (a save never changes it).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "types/hash_map.h"

namespace vantrel {

struct SharedStringTable {
    // Invariant: index_of[texts[i]] == i for every i, and nothing else is in index_of.
    std::vector<std::string_view> texts;
    HashMap<std::string_view, std::uint32_t> index_of;

    // The text's index, taking the next one when the text is new.
    std::uint32_t intern(std::string_view text) {
        const auto [slot, inserted] = index_of.try_emplace(text, static_cast<std::uint32_t>(texts.size()));
        if (inserted) texts.push_back(text);
        return slot->second;
    }
};

// The text of xl/sharedStrings.xml: one si per text, each a single t, xml:space="preserve" on texts that
// trimming would change.
std::string write_shared_strings_xml(const std::vector<std::string_view>& texts);

}  // namespace vantrel
