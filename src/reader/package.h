// Package access through libzip: archives opened over an open file, the limits, entry reads, entries held as
// stored. Nothing is decompressed before the limits pass, and no whole read goes past an entry's declared size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct zip;
struct zip_file;

namespace vantrel {

struct PackageLimits {
    static constexpr std::uint64_t max_entries = 10'000;
    static constexpr std::uint64_t max_entry_bytes = 268'435'456;
    static constexpr std::uint64_t max_total_bytes = 1'073'741'824;
    static constexpr std::uint64_t max_compression_ratio = 1000;
};

struct ZipCloser {
    void operator()(struct zip* archive) const;
};

struct ZipFileCloser {
    void operator()(struct zip_file* file) const;
};

// An archive opened over its file; closing the archive closes the file.
struct ZipArchive {
    std::unique_ptr<struct zip, ZipCloser> handle;
};

// Opens the file for reading and the archive over it. Fails with the operating system's message, or with the
// archive reader's ("invalid Zip archive: ...", "unsupported Zip archive: ...", "i/o error: ...").
ZipArchive open_zip_archive(const std::string& path);

// Tells which entries the per-entry and total size limits pass over: a worksheet that a stream inflates
// piecewise instead of holding whole. Every other limit still applies to them.
using SizeLimitExemption = std::function<bool(std::string_view name)>;

// Refuses too many entries, entries the archive reader cannot open ("{name}: {archive message}"), unsafe
// names, entries too large or compressed too strongly, and too much data in total, from the sizes the archive
// declares, before anything is read.
void check_package_limits(ZipArchive& archive, const SizeLimitExemption& exempt = {});

// One entry decompressed piecewise, for a part too large to hold whole. Only `read_some`'s caller bounds
// what is kept; the compression ratio is checked on the bytes actually inflated, whatever the headers say.
class ZipEntryStream {
public:
    // Fails "{name}: {archive message}" when the entry is missing or cannot be opened.
    ZipEntryStream(ZipArchive& archive, std::string_view name);

    // Up to `capacity` more bytes into `out`; 0 at the end of the entry. Fails "{name}: {archive message}"
    // on damaged data, and with the compression-ratio message once the bytes inflated so far pass the limit.
    std::size_t read_some(char* out, std::size_t capacity);

private:
    std::unique_ptr<struct zip_file, ZipFileCloser> file_;
    std::string name_;
    std::uint64_t compressed_size_ = 0;  // 0 when unknown: the ratio is then not checked
    std::uint64_t inflated_ = 0;
};

// The entry's content as UTF-8 text. Fails with "{name}: {archive message}" when it cannot be opened, with the
// "too large" message when it inflates past its declared size or the limit, and with the read failure's own
// text (such as "stream did not contain valid UTF-8") otherwise.
std::string read_package_entry(ZipArchive& archive, std::string_view name);

// The names of every entry that names this part: the exact name and its spellings in another letter case
// or with backslashes, in archive order.
std::vector<std::string> entries_named(ZipArchive& archive, std::string_view name);

// An entry that may be absent: nothing when the archive has no entry of that name; an entry that exists but
// cannot be read fails with a message naming it ("{name}: ..." or the "too large" message).
std::optional<std::string> read_optional_package_entry(ZipArchive& archive, std::string_view name);

// An entry's text read piece by piece into one buffer of its declared size, so that a parse can work on the
// front of the text while the rest inflates on another thread.
class ProgressiveEntry {
public:
    // Nothing when the archive has no entry of that name; fails as read_optional_package_entry does.
    static std::optional<ProgressiveEntry> open(ZipArchive& archive, std::string_view name);

    // The buffer the text is read into; the text is at most this long.
    const char* data() const { return bytes_.get(); }
    std::size_t capacity() const { return capacity_; }
    // Inflates the whole entry, calling publish(n) with ever longer prefixes of the text, each checked as
    // UTF-8, the last the whole text; returns the text's length. Fails as read_optional_package_entry does,
    // for the same faults. The archive must see no other use meanwhile.
    std::size_t read(const std::function<void(std::size_t)>& publish);

private:
    ProgressiveEntry(std::string_view name, std::unique_ptr<struct zip_file, ZipFileCloser> file, std::uint64_t bound);

    std::string name_;
    std::unique_ptr<struct zip_file, ZipFileCloser> file_;
    std::uint64_t bound_;  // the declared size, or the limit when smaller
    std::size_t capacity_;  // one byte more than the bound, to see a text that runs past it
    std::unique_ptr<char[]> bytes_;
};

// A part the caller cannot do without: as read_optional_package_entry, an absent one failing with
// "{name}: specified file not found in archive".
std::string read_required_package_entry(ZipArchive& archive, std::string_view name);

// Every file entry of the package at `path` (directory entries left out), after the limit check.
using PackageParts = std::map<std::string, std::string, std::less<>>;
PackageParts read_package_parts(const std::string& path);

// The form in which part names compare: ASCII letters in lower case, '\\' as '/'.
std::string part_name_key(std::string_view name);

// One entry as the archive stores it: DEFLATE data exactly as it stands in the file, so that a save can copy
// it without inflating and compressing it again, or the plain bytes of an entry stored without compression
// or compressed by another method.
struct StoredEntry {
    std::string data;
    std::uint64_t size = 0;  // of the plain bytes, as the archive declares it
    std::uint32_t crc = 0;   // CRC-32 of the plain bytes, as the archive declares it
    bool deflated = false;
};

// Every file entry of the archive as stored, under the names read_package_parts gives them; the limit check
// must have passed. Nothing DEFLATE-compressed is inflated.
using StoredEntries = std::map<std::string, StoredEntry, std::less<>>;
StoredEntries read_stored_entries(ZipArchive& archive);

// The entry's plain bytes: inflated when deflated, and checked against the declared size and CRC. Fails
// "{name}: invalid Zip archive: ..." when the data is damaged.
std::string inflate_stored_entry(std::string_view name, const StoredEntry& entry);

// Fails as inflate_stored_entry does when the entry's data is damaged: it does not inflate, or its size or
// CRC is not the one declared. Holds no more than a small piece of the plain bytes at a time.
void check_stored_entry(std::string_view name, const StoredEntry& entry);

// The path cut at '/', empty and "." segments dropped, ".." removing the segment before it; no leading '/'.
// `escaped`, when given, is set when a ".." had no segment left to remove.
std::string normalize_part_path(std::string_view path, bool* escaped = nullptr);

}  // namespace vantrel
