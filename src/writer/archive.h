// ZIP archives built in memory through libzip, and the one file write that puts a finished archive in place.
// Never writes the target before the archive is whole; never leaves a partial file behind a failure.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>

#include "reader/package.h"

struct zip;
struct zip_source;
struct zip_error;

namespace vantrel {

enum class EntryStorage { Deflate, Stored };

// A raw DEFLATE stream of some bytes at level 6, and their CRC-32.
struct DeflatedBytes {
    std::string stream;
    std::uint32_t crc = 0;
};

// Throws std::bad_alloc for libzip's out-of-memory error, a failure with its message for any other.
[[noreturn]] void fail_archive(struct zip_error* error);

// One piece of a DEFLATE stream at level 6, bytes [start, start + length) of `all`: primed with up to 32 KiB
// of the bytes before `start`, and ending on a byte boundary (a sync flush), or with the final block when
// `last`. Pieces made in order and put end to end form one stream, however they were shared among threads.
std::string deflate_piece(std::string_view all, std::size_t start, std::size_t length, bool last);

// The bytes compressed in 1 MiB pieces on several threads into one DEFLATE stream: each piece is primed
// with the 32 KiB before it and ends on a byte boundary, so the stream does not depend on the thread count.
DeflatedBytes deflate_in_pieces(std::string_view bytes);

// An entry whose DEFLATE stream exists before it is added (a large entry compressed here, or a source entry
// as stored); libzip copies the stream into the archive as it is.
struct CompressedEntry {
    std::string owned;        // the stream when the builder made it
    std::string_view stream;  // the stream, in `owned` or in a source entry that outlives the builder
    std::uint32_t crc = 0;
    std::uint64_t size = 0;    // of the uncompressed bytes
    std::uint64_t offset = 0;  // how much of the stream libzip has read
    int error = 0;             // the libzip error code of the last refused request
};

// Entries go into the archive in the order added, each with DEFLATE level 6 (or stored), the modification
// time 1980-01-01 00:00 and the permission bits 0644. Failures carry the archive writer's message; a
// second entry of one part (a name equal to an earlier one but for letter case or '\\', which the load
// refuses) fails "ZIP archive would hold two entries of one part: {} and {}".
class ZipBuilder {
public:
    ZipBuilder();
    ZipBuilder(const ZipBuilder&) = delete;
    ZipBuilder& operator=(const ZipBuilder&) = delete;
    ~ZipBuilder();

    // Small entries are kept until finish(), which compresses them; large ones are compressed here.
    void add(std::string_view name, std::string bytes, EntryStorage storage = EntryStorage::Deflate);
    // A source entry as stored: DEFLATE data goes in without being inflated or compressed again. The entry
    // must outlive the builder's finish().
    void add_stored(std::string_view name, const StoredEntry& entry);
    // The archive's bytes; the builder is spent afterwards.
    std::string finish();

private:
    // Hands `source` to the archive under `name` (made beforehand: nothing may fail between the source's
    // making and its adding but libzip itself, which frees it).
    void add_source(const std::string& name, struct zip_source* source, EntryStorage storage);
    // Fails when an entry of the same part was added before.
    void claim_part_name(std::string_view name);

    struct zip_source* buffer_ = nullptr;  // the archive's own bytes, kept past the archive's close
    struct zip* archive_ = nullptr;
    std::deque<std::string> contents_;           // small entries' bytes, read by libzip when the archive closes
    std::deque<CompressedEntry> compressed_;     // large entries' streams, likewise
    std::map<std::string, std::string> parts_;   // the names added, by part_name_key
};

// Hands `source` to the archive under `name`, with the level, time and permission bits of every entry made
// here; the archive frees the source even when this fails.
void add_archive_entry(struct zip* archive, const std::string& name, struct zip_source* source, EntryStorage storage);

// A new file beside the target, named after it, that takes the target's place whole on commit() and is
// removed when dropped uncommitted. A target that is a symbolic link is replaced where it points; an
// existing target's permission bits carry over, and a target we may not write is refused up front.
class ReplacingFile {
public:
    // Fails with the operating system's message, or as check_save_target does.
    explicit ReplacingFile(const std::string& path);
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile();

    int fd() const { return fd_; }
    // The data on disk, then the rename over the target. Fails with the operating system's message.
    void commit();

private:
    std::string target_;
    std::string temp_;
    int fd_ = -1;
    bool placed_ = false;
};

// The operating system's text for an errno value.
std::string os_error_text(int code);

// Writes the bytes to a new file beside the target and renames it over the target, so that the target
// holds either its old content or the new one, whole. A target that is a symbolic link is written through
// the link. An existing target's permission bits carry over, and a target we may not write is refused.
// Fails with the operating system's message, or as check_save_target does.
void write_file_replacing(const std::string& path, std::string_view bytes);

// Fails "cannot save to '{}': it is not a regular file" when the path, or the file a symbolic link there
// points to, exists as anything but a regular file (a folder, a FIFO, a device, a socket).
void check_save_target(const std::string& path);

}  // namespace vantrel
