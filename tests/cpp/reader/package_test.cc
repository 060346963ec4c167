// Tests of package access: the archive limits on crafted headers, bounded entry reads and their messages.
// Archives are laid out in the test, so declared sizes can lie without writing the bytes they claim.
#include "reader/package.h"

#include <gtest/gtest.h>

#include "failure_text.h"
#include "zip_fixture.h"

namespace vantrel {
namespace {

using testing_zip::crafted_archive;
using testing_zip::CraftedEntry;
using testing_zip::TempFile;

// check lays the crafted entries out in a temporary archive, opens it and runs the limit check,
// returning the failure message, or <no failure> when nothing throws.
std::string check(const std::vector<CraftedEntry>& entries) {
    const TempFile file(".zip", crafted_archive(entries));
    return failure_text([&] {
        ZipArchive archive = open_zip_archive(file.path);
        check_package_limits(archive);
    });
}

// The entries are named e0, e1 and so on and hold nothing, so only their count can reach a limit.
std::vector<CraftedEntry> empty_entries(std::size_t count) {
    std::vector<CraftedEntry> entries;
    for (std::size_t i = 0; i < count; ++i) entries.push_back({"e" + std::to_string(i), ""});
    return entries;
}

TEST(PackageLimits, EntryCount) {
    // 10000 entries is the most accepted; one more fails, and the message gives both the count and
    // the maximum.
    EXPECT_EQ(check(empty_entries(10'000)), "<no failure>");
    EXPECT_EQ(check(empty_entries(10'001)), "ZIP archive has too many entries (10001; maximum is 10000)");
}

class UnsafeName : public testing::TestWithParam<std::string> {};
TEST_P(UnsafeName, Refused) {
    EXPECT_EQ(check({{GetParam(), "x"}}), "ZIP entry has an unsafe path: " + GetParam());
}
// Absolute names with either slash, and a .. segment at the start, in the middle, at the end or
// alone, are all refused.
INSTANTIATE_TEST_SUITE_P(Names, UnsafeName,
                         testing::Values("/x.xml", "\\x.xml", "../x.xml", "a/../b", "a/..", ".."));

class SafeName : public testing::TestWithParam<std::string> {};
TEST_P(SafeName, Passes) { EXPECT_EQ(check({{GetParam(), "x"}}), "<no failure>"); }
// .. counts only as a whole segment between forward slashes: names that just contain two dots
// pass, a backslash inside a name separates nothing, and a directory entry ending in / passes too.
INSTANTIATE_TEST_SUITE_P(Names, SafeName, testing::Values("a..b/c", "a/..b", "a\\..\\b", "dir/"));

TEST(PackageLimits, EntrySize) {
    // The fourth field is the uncompressed size the headers declare, so no bytes are written;
    // 268435457 is one byte over the 268435456 maximum, which itself passes.
    EXPECT_EQ(check({{"big.xml", "", false, 268'435'457u, 0u}}),
              "ZIP entry is too large: big.xml (268435457 bytes; maximum is 268435456)");
    EXPECT_EQ(check({{"big.xml", "", false, 268'435'456u, 0u}}), "<no failure>");
}

TEST(PackageLimits, CompressionRatio) {
    const std::string stored(1000, 'x');
    // 1000 stored bytes declared to expand to 1001000 give 1001:1 and fail, yet 1000999 still
    // passes, so only a whole ratio above 1000 is refused.
    EXPECT_EQ(check({{"r.xml", stored, false, 1'001'000u, std::nullopt}}),
              "ZIP entry has an excessive compression ratio: r.xml (1001:1; maximum is 1000:1)");
    EXPECT_EQ(check({{"r.xml", stored, false, 1'000'999u, std::nullopt}}), "<no failure>");
    // An empty entry with both sizes zero raises no ratio failure.
    EXPECT_EQ(check({{"empty.xml", "", false, 0u, 0u}}), "<no failure>");
}

TEST(PackageLimits, TotalSize) {
    std::vector<CraftedEntry> entries;
    // Four entries of 250000000 declared bytes sum to 1000000000, under the 1073741824 maximum;
    // the fifth brings 1250000000, though no single entry is over its own limit.
    for (int i = 0; i < 4; ++i) entries.push_back({"p" + std::to_string(i), "", false, 250'000'000u, 0u});
    EXPECT_EQ(check(entries), "<no failure>");
    entries.push_back({"p4", "", false, 250'000'000u, 0u});
    EXPECT_EQ(check(entries), "ZIP archive expands beyond the maximum size (1250000000 bytes; maximum is 1073741824)");
}

TEST(PackageLimits, ExemptEntriesSkipOnlyTheSizeLimits) {
    const std::string stored(1000, 'x');
    const std::vector<CraftedEntry> entries = {{"big.xml", "", false, 2'000'000'000u, 0u},
                                               {"other.xml", "", false, 268'435'456u, 0u}};
    // check_exempting hands check_package_limits a predicate that is true for one entry name only.
    const auto check_exempting = [](const std::vector<CraftedEntry>& crafted, std::string_view exempt) {
        const TempFile file(".zip", crafted_archive(crafted));
        return failure_text([&] {
            ZipArchive archive = open_zip_archive(file.path);
            check_package_limits(archive, [&](std::string_view name) { return name == exempt; });
        });
    };
    // Exempting big.xml lets its 2000000000 declared bytes through; exempting other.xml instead
    // leaves big.xml to fail the per-entry size limit.
    EXPECT_EQ(check_exempting(entries, "big.xml"), "<no failure>");
    EXPECT_EQ(check_exempting(entries, "other.xml"),
              "ZIP entry is too large: big.xml (2000000000 bytes; maximum is 268435456)");
    // The other entries still count towards the total, and the exempt one keeps the ratio limit.
    std::vector<CraftedEntry> many = entries;
    for (int i = 0; i < 4; ++i) many.push_back({"p" + std::to_string(i), "", false, 268'435'456u, 0u});
    // The reported total is five times 268435456, other.xml and the four p entries, so big.xml's
    // own bytes are not added to it.
    EXPECT_EQ(check_exempting(many, "big.xml"),
              "ZIP archive expands beyond the maximum size (1342177280 bytes; maximum is 1073741824)");
    EXPECT_EQ(check_exempting({{"r.xml", stored, false, 1'001'000u, std::nullopt}}, "r.xml"),
              "ZIP entry has an excessive compression ratio: r.xml (1001:1; maximum is 1000:1)");
}

TEST(PackageLimits, EntriesTheReaderCannotOpenAreNamed) {
    // The sixth field makes an entry the archive library rejects; the message puts the entry name
    // before the library's text, so only that prefix is checked.
    const std::string message = check({{"ok.xml", "x"}, {"odd.xml", "x", false, std::nullopt, std::nullopt, 80}});
    EXPECT_EQ(message.rfind("odd.xml: unsupported Zip archive: ", 0), 0u) << message;
}

TEST(PackageOpen, Failures) {
    // A missing file fails with the system's error text; a file that is not an archive fails with
    // a message starting invalid Zip archive.
    EXPECT_EQ(failure_text([] { open_zip_archive("/nonexistent/dir/file.xlsx"); }), "No such file or directory");
    const TempFile not_zip(".xlsx", "this is not an archive at all, just some text");
    EXPECT_EQ(failure_text([&] { open_zip_archive(not_zip.path); }).rfind("invalid Zip archive: ", 0), 0u);
}

TEST(ReadPackageEntry, TextAndFailures) {
    // a.xml holds valid multibyte UTF-8, bad.xml holds bytes that are not UTF-8, and liar.xml
    // declares 10 bytes but holds 1000.
    const TempFile file(".zip", crafted_archive({{"a.xml", "<a>\xC3\xA9</a>", true},
                                                 {"bad.xml", "\xFF\xFE", false},
                                                 {"liar.xml", std::string(1000, 'x'), true, 10u, std::nullopt}}));
    ZipArchive archive = open_zip_archive(file.path);
    // The limit check passes here because liar.xml's declared size is small; the overrun is only
    // caught while reading.
    check_package_limits(archive);
    EXPECT_EQ(read_package_entry(archive, "a.xml"), "<a>\xC3\xA9</a>");
    EXPECT_EQ(failure_text([&] { read_package_entry(archive, "nope.xml"); }),
              "nope.xml: specified file not found in archive");
    // Unlike read_optional_package_entry below, this UTF-8 failure does not put the entry name
    // first.
    EXPECT_EQ(failure_text([&] { read_package_entry(archive, "bad.xml"); }), "stream did not contain valid UTF-8");
    // An entry that inflates past the size it declared stops there, never read on nor cut short.
    EXPECT_EQ(failure_text([&] { read_package_entry(archive, "liar.xml"); }),
              "ZIP entry is too large: liar.xml (11 bytes; maximum is 10)");
    // The archive stays usable after a failed read.
    EXPECT_EQ(read_package_entry(archive, "a.xml"), "<a>\xC3\xA9</a>");

    // A missing entry gives nullopt instead of failing; every other failure still throws, the same
    // size message included.
    EXPECT_EQ(read_optional_package_entry(archive, "nope.xml"), std::nullopt);
    EXPECT_EQ(read_optional_package_entry(archive, "a.xml"), "<a>\xC3\xA9</a>");
    EXPECT_EQ(failure_text([&] { read_optional_package_entry(archive, "bad.xml"); }),
              "bad.xml: stream did not contain valid UTF-8");
    EXPECT_EQ(failure_text([&] { read_optional_package_entry(archive, "liar.xml"); }),
              "ZIP entry is too large: liar.xml (11 bytes; maximum is 10)");
}

TEST(ReadPackageEntry, CorruptDataNamesThePart) {
    // A stored entry whose data no longer matches its checksum.
    std::string bytes = crafted_archive({{"c.xml", std::string(200, 'y') + "z", false}});
    // Overwriting one byte of the stored data leaves the archive openable, so only the read fails,
    // and its message names the part.
    bytes[40] = 'q';
    const TempFile file(".zip", bytes);
    ZipArchive archive = open_zip_archive(file.path);
    const std::string message = failure_text([&] { read_optional_package_entry(archive, "c.xml"); });
    EXPECT_EQ(message.rfind("c.xml: invalid Zip archive: ", 0), 0u) << message;
}

// read_stream asks for at most piece bytes at a time and appends only the n bytes each call
// filled, stopping when read_some returns zero.
std::string read_stream(ZipEntryStream& stream, std::size_t piece) {
    std::string out;
    std::string buffer(piece, '\0');
    while (const std::size_t n = stream.read_some(buffer.data(), piece)) out.append(buffer.data(), n);
    return out;
}

TEST(ZipEntryStream, ReadsPiecewise) {
    std::string text;
    // 20000 rows make the entry many times longer than a 1000-byte piece, so the text is rebuilt
    // from many reads.
    for (int i = 0; i < 20'000; ++i) text += "<row r=\"" + std::to_string(i) + "\"/>";
    const TempFile file(".zip", crafted_archive({{"sheet.xml", text, true}}));
    ZipArchive archive = open_zip_archive(file.path);
    ZipEntryStream stream(archive, "sheet.xml");
    EXPECT_EQ(read_stream(stream, 1000), text);
    // A stream on a missing name fails as it is constructed, with the same message as
    // read_package_entry.
    EXPECT_EQ(failure_text([&] { ZipEntryStream(archive, "nope.xml"); }),
              "nope.xml: specified file not found in archive");
}

TEST(ZipEntryStream, RatioCountsTheBytesInflated) {
    // Headers that claim a harmless size; the data inflates past 1000 times its compressed size.
    const std::string zeros(20'000'000, '0');
    // The headers declare 1000 uncompressed bytes, so check_package_limits passes; only the
    // stream, counting what it inflates, reaches the ratio limit, and the ratio figure itself is
    // left unchecked.
    const TempFile file(".zip", crafted_archive({{"bomb.xml", zeros, true, 1000u, std::nullopt}}));
    ZipArchive archive = open_zip_archive(file.path);
    check_package_limits(archive);
    ZipEntryStream stream(archive, "bomb.xml");
    const std::string message = failure_text([&] { read_stream(stream, 65'536); });
    EXPECT_EQ(message.rfind("ZIP entry has an excessive compression ratio: bomb.xml (", 0), 0u) << message;
    EXPECT_TRUE(message.ends_with(":1; maximum is 1000:1)")) << message;
}

// read_progressive records every size the callback publishes, then copies the final length bytes
// from the entry's buffer into text.
std::vector<std::size_t> read_progressive(ZipArchive& archive, const std::string& name, std::string& text) {
    auto entry = ProgressiveEntry::open(archive, name);
    std::vector<std::size_t> published;
    const std::size_t length = entry->read([&](std::size_t size) { published.push_back(size); });
    text.assign(entry->data(), length);
    return published;
}

TEST(ProgressiveEntry, PublishesWholeCharactersAsTheyArrive) {
    // Four-byte characters with no ASCII between them, so pieces end inside them.
    std::string clef;
    for (int i = 0; i < 300'000; ++i) clef += "\xF0\x9D\x84\x9E";
    const std::string good = "<a>" + clef + "</a>";
    std::string bad = good;
    // 0xFF is never valid in UTF-8, so bad.xml fails partway through the run of characters.
    bad[bad.size() / 2] = '\xFF';
    const TempFile file(".zip", crafted_archive({{"good.xml", good, true}, {"bad.xml", bad, true}}));
    ZipArchive archive = open_zip_archive(file.path);
    std::string text;
    const std::vector<std::size_t> published = read_progressive(archive, "good.xml", text);
    EXPECT_EQ(text, good);
    ASSERT_GT(published.size(), 2u);  // the run of characters is handed over piece by piece, not at its end
    EXPECT_EQ(published.back(), good.size());
    // Every published size is the 3 bytes of <a> plus whole 4-byte characters; the last,
    // good.size(), is 3 + 1200000 + 4 = 1200007, and 1200004 divides by 4 as well.
    for (const std::size_t size : published) EXPECT_EQ((size - 3) % 4, 0u) << size;
    EXPECT_EQ(failure_text([&] { read_progressive(archive, "bad.xml", text); }),
              "bad.xml: stream did not contain valid UTF-8");
}

TEST(ReadPackageParts, EveryFileEntryExactly) {
    const std::string binary("\x00\x01\xFF\x80", 4);
    // The archive holds a directory entry dir/, which does not become a part.
    const TempFile file(".zip", testing_zip::libzip_archive({{"dir/", ""}, {"dir/a.bin", binary}, {"b.xml", "<b/>"}}));
    const PackageParts parts = read_package_parts(file.path);
    ASSERT_EQ(parts.size(), 2u);
    // Binary bytes, NUL included, come back exactly as stored.
    EXPECT_EQ(parts.at("dir/a.bin"), binary);
    EXPECT_EQ(parts.at("b.xml"), "<b/>");
    const TempFile bad(".zip", crafted_archive({{"big", "", false, 268'435'457u, 0u}}));
    // Reading all parts applies the same size limit as check_package_limits.
    EXPECT_EQ(failure_text([&] { read_package_parts(bad.path); }),
              "ZIP entry is too large: big (268435457 bytes; maximum is 268435456)");
}

TEST(NormalizePartPath, Segments) {
    // A .. segment removes the one before it, and a leading slash, empty segments and . segments
    // are dropped.
    EXPECT_EQ(normalize_part_path("xl/worksheets/../tables/table1.xml"), "xl/tables/table1.xml");
    EXPECT_EQ(normalize_part_path("/xl//./a.xml"), "xl/a.xml");
    // .. segments above the top are discarded rather than failing, and an empty path stays empty.
    EXPECT_EQ(normalize_part_path("../../a"), "a");
    EXPECT_EQ(normalize_part_path(""), "");
}

}  // namespace
}  // namespace vantrel
