// ZIP archives through libzip over an in-memory buffer, and the replace-by-rename file write.
// Must never hand-encode ZIP or DEFLATE, nor open the target itself for writing.
#include "writer/archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <zlib.h>

#include "types/failure.h"
#include "types/shared_work.h"

namespace vantrel {
namespace {

constexpr zip_uint16_t kDosTime = 0;         // 00:00:00
constexpr zip_uint16_t kDosDate = 0x0021;    // 1980-01-01
// The regular-file type bits plus mode 0644. They are shifted into the upper 16 bits of each
// entry's external attributes, which is where ZIP keeps a Unix mode under ZIP_OPSYS_UNIX.
constexpr zip_uint32_t kUnixFileMode = 0100644;
// This is zlib's default level. The pieces compressed here and libzip's compression of small
// entries both use it.
constexpr int kDeflateLevel = 6;

// Reads the archive's error and hands it to the namespace-level fail_archive, which never returns.
[[noreturn]] void fail_archive(zip_t* archive) { vantrel::fail_archive(zip_get_error(archive)); }

// Parallel compression works on 1 MiB of input at a time; 5.5 MiB splits into six pieces, the last
// one 0.5 MiB.
constexpr std::size_t kPiece = std::size_t{1} << 20;
constexpr std::size_t kWindow = std::size_t{1} << 15;  // DEFLATE's back-reference reach

// Entries below this size go through libzip's own compression.
constexpr std::size_t kLargeEntry = 2 * kPiece;

// Owns a raw DEFLATE stream: windowBits −15 writes no zlib header or trailer, so the pieces can be
// joined into one ZIP entry stream. Any failure of deflateInit2 is thrown as std::bad_alloc, and
// deflateEnd runs on every exit, including a throw out of deflate_piece.
struct ZStream {
    z_stream stream{};
    ZStream() {
        if (deflateInit2(&stream, kDeflateLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
    }
    ~ZStream() { deflateEnd(&stream); }
    ZStream(const ZStream&) = delete;
    ZStream& operator=(const ZStream&) = delete;
};

}  // namespace

void fail_archive(zip_error_t* error) {
    if (zip_error_code_zip(error) == ZIP_ER_MEMORY) throw std::bad_alloc();
    fail(zip_error_strerror(error));
}

std::string deflate_piece(std::string_view all, std::size_t start, std::size_t length, bool last) {
    ZStream z;
    // The first piece starts with no dictionary; a later one is primed with up to the 32 KiB just
    // before it. For example, start 1 MiB primes with bytes from 1 MiB − 32 KiB, so its
    // back-references can reach bytes a decoder has already produced from the earlier pieces.
    if (start > 0) {
        const std::size_t primed = std::min(start, kWindow);
        if (deflateSetDictionary(&z.stream, reinterpret_cast<const Bytef*>(all.data() + start - primed),
                                 static_cast<uInt>(primed)) != Z_OK) {
            fail("cannot compress an archive entry");
        }
    }
    // Left unfilled: the bound is several times what text compresses to, and zeroing it would touch every
    // page of it.
    std::size_t room = deflateBound(&z.stream, static_cast<uLong>(length)) + 64;
    std::unique_ptr<Bytef[]> buffer(new Bytef[room]);
    // zlib's next_in is not const in its interface, but deflate only reads through it.
    z.stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(all.data() + start));
    z.stream.avail_in = static_cast<uInt>(length);
    // A middle piece ends with a sync flush, which aligns the output to a byte and writes no final
    // block, so the next piece's bytes can follow directly. Only the last piece writes the final
    // block.
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    while (true) {
        // Once the output fills the buffer, the buffer is doubled and the bytes so far are copied
        // over. Because total_out counts all output, next_out and avail_out are recomputed from it
        // on every round.
        if (z.stream.total_out == room) {
            std::unique_ptr<Bytef[]> larger(new Bytef[2 * room]);
            std::memcpy(larger.get(), buffer.get(), room);
            buffer = std::move(larger);
            room *= 2;
        }
        z.stream.next_out = buffer.get() + z.stream.total_out;
        z.stream.avail_out = static_cast<uInt>(room - z.stream.total_out);
        const int status = deflate(&z.stream, flush);
        // deflate returns Z_STREAM_END only under Z_FINISH, once all input is taken and the final
        // block is written.
        if (status == Z_STREAM_END) break;
        // Z_BUF_ERROR is zlib's non-fatal "no progress" status, and the loop simply calls deflate
        // again. Any other status fails.
        if (status != Z_OK && status != Z_BUF_ERROR) fail("cannot compress an archive entry");
        // A sync-flushed piece is done once all input is taken and output room is left over. A
        // full buffer may still hold pending flush bytes, so the loop goes round again.
        if (!last && z.stream.avail_in == 0 && z.stream.avail_out > 0) break;
    }
    return std::string(reinterpret_cast<const char*>(buffer.get()), z.stream.total_out);
}

namespace {

// libzip calls this for a source whose bytes are already DEFLATE data. STAT reports the compressed
// size, method and CRC, so libzip copies the stream rather than compressing it. The state is the
// CompressedEntry the source was made with.
zip_int64_t compressed_entry_source(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* entry = static_cast<CompressedEntry*>(state);
    switch (command) {
        // Each open restarts at the stream's beginning, so libzip may read the stream more than
        // once.
        case ZIP_SOURCE_OPEN: entry->offset = 0; return 0;
        case ZIP_SOURCE_READ: {
            // A read never passes the end of the stream; at the end it returns 0, which libzip
            // takes as end of data.
            const std::uint64_t left = entry->stream.size() - entry->offset;
            const std::uint64_t n = std::min<std::uint64_t>(left, length);
            std::memcpy(data, entry->stream.data() + entry->offset, n);
            entry->offset += n;
            return static_cast<zip_int64_t>(n);
        }
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE: return 0;
        case ZIP_SOURCE_STAT: {
            // A stat buffer that is too small breaks out of the switch to the ZIP_ER_INVAL answer
            // below.
            if (length < sizeof(zip_stat_t)) break;
            auto* stat = static_cast<zip_stat_t*>(data);
            zip_stat_init(stat);
            stat->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
            stat->size = entry->size;
            stat->comp_size = entry->stream.size();
            stat->comp_method = ZIP_CM_DEFLATE;
            stat->crc = entry->crc;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR: {
            zip_error_t error;
            zip_error_init_with_code(&error, entry->error);
            const zip_int64_t n = zip_error_to_data(&error, data, length);
            zip_error_fini(&error);
            return n;
        }
        // Listing only these commands tells libzip the source cannot seek or be written; −1 ends
        // the list.
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default: break;
    }
    // An unhandled command, or a stat buffer that is too small, stores ZIP_ER_INVAL for a later
    // ZIP_SOURCE_ERROR request to report, and answers −1.
    entry->error = ZIP_ER_INVAL;
    return -1;
}

}  // namespace

DeflatedBytes deflate_in_pieces(std::string_view bytes) {
    // There is at least one piece, so empty input still gets a final block: 0 bytes gives one
    // piece of length 0, marked last.
    const std::size_t pieces = std::max<std::size_t>(1, (bytes.size() + kPiece - 1) / kPiece);
    std::vector<std::string> streams(pieces);
    std::vector<uLong> crcs(pieces);
    // Each task writes only its own slot of streams and crcs.
    run_shared(pieces, std::thread::hardware_concurrency(), [&](std::size_t i) {
        const std::size_t start = i * kPiece;
        const std::size_t length = std::min(kPiece, bytes.size() - start);
        streams[i] = deflate_piece(bytes, start, length, i + 1 == pieces);
        // Each piece's CRC starts from crc32's initial value; the CRCs are combined in order
        // below.
        crcs[i] = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data() + start),
                        static_cast<uInt>(length));
    });

