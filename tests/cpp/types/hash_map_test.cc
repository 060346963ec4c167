// HashMap and HashSet when building a key or a value throws: the table is left as it was, with no slot
// taken by a half-built element (the sanitizers watch the table's destruction), and goes on working.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>

#include "types/hash_map.h"

namespace vantrel {
namespace {

int g_copies_left = -1;  // copies allowed before one throws; -1 for no limit

// Text whose copy can be made to throw, as a copy that runs out of memory does; moving never throws.
struct Fragile {
    std::string text;

    Fragile() = default;
    explicit Fragile(std::string t) : text(std::move(t)) {}
    Fragile(const Fragile& other) : text(other.text) {
        if (g_copies_left == 0) throw std::runtime_error("copy refused");
        if (g_copies_left > 0) --g_copies_left;
    }
    Fragile(Fragile&&) noexcept = default;
    Fragile& operator=(const Fragile&) = default;
    Fragile& operator=(Fragile&&) noexcept = default;
    bool operator==(const Fragile& other) const { return text == other.text; }
    template <typename H>
    friend H AbslHashValue(H h, const Fragile& f) {
        return H::combine(std::move(h), f.text);
    }
};

// Each way in with a copy that throws, on a table with room to spare and on one that must grow.
template <typename Insert>
void expect_sound_after_refused_copy(Insert&& insert) {
    for (const int size : {3, 7, 14, 28}) {
        HashMap<Fragile, Fragile> map;
        for (int i = 0; i < size; ++i) map.try_emplace(Fragile(std::to_string(i)), Fragile("v" + std::to_string(i)));
        g_copies_left = 0;
        EXPECT_THROW(insert(map), std::runtime_error) << size;
        g_copies_left = -1;
        EXPECT_EQ(map.size(), static_cast<std::size_t>(size));
        std::size_t seen = 0;
        for (const auto& [key, value] : map) seen += value.text == "v" + key.text;
        EXPECT_EQ(seen, static_cast<std::size_t>(size));
        EXPECT_FALSE(map.contains(Fragile("new")));
        insert(map);
        EXPECT_EQ(map.at(Fragile("new")).text, "fresh");
        const HashMap<Fragile, Fragile> copy = map;
        EXPECT_EQ(copy.size(), map.size());
    }
}

TEST(HashMap, RefusedKeyOrValueCopyLeavesNoHalfBuiltSlot) {
    const Fragile key("new");
    const Fragile value("fresh");
    expect_sound_after_refused_copy([&](auto& map) { map.try_emplace(key, value); });
    expect_sound_after_refused_copy([&](auto& map) { map.try_emplace(Fragile("new"), value); });
    expect_sound_after_refused_copy([&](auto& map) { map.insert_or_assign(key, value); });
    expect_sound_after_refused_copy([&](auto& map) { map.emplace(key, value); });
    expect_sound_after_refused_copy([&](auto& map) {
        map.insert(std::pair<const Fragile, Fragile>(Fragile("new"), Fragile("fresh")));
    });
    expect_sound_after_refused_copy([&](auto& map) {
        const std::pair<const Fragile, Fragile> element(Fragile("new"), Fragile("fresh"));
        map.insert(element);
    });
    expect_sound_after_refused_copy([&](auto& map) { map[key] = value; });
}

TEST(HashMap, RefusedCopyOfAWholeTableLeavesTheOriginal) {
    HashMap<Fragile, Fragile> map;
    for (int i = 0; i < 20; ++i) map.try_emplace(Fragile(std::to_string(i)), Fragile("v"));
    g_copies_left = 15;  // partway through the elements
    EXPECT_THROW((HashMap<Fragile, Fragile>(map)), std::runtime_error);
    g_copies_left = -1;
    EXPECT_EQ(map.size(), 20u);
}

TEST(HashSet, RefusedCopyLeavesNoHalfBuiltSlot) {
    for (const int size : {3, 7, 14}) {
        HashSet<Fragile> set;
        for (int i = 0; i < size; ++i) set.insert(Fragile(std::to_string(i)));
        const Fragile item("new");
        g_copies_left = 0;
        EXPECT_THROW(set.insert(item), std::runtime_error);
        EXPECT_THROW(set.emplace(item), std::runtime_error);
        g_copies_left = -1;
        EXPECT_EQ(set.size(), static_cast<std::size_t>(size));
        set.insert(item);
        EXPECT_TRUE(set.contains(item));
    }
}

}  // namespace
}  // namespace vantrel
