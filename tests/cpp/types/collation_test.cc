#include "types/collation.h"

#include "types/unicode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {
namespace {

int sign(std::weak_ordering order) { return order < 0 ? -1 : order > 0 ? 1 : 0; }

// Random texts over every ASCII character, the skipped and ignored ones included, often sharing prefixes.
std::vector<std::string> ascii_texts(std::size_t n) {
    std::mt19937 random(3);
    std::vector<std::string> texts;
    for (std::size_t k = 0; k < n; ++k) {
        std::string text = k > 0 && random() % 3 == 0 ? texts[random() % k].substr(0, random() % 4) : std::string();
        for (std::size_t len = random() % 6; len > 0; --len) {
            const unsigned pick = random() % 4;
            text.push_back(pick == 0 ? static_cast<char>(random() % 128) : "aAbB-'1 _zZ"[random() % 11]);
        }
        texts.push_back(std::move(text));
    }
    return texts;
}

// The ASCII table is the collator's own order: a text starting with a letter ICU must handle (so that
// the table is not used) orders every pair as the table does.
TEST(Collation, AsciiTableAgreesWithTheCollator) {
    const std::vector<std::string> texts = ascii_texts(400);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        for (std::size_t j = 0; j < texts.size(); j += 7) {
            const int fast = sign(collate_texts(texts[i], texts[j]));
            const int slow = sign(collate_texts("é" + texts[i], "é" + texts[j]));
            ASSERT_EQ(fast, slow) << '"' << texts[i] << "\" vs \"" << texts[j] << '"';
        }
    }
}

// Keys order as the comparison does, whichever kind a batch gets: rank keys for ASCII texts, the
// collator's keys once one text is not ASCII.
TEST(Collation, KeysOrderAsTheComparison) {
    std::vector<std::string> texts = ascii_texts(300);
    const char* more[] = {"Émile", "éclair", "Eclair", "ÉCLAIR", "é-clair", "zoë", "a-ç", "", "\xff\xfe"};
    for (const char* text : more) texts.emplace_back(text);
    for (const std::size_t ascii_only : {texts.size() - std::size(more), texts.size()}) {
        const std::vector<std::string_view> batch(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(ascii_only));
        const std::vector<std::string> keys = collation_keys(batch);
        for (std::size_t i = 0; i < batch.size(); ++i) {
            for (std::size_t j = 0; j < batch.size(); j += 5) {
                ASSERT_EQ(sign(keys[i] <=> keys[j]), sign(collate_texts(batch[i], batch[j])))
                    << '"' << batch[i] << "\" vs \"" << batch[j] << '"';
            }
        }
    }
}

TEST(Collation, ExcelsOrder) {
    struct Case {
        std::string_view a;
        std::string_view b;
        int expected;
    };
    for (const Case& c : std::vector<Case>{
             {"Adam", "Émile", -1},
             {"Émile", "Zoe", -1},
             {"eclair", "Éclair", -1},  // only the accent tells them apart
             {"Apple", "apple", 0},
             {"ÄPFEL", "äpfel", 0},
             {"STRASSE", "straße", 0},
             {"a-c", "ab", 1},
             // Ties of the collation: the text with the hyphen or apostrophe goes last.
             {"a-c", "ac", 1},
             {"AB-100", "ab100", 1},
             {"o'neil", "oneil", 1},
             {"a-b", "ab-", 1},
             {"", "-", -1},
             {"a c", "ab", -1},
             {"9", "a", -1},
             {"10", "9", -1},
             {"résumé", "resume", 1},
         }) {
        EXPECT_EQ(sign(collate_texts(c.a, c.b)), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(sign(collate_texts(c.b, c.a)), -c.expected) << c.b << " vs " << c.a;
    }
}

// Texts that fold, collate or skip in ways of their own: the order is one order (a sort by it is sorted
// for every pair), equal exactly when "=" takes the texts for one.
TEST(Collation, OneOrderEqualExactlyForTheSameText) {
    const std::vector<std::string> pieces = {"a", "A", "é", "É", "e\u0301", "ß", "ss", "SS", "ẞ", "\u212A", "k",
                                             "ς", "σ", "Σ", "İ", "i", "ﬁ", "fi", "-", "'", "\x01", "\u200B", " ",
                                             "1", "Ａ", "\u00AD"};
    std::mt19937 random(5);
    std::vector<std::string> texts;
    for (std::size_t k = 0; k < 400; ++k) {
        std::string text;
        for (std::size_t len = random() % 4; len > 0; --len) text += pieces[random() % pieces.size()];
        texts.push_back(std::move(text));
    }
    for (const std::string& a : texts) {
        for (const std::string& b : texts) {
            const std::strong_ordering order = collate_texts(a, b);
            ASSERT_EQ(order == 0, same_text_ignoring_case(a, b)) << '"' << a << "\" vs \"" << b << '"';
            ASSERT_EQ(sign(order), -sign(collate_texts(b, a))) << '"' << a << "\" vs \"" << b << '"';
        }
    }
    std::sort(texts.begin(), texts.end(), [](const std::string& a, const std::string& b) { return collate_texts(a, b) < 0; });
    for (std::size_t i = 0; i < texts.size(); ++i) {
        for (std::size_t j = i + 1; j < texts.size(); ++j) {
            ASSERT_LE(sign(collate_texts(texts[i], texts[j])), 0) << '"' << texts[i] << "\" vs \"" << texts[j] << '"';
        }
    }
    const std::vector<std::string_view> views(texts.begin(), texts.end());
    const std::vector<std::string> keys = collation_keys(views);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        for (std::size_t j = 0; j < keys.size(); j += 3) {
            ASSERT_EQ(sign(keys[i] <=> keys[j]), sign(collate_texts(texts[i], texts[j])))
                << '"' << texts[i] << "\" vs \"" << texts[j] << '"';
        }
    }
}

}  // namespace
}  // namespace vantrel