    DeflatedBytes out;
    std::size_t total = 0;
    for (const std::string& stream : streams) total += stream.size();
    out.stream.reserve(total);
    // Joining the pieces in order forms the one stream, because only the last piece carries the
    // final block.
    for (const std::string& stream : streams) out.stream += stream;
    uLong crc = crcs[0];
    for (std::size_t i = 1; i < pieces; ++i) {
        // crc32_combine needs the length of the piece being appended. Every piece but the last is
        // kPiece long, so 2.5 MiB of input gives lengths of 1 MiB, 1 MiB and 0.5 MiB.
        crc = crc32_combine(crc, crcs[i], static_cast<z_off_t>(std::min(kPiece, bytes.size() - i * kPiece)));
    }
    out.crc = static_cast<std::uint32_t>(crc);
    return out;
}

// The archive is written into a growable in-memory buffer source that starts empty (ZIP_TRUNCATE).
// A failure frees whatever was already made before throwing.
ZipBuilder::ZipBuilder() {
    zip_error_t error;
    zip_error_init(&error);
    buffer_ = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (buffer_ == nullptr) {
        // The code and the message are taken before zip_error_fini releases the error, since both
        // the throw and fail leave the function.
        const bool memory = zip_error_code_zip(&error) == ZIP_ER_MEMORY;
        const std::string message = zip_error_strerror(&error);
        zip_error_fini(&error);
        if (memory) throw std::bad_alloc();
        fail(message);
    }
    archive_ = zip_open_from_source(buffer_, ZIP_TRUNCATE, &error);
    if (archive_ == nullptr) {
        const bool memory = zip_error_code_zip(&error) == ZIP_ER_MEMORY;
        const std::string message = zip_error_strerror(&error);
        zip_error_fini(&error);
        // The archive was not opened, so it never took the buffer, and the buffer is freed here.
        zip_source_free(buffer_);
        buffer_ = nullptr;
        if (memory) throw std::bad_alloc();
        fail(message);
    }
    zip_error_fini(&error);
    zip_source_keep(buffer_);  // the archive's close must leave the buffer for us to read
}

// Only an unfinished builder still holds an archive, and discarding it writes nothing. The buffer
// is freed separately because zip_source_keep gave the builder its own reference.
ZipBuilder::~ZipBuilder() {
    if (archive_ != nullptr) zip_discard(archive_);
    if (buffer_ != nullptr) zip_source_free(buffer_);
}

// A deflated entry of at least 2 MiB (for example 3 MiB) is compressed here on several threads and
// handed over as a ready stream. Smaller deflated entries and all stored ones stay as bytes for
// libzip to read, and compress if needed, at close.
void ZipBuilder::add(std::string_view name, std::string bytes, EntryStorage storage) {
    // The name is claimed before anything is made, so a duplicate fails with nothing to undo.
    claim_part_name(name);
    const std::string entry_name(name);
    zip_source_t* source = nullptr;
    if (storage == EntryStorage::Deflate && bytes.size() >= kLargeEntry) {
        DeflatedBytes deflated = deflate_in_pieces(bytes);
        // The entry's address becomes the callback's state. A deque keeps it in place as later
        // entries are added.
        CompressedEntry& entry = compressed_.emplace_back();
        entry.owned = std::move(deflated.stream);
        entry.stream = entry.owned;
        entry.crc = deflated.crc;
        entry.size = bytes.size();
        std::string().swap(bytes);  // the text is no longer needed: only its stream goes into the archive
        source = zip_source_function(archive_, compressed_entry_source, &entry);
    } else {
        // The 0 flag leaves ownership with the builder, and libzip reads these bytes only at
        // close. They stay in contents_ until then; deque growth never moves a string already
        // held.
        const std::string& data = contents_.emplace_back(std::move(bytes));
        source = zip_source_buffer(archive_, data.data(), data.size(), 0);
    }
    add_source(entry_name, source, storage);
}

void ZipBuilder::add_stored(std::string_view name, const StoredEntry& stored) {
    // Data that is not deflated in the source is added as plain bytes under add's default,
    // Deflate.
    if (!stored.deflated) return add(name, stored.data);
    claim_part_name(name);
    const std::string entry_name(name);
    CompressedEntry& entry = compressed_.emplace_back();
    entry.stream = stored.data;
    entry.crc = stored.crc;
    entry.size = stored.size;
    // The entry is added as Deflate so that its method matches the stream the callback reports.
    add_source(entry_name, zip_source_function(archive_, compressed_entry_source, &entry), EntryStorage::Deflate);
}

void add_archive_entry(zip_t* archive, const std::string& name, zip_source_t* source, EntryStorage storage) {
    // A null source means making it failed, and the archive's error says why.
    if (source == nullptr) fail_archive(archive);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_GUESS);
    if (index < 0) {
        // A refused add leaves the source with the caller, so it is freed before failing.
        zip_source_free(source);
        fail_archive(archive);
    }
    const auto i = static_cast<zip_uint64_t>(index);
    // The same method, level, time and mode bits are set on every entry.
    const bool ok =
        zip_set_file_compression(archive, i, storage == EntryStorage::Stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 storage == EntryStorage::Stored ? 0 : kDeflateLevel) == 0 &&
        zip_file_set_dostime(archive, i, kDosTime, kDosDate, 0) == 0 &&
        zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, kUnixFileMode << 16) == 0;
    if (!ok) fail_archive(archive);
}

