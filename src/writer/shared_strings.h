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
    // Invariant: index_of[texts[i]] == i for every plain text i, rich_index_of[texts[i]] == i for every
    // rich item i (those with rich[i] set), and nothing else is in either.
    std::vector<std::string_view> texts;
    HashMap<std::string_view, std::uint32_t> index_of;
    HashMap<std::string_view, std::uint32_t> rich_index_of;
    std::vector<bool> rich;  // per text, up to the last rich item: its text is an item's content with runs

    // The text's index, taking the next one when the text is new.
    std::uint32_t intern(std::string_view text) {
        const auto [slot, inserted] = index_of.try_emplace(text, static_cast<std::uint32_t>(texts.size()));
        if (inserted) texts.push_back(text);
        return slot->second;
    }

    // The index of an item whose content (text runs as a shared-string item holds them) is given.
    std::uint32_t intern_rich(std::string_view content) {
        const auto [slot, inserted] = rich_index_of.try_emplace(content, static_cast<std::uint32_t>(texts.size()));
        if (inserted) {
            rich.resize(texts.size());
            rich.push_back(true);
            texts.push_back(content);
        }
        return slot->second;
    }
};

// The text of xl/sharedStrings.xml: one si per text, each a single t, xml:space="preserve" on texts that
// trimming would change; an item marked rich holds its content as it is.
std::string write_shared_strings_xml(const std::vector<std::string_view>& texts, const std::vector<bool>& rich = {});

}  // namespace vantrel
