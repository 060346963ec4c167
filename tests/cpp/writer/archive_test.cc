// Archives: the pieced DEFLATE stream, entries as libzip reads them back, and the replacing file write.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "reader/package.h"
#include "reader/zip_fixture.h"
#include "types/failure.h"
#include "writer/archive.h"

namespace vantrel {
namespace {

// Window bits of -15 select raw DEFLATE with no zlib header or trailer. The buffer has 16 bytes of
// spare room beyond the expected size.
std::string inflate_raw(const std::string& stream, std::size_t size) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    std::string out(size + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    // A single Z_FINISH call must reach the stream end, and it must use up all the input, so
    // trailing garbage or an early end fails.
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u);
    // Cuts the buffer to what was written, so a length mismatch shows up in the comparison with
    // the source bytes.
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

// Repetitive text with some noise, like a sheet.
std::string sheet_like(std::size_t size) {
    // The fixed seed makes the text the same on every run. The resize cuts the last line at the
    // exact size.
    std::mt19937 random(7);
    std::string text;
    while (text.size() < size) text += "<c r=\"A" + std::to_string(random() % 100000) + "\"><v>1</v></c>\n";
    text.resize(size);
    return text;
}

TEST(WriterArchive, PiecedStreamInflatesToTheBytes) {
    // Sizes run from empty to past three mebibytes, the last one not a round number.
    for (const std::size_t size : {std::size_t{0}, std::size_t{10}, std::size_t{1} << 20, (std::size_t{3} << 20) + 5}) {
        const std::string bytes = sheet_like(size);
        const DeflatedBytes deflated = deflate_in_pieces(bytes);
        EXPECT_EQ(inflate_raw(deflated.stream, size), bytes) << size;
        EXPECT_EQ(deflated.crc, crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
        // Repetitive text must shrink to under about half its size.
        EXPECT_LT(deflated.stream.size(), size / 2 + 16);
    }
}

TEST(WriterArchive, EntriesInOrderWithTheirOptions) {
    ZipBuilder builder;
    const std::string large = sheet_like(5 << 20);
    std::mt19937 random(3);
    std::string noise(100000, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    // Only mimetype asks for Stored; the other three take the default storage.
    builder.add("mimetype", "text", EntryStorage::Stored);
    builder.add("big.xml", large);
    builder.add("noise.bin", noise);
    builder.add("empty", "");
    const testing_zip::TempFile file(".zip", builder.finish());

    int error = 0;
    // ZIP_CHECKCONS makes libzip check the archive's consistency when opening it, so a broken
    // directory fails this assertion.
    zip_t* archive = zip_open(file.path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    ASSERT_NE(archive, nullptr);
    const char* names[] = {"mimetype", "big.xml", "noise.bin", "empty"};
    for (zip_uint64_t i = 0; i < 4; ++i) {
        zip_stat_t stat;
        ASSERT_EQ(zip_stat_index(archive, i, 0, &stat), 0);
        EXPECT_STREQ(stat.name, names[i]);
        // Every entry is compressed, whatever its size or content, except the one stored on purpose.
        EXPECT_EQ(stat.comp_method, i == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE) << names[i];
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        ASSERT_EQ(zip_file_get_external_attributes(archive, i, 0, &system, &attributes), 0);
        EXPECT_EQ(system, ZIP_OPSYS_UNIX);
        // The upper 16 bits of the external attributes carry the Unix mode: a regular file with
        // mode 644.
        EXPECT_EQ(attributes >> 16, 0100644u);
    }
    zip_close(archive);
    // Reads the archive back through the project's own reader as well, so both readers must agree
    // on the contents.
    const PackageParts parts = read_package_parts(file.path);
    EXPECT_EQ(parts.at("big.xml"), large);
    EXPECT_EQ(parts.at("noise.bin"), noise);
    EXPECT_EQ(parts.at("empty"), "");
}

TEST(WriterArchive, DuplicateEntryNamesAreRefused) {
    ZipBuilder builder;
    builder.add("a", "1");
    // Adding an exact duplicate throws at once, not at finish.
    EXPECT_THROW(builder.add("a", "2"), Failure);
    // Part names compare without letter case, '\\' standing for '/': the load would refuse the two.
    builder.add("xl/worksheets/sheet1.xml", "<worksheet/>");
    for (const char* other : {"xl/worksheets/Sheet1.xml", "XL\\worksheets\\SHEET1.XML"}) {
        try {
            builder.add(other, "<worksheet/>");
            ADD_FAILURE() << other;
        } catch (const Failure& failure) {
            // The message names the name added first, then the refused one as it was written.
            EXPECT_EQ(failure.message,
                      "ZIP archive would hold two entries of one part: xl/worksheets/sheet1.xml and " + std::string(other));
        }
    }
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Folder {
    std::filesystem::path path;
    Folder() {
        // mkdtemp fills in the X's in place and creates a fresh directory. The destructor removes
        // that directory and everything in it.
        char pattern[] = "/tmp/vantrel-writer-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~Folder() { std::filesystem::remove_all(path); }
    // Counts only direct children, so any temporary file left beside the target would be counted.
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(path), {}));
    }
};

TEST(WriterArchive, ReplacingWriteKeepsModeAndFollowsLinks) {
    const Folder folder;
    const std::string target = (folder.path / "book.xlsx").string();
    write_file_replacing(target, "first");
    EXPECT_EQ(read_file(target), "first");
    // The mode is changed before the second write, so that write must keep 0600.
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    write_file_replacing(target, "second");
    EXPECT_EQ(read_file(target), "second");
    struct stat info;
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string link = (folder.path / "link.xlsx").string();
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    // Writing through the link changes the file it points to and leaves the link in place.
    write_file_replacing(link, "third");
    EXPECT_EQ(read_file(target), "third");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    // The two entries are the target and the link.
    EXPECT_EQ(folder.entries(), 2u);  // no temporary file left behind
}

TEST(WriterArchive, FailedWriteLeavesTheTargetAndNoTemporaryFile) {
    const Folder folder;
    try {
        // The parent directory does not exist, and the failure carries the system's text for that.
        write_file_replacing((folder.path / "missing" / "book.xlsx").string(), "x");
        FAIL();
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.message, "No such file or directory");
    }
    const std::filesystem::path directory = folder.path / "dir.xlsx";
    std::filesystem::create_directory(directory);
    // A directory as the target fails too, and afterwards the folder holds only that directory.
    EXPECT_THROW(write_file_replacing(directory.string(), "x"), Failure);
    EXPECT_EQ(folder.entries(), 1u);
}

}  // namespace
}  // namespace vantrel