void ZipBuilder::add_source(const std::string& name, zip_source_t* source, EntryStorage storage) {
    add_archive_entry(archive_, name, source, storage);
}

void ZipBuilder::claim_part_name(std::string_view name) {
    // No save may write a package its own load refuses.
    const auto [first, added] = parts_.try_emplace(part_name_key(name), name);
    if (!added) fail("ZIP archive would hold two entries of one part: {} and {}", first->second, name);
}

std::string ZipBuilder::finish() {
    // Closing makes libzip read every entry and write the whole archive into buffer_, after which
    // the held bytes and streams are released. If the close fails, archive_ stays set, and the
    // destructor discards it.
    if (zip_close(archive_) != 0) fail_archive(archive_);
    archive_ = nullptr;
    contents_.clear();
    compressed_.clear();
    // The kept buffer is read back whole: seeking to its end and telling gives the size, then
    // reading starts again from the beginning.
    if (zip_source_open(buffer_) != 0) fail_archive(zip_source_error(buffer_));
    std::string bytes;
    const bool sized = zip_source_seek(buffer_, 0, SEEK_END) == 0;
    const zip_int64_t size = sized ? zip_source_tell(buffer_) : -1;
    if (size < 0 || zip_source_seek(buffer_, 0, SEEK_SET) != 0) {
        zip_source_close(buffer_);
        fail_archive(zip_source_error(buffer_));
    }
    bytes.resize(static_cast<std::size_t>(size));
    zip_uint64_t got = 0;
    // zip_source_read may return fewer bytes than asked, so the read loops. A result of 0 or less
    // before all bytes are in is a failure.
    while (got < bytes.size()) {
        const zip_int64_t n = zip_source_read(buffer_, bytes.data() + got, bytes.size() - got);
        if (n <= 0) {
            zip_source_close(buffer_);
            fail_archive(zip_source_error(buffer_));
        }
        got += static_cast<zip_uint64_t>(n);
    }
    zip_source_close(buffer_);
    return bytes;
}

