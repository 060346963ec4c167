// Text order over ICU's root collator. ASCII texts, the common case, take a table of the collator's own
// order of the ASCII characters instead of a call into ICU per comparison; both paths give one order, and
// both break the collation's ties by one rule over the case-folded texts.
#include "types/collation.h"

#include "types/unicode.h"

#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <new>
#include <numeric>
#include <stdexcept>

namespace vantrel {
namespace {

constexpr std::size_t kAscii = 128;

// The root collator at secondary strength (case is a tertiary difference, accents a secondary one), and
// each ASCII character's place in its order: 0 for one it skips. `ascii_tied` marks the characters whose
// rank alone does not say which character (up to case) stood there: the skipped ones, and any sharing its
// rank with another letter. Only a text holding one can tie with a text that is not the same.
struct Collation {
    UCollator* collator = nullptr;
    std::array<std::uint8_t, kAscii> ascii_rank{};
    std::array<bool, kAscii> ascii_tied{};
};

bool skipped_by_us(char c) { return c == '-' || c == '\''; }

void throw_if_out_of_memory(UErrorCode status) {
    if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
}

UCollationResult compare_units(const UCollator* collator, char16_t a, const char16_t* b, int32_t b_size) {
    const UChar one = a;
    return ucol_strcoll(collator, &one, 1, reinterpret_cast<const UChar*>(b), b_size);
}

// The ASCII characters sorted by the collator itself, equal ones sharing a rank; a character it orders
// with the empty text (a control character) and the two the sheet's order skips get 0.
std::array<std::uint8_t, kAscii> ascii_ranks(const UCollator* collator) {
    std::array<char16_t, kAscii> chars{};
    std::iota(chars.begin(), chars.end(), char16_t{0});
    std::stable_sort(chars.begin(), chars.end(), [&](char16_t a, char16_t b) {
        return compare_units(collator, a, &b, 1) == UCOL_LESS;
    });
    std::array<std::uint8_t, kAscii> rank{};
    std::uint8_t next = 0;
    const char16_t* previous = nullptr;
    for (const char16_t& c : chars) {
        if (compare_units(collator, c, &c, 0) == UCOL_EQUAL || skipped_by_us(static_cast<char>(c))) continue;
        if (previous == nullptr || compare_units(collator, c, previous, 1) != UCOL_EQUAL) ++next;
        rank[c] = next;
        previous = &c;
    }
    return rank;
}

// One collator for every thread, never freed: comparisons and keys only read it, which ICU allows from
// any number of threads at once.
const Collation& collation() {
    static const Collation shared = [] {
        UErrorCode status = U_ZERO_ERROR;
        Collation c;
        c.collator = ucol_open("", &status);
        ucol_setStrength(c.collator, UCOL_SECONDARY);
        // Composed and decomposed accents order alike.
        ucol_setAttribute(c.collator, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
        if (U_FAILURE(status)) {
            ucol_close(c.collator);
            throw_if_out_of_memory(status);
            throw std::runtime_error("ICU collator unavailable");
        }
        c.ascii_rank = ascii_ranks(c.collator);
        for (std::size_t a = 0; a < kAscii; ++a) {
            c.ascii_tied[a] = c.ascii_rank[a] == 0;
            for (std::size_t b = 0; b < kAscii; ++b) {
                if (c.ascii_rank[b] == c.ascii_rank[a] && first_lower(a) != first_lower(b)) c.ascii_tied[a] = true;
            }
        }
        return c;
    }();
    return shared;
}

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < kAscii; });
}

// The ranks of an ASCII text's characters, skipped ones left out.
template <typename Fn>
void for_each_rank(const Collation& c, std::string_view text, Fn&& fn) {
    for (const char ch : text) {
        if (const std::uint8_t rank = c.ascii_rank[static_cast<unsigned char>(ch)]; rank != 0) fn(rank);
    }
}

// Where a byte of a folded text stands when the collation ties two texts: an ASCII character the
// collation skips after every other byte (the text with a hyphen after the one without), ASCII letters
// without case, every other byte as itself. The same rule on both paths, so that one order holds.
unsigned tie_rank(const Collation& c, char ch) {
    const auto b = static_cast<unsigned char>(ch);
    if (b >= kAscii) return b;
    return c.ascii_rank[b] == 0 ? 256 + b : static_cast<unsigned>(first_lower(b));
}

std::strong_ordering tie_order(const Collation& c, std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (const auto order = tie_rank(c, a[i]) <=> tie_rank(c, b[i]); order != 0) return order;
    }
    return a.size() <=> b.size();
}

// The tie ranks as bytes of a key, in their order and with no code a prefix of another: one byte for a
// rank below 0xFE, two for the rest.
void append_tie_key(const Collation& c, std::string_view text, std::string& key) {
    key.push_back('\0');  // below every byte of a collation key, which holds no zero byte
    for (const char ch : text) {
        const unsigned rank = tie_rank(c, ch);
        if (rank < 0xFE) {
            key.push_back(static_cast<char>(rank));
        } else {
            key.push_back(static_cast<char>(0xFE));
            key.push_back(static_cast<char>(rank - 0xFE));
        }
    }
}

