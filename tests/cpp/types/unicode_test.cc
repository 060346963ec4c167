#include "types/unicode.h"

#include <gtest/gtest.h>
#include <unicode/ucasemap.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {
namespace {

// ICU's own full case folding of a UTF-8 text: what the ASCII path and the comparison are held against.
std::string icu_fold(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* map = ucasemap_open("", 0, &status);
    std::string out(text.size() * 3 + 8, '\0');
    const int32_t size = ucasemap_utf8FoldCase(map, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                               static_cast<int32_t>(text.size()), &status);
    ucasemap_close(map);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    out.resize(static_cast<std::size_t>(size));
    return out;
}

TEST(CaseFold, AsciiFoldsAsIcuFolds) {
    std::string every;
    for (int c = 0; c < 128; ++c) every.push_back(static_cast<char>(c));
    EXPECT_EQ(fold_case(every), icu_fold(every));
    // Beside a character ICU must fold, the same text takes ICU's path: the two agree.
    EXPECT_EQ(fold_case("é" + every), "é" + fold_case(every));
}

// The comparison is equality of folds, also where it decides from the ASCII bytes before the first other
// one, and where folding changes a text's length.
TEST(CaseFold, SameTextExactlyWhenTheFoldsAreEqual) {
    const std::vector<std::string> pieces = {"a", "A", "k", "K", "\u212A", "s", "S", "ß", "ẞ", "é", "É", "ς", "σ",
                                             "Σ", "İ", "i", "ﬁ", "f", "-", "1"};
    std::mt19937 random(7);
    std::vector<std::string> texts;
    for (std::size_t k = 0; k < 300; ++k) {
        std::string text;
        for (std::size_t len = random() % 5; len > 0; --len) text += pieces[random() % pieces.size()];
        texts.push_back(std::move(text));
    }
    for (const std::string& a : texts) {
        ASSERT_EQ(fold_case(a), icu_fold(a)) << a;
        for (const std::string& b : texts) {
            ASSERT_EQ(same_text_ignoring_case(a, b), icu_fold(a) == icu_fold(b)) << '"' << a << "\" vs \"" << b << '"';
        }
    }
}

TEST(CaseFold, Examples) {
    EXPECT_TRUE(same_text_ignoring_case("Émile", "émile"));
    EXPECT_TRUE(same_text_ignoring_case("ΣΟΦΟΣ", "σοφος"));
    EXPECT_TRUE(same_text_ignoring_case("STRASSE", "straße"));
    EXPECT_TRUE(same_text_ignoring_case("\u212Aelvin", "kelvin"));  // the Kelvin sign against an ASCII k
    EXPECT_FALSE(same_text_ignoring_case("e", "é"));
    EXPECT_FALSE(same_text_ignoring_case("ab", "abc"));
    EXPECT_FALSE(same_text_ignoring_case("a-c", "ac"));
}

}  // namespace
}  // namespace vantrel