namespace {

// "a/b.xlsx" gives "a", "b.xlsx" gives ".", and "/b.xlsx" gives "/".
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string file_name_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file the bytes must end up in: the target itself, or where its symbolic link points.
std::string final_target(const std::string& path) {
    struct stat link_stat;
    // Only a symbolic link is resolved; any other path, or one lstat cannot read, is returned as
    // given. realpath follows the whole chain of links, and when it fails (as for a dangling link)
    // the path itself is used.
    if (::lstat(path.c_str(), &link_stat) != 0 || !S_ISLNK(link_stat.st_mode)) return path;
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : path;
}

// Creates a new file beside the target, named after it and never clashing with an existing file.
// The descriptor and the path of the file made.
std::pair<int, std::string> create_temp_beside(const std::string& target) {
    // The new file is a hidden one in the target's folder, such as "dir/.book.xlsx.<16 hex
    // digits>.tmp", with the stem cut to 64 characters. O_EXCL makes a clash fail rather than open
    // an existing file, so a clash tries a new suffix and any other error fails at once.
    std::random_device entropy;
    std::string stem = file_name_of(target).substr(0, 64);
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Where unsigned int is 32 bits, two draws fill the 64-bit suffix.
        const unsigned long long suffix = (static_cast<unsigned long long>(entropy()) << 32) ^ entropy();
        std::string candidate = fmt::format("{}/.{}.{:016x}.tmp", folder_of(target), stem, suffix);
        // The umask narrows 0666; an existing target's bits are copied afterwards with fchmod.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return {fd, std::move(candidate)};
        if (errno != EEXIST) fail(os_error_text(errno));
    }
    // After 100 clashes in a row, it fails with the text for EEXIST.
    fail(os_error_text(EEXIST));
}

}  // namespace