std::weak_ordering ascii_order(const Collation& c, std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    for (;;) {
        while (i < a.size() && c.ascii_rank[static_cast<unsigned char>(a[i])] == 0) ++i;
        while (j < b.size() && c.ascii_rank[static_cast<unsigned char>(b[j])] == 0) ++j;
        if (i == a.size() || j == b.size()) return (i == a.size() ? 0 : 1) <=> (j == b.size() ? 0 : 1);
        const auto order = c.ascii_rank[static_cast<unsigned char>(a[i])] <=> c.ascii_rank[static_cast<unsigned char>(b[j])];
        if (order != 0) return order;
        ++i;
        ++j;
    }
}

// The text without the characters the sheet's order skips; the text itself when it has none.
std::string_view without_skipped(std::string_view text, std::string& room) {
    if (std::none_of(text.begin(), text.end(), skipped_by_us)) return text;
    room.clear();
    std::copy_if(text.begin(), text.end(), std::back_inserter(room), [](char ch) { return !skipped_by_us(ch); });
    return room;
}

int32_t length_of(std::string_view text) {
    // A cell holds at most 32,767 characters; a longer text orders by its first 2^31 - 1 bytes.
    return static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
}

std::string icu_key(const UCollator* collator, std::string_view text, std::u16string& units) {
    std::string room;
    const std::string_view kept = without_skipped(text, room);
    units.resize(kept.size());  // UTF-16 never takes more units than UTF-8 takes bytes
    UErrorCode status = U_ZERO_ERROR;
    int32_t size = 0;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(units.data()), static_cast<int32_t>(units.size()), &size, kept.data(),
                         length_of(kept), 0xFFFD, nullptr, &status);
    throw_if_out_of_memory(status);
    if (U_FAILURE(status)) size = 0;
    std::string key(16 + 2 * static_cast<std::size_t>(size), '\0');
    for (;;) {
        const int32_t needed = ucol_getSortKey(collator, reinterpret_cast<const UChar*>(units.data()), size,
                                               reinterpret_cast<std::uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
        if (needed == 0) throw std::bad_alloc();  // ICU's only failure here
        if (static_cast<std::size_t>(needed) <= key.size()) {
            key.resize(static_cast<std::size_t>(needed) - 1);  // no zero byte inside; drop the closing one
            return key;
        }
        key.assign(static_cast<std::size_t>(needed), '\0');
    }
}

}  // namespace

std::strong_ordering collate_texts(std::string_view a, std::string_view b) {
    const Collation& c = collation();
    if (is_ascii(a) && is_ascii(b)) {
        const std::weak_ordering order = ascii_order(c, a, b);
        if (order != 0) return order < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
        return tie_order(c, a, b);
    }
    // The folded texts are collated, so that texts "=" takes for one are equal here whatever the collator
    // makes of their case.
    const std::string folded_a = fold_case(a);
    const std::string folded_b = fold_case(b);
    if (folded_a == folded_b) return std::strong_ordering::equal;
    std::string room_a;
    std::string room_b;
    const std::string_view x = without_skipped(folded_a, room_a);
    const std::string_view y = without_skipped(folded_b, room_b);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = ucol_strcollUTF8(c.collator, x.data(), length_of(x), y.data(), length_of(y), &status);
    throw_if_out_of_memory(status);
    if (U_FAILURE(status)) return folded_a <=> folded_b;
    if (result == UCOL_LESS) return std::strong_ordering::less;
    if (result == UCOL_GREATER) return std::strong_ordering::greater;
    return tie_order(c, folded_a, folded_b);
}

std::vector<std::string> collation_keys(std::span<const std::string_view> texts) {
    const Collation& c = collation();
    std::vector<std::string> keys(texts.size());
    if (std::all_of(texts.begin(), texts.end(), is_ascii)) {
        for (std::size_t k = 0; k < texts.size(); ++k) {
            keys[k].reserve(texts[k].size());
            bool tied = false;
            for (const char ch : texts[k]) tied = tied || c.ascii_tied[static_cast<unsigned char>(ch)];
            for_each_rank(c, texts[k], [&](std::uint8_t rank) { keys[k].push_back(static_cast<char>(rank)); });
            // Without such a character the ranks say the whole text up to case, and a text that ties with
            // it holds one and goes after it: a key that ends first orders first.
            if (tied) append_tie_key(c, texts[k], keys[k]);
        }
        return keys;
    }
    std::u16string units;
    for (std::size_t k = 0; k < texts.size(); ++k) {
        const std::string folded = fold_case(texts[k]);
        keys[k] = icu_key(c.collator, folded, units);
        append_tie_key(c, folded, keys[k]);
    }
    return keys;
}

}  // namespace vantrel