void check_save_target(const std::string& path) {
    // The rename would put the workbook in place of a FIFO or a device node, as root even of a device.
    struct stat existing;
    // stat follows symbolic links, so a link to a folder or a device is refused too. A path that
    // does not exist passes.
    if (::stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        fail("cannot save to '{}': it is not a regular file", path);
    }
}

// std::generic_category gives the portable text for a POSIX errno value.
std::string os_error_text(int code) { return std::generic_category().message(code); }

ReplacingFile::ReplacingFile(const std::string& path) {
    check_save_target(path);
    // From here on the resolved file is the target. The new file is made in its folder, on the
    // same file system, so the rename replaces the file a link points to, not the link itself.
    target_ = final_target(path);
    // Replacing by rename needs only the folder's permission; a file its owner made read-only stays so.
    if (::access(target_.c_str(), F_OK) == 0 && ::access(target_.c_str(), W_OK) != 0) fail(os_error_text(errno));
    std::tie(fd_, temp_) = create_temp_beside(target_);
    struct stat old;
    // Only the permission bits (mode & 0777) are copied. On failure the new file is closed and
    // removed here, because no destructor runs for a constructor that throws.
    if (::stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode) && ::fchmod(fd_, old.st_mode & 0777) != 0) {
        const int code = errno;
        ::close(fd_);
        ::unlink(temp_.c_str());
        fail(os_error_text(code));
    }
}

// Dropped before commit, or after a failed commit, the new file is removed and the target is left
// as it was. After a successful commit, fd_ is −1 and placed_ is true, so nothing is done.
ReplacingFile::~ReplacingFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!placed_) ::unlink(temp_.c_str());
}

void ReplacingFile::commit() {
    // The data must be on disk before the rename makes it the target, or a crash could leave an empty file.
    if (::fsync(fd_) != 0) fail(os_error_text(errno));
    // fd_ is cleared before close, so the destructor never closes the descriptor a second time,
    // even when close fails.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail(os_error_text(errno));
    // placed_ is set only after the rename succeeds, so a failed rename still gets the new file
    // removed.
    if (::rename(temp_.c_str(), target_.c_str()) != 0) fail(os_error_text(errno));
    placed_ = true;
}

void write_file_replacing(const std::string& path, std::string_view bytes) {
    ReplacingFile file(path);
    std::size_t done = 0;
    // write may take fewer bytes than asked, so the loop continues from where it stopped, and
    // EINTR retries. Any failure throws before commit, and the ReplacingFile destructor then
    // removes the partial file.
    while (done < bytes.size()) {
        const ssize_t n = ::write(file.fd(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(os_error_text(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    file.commit();
}

}  // namespace vantrel
