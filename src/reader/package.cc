// ZIP packages through libzip (and zlib for entries held as stored): the limits and bounded entry reads.
// Must never hand-decode ZIP or DEFLATE (entry names aside: the reader hides a NUL in them), read before the limits pass, or read a whole entry past its declared size.
#include "reader/package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>
#include <vector>

#include "types/ascii.h"
#include "types/failure.h"
#include "types/hash_map.h"
#include "xml/xml_text.h"

namespace vantrel {

void ZipCloser::operator()(struct zip* archive) const { zip_discard(archive); }
void ZipFileCloser::operator()(zip_file_t* file) const { zip_fclose(file); }

namespace {

constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

std::string os_message(int code) { return std::generic_category().message(code); }

// The archive reader's failure in the forms callers see; a failed allocation stays one.
std::string archive_message(zip_error_t* error) {
    const int code = zip_error_code_zip(error);
    switch (code) {
        case ZIP_ER_MEMORY:
            throw std::bad_alloc();
        case ZIP_ER_NOENT:
            return "specified file not found in archive";
        case ZIP_ER_READ:
        case ZIP_ER_SEEK:
        case ZIP_ER_OPEN:
        case ZIP_ER_TELL:
        case ZIP_ER_CLOSE:
        case ZIP_ER_WRITE:
            if (zip_error_system_type(error) == ZIP_ET_SYS) {
                return "i/o error: " + os_message(zip_error_code_system(error));
            }
            return std::string("i/o error: ") + zip_error_strerror(error);
        case ZIP_ER_COMPNOTSUPP:
        case ZIP_ER_ENCRNOTSUPP:
        case ZIP_ER_NOPASSWD:
        case ZIP_ER_WRONGPASSWD:
        case ZIP_ER_OPNOTSUPP:
            return std::string("unsupported Zip archive: ") + zip_error_strerror(error);
        default:
            return std::string("invalid Zip archive: ") + zip_error_strerror(error);
    }
}

std::string archive_message_from_code(int code, int system_errno) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string message;
    if (zip_error_system_type(&error) == ZIP_ET_SYS && system_errno != 0) {
        message = "i/o error: " + os_message(system_errno);
    } else {
        message = archive_message(&error);
    }
    zip_error_fini(&error);
    return message;
}

using ZipFile = std::unique_ptr<zip_file_t, ZipFileCloser>;

// Which failures of a read carry the entry's name: only opening (the plain entry read), or every one (a part
// the loader found in the archive, whose failure must tell which part it was).
enum class Naming { OpenFailures, AllFailures };

[[noreturn]] void fail_named(Naming naming, std::string_view name, const std::string& message) {
    if (naming == Naming::AllFailures) fail("{}: {}", name, message);
    fail(message);
}

[[noreturn]] void fail_too_large(std::string_view name, std::uint64_t bytes, std::uint64_t maximum) {
    fail("ZIP entry is too large: {} ({} bytes; maximum is {})", name, bytes, maximum);
}

// The decompressed bytes of entry `index`, never more than its declared size and never more than the limit:
// one byte beyond either ends the read with the "too large" failure instead of reading on or truncating.
std::string read_entry_bytes(zip_t* archive, zip_uint64_t index, std::string_view name, Naming naming) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0) fail("{}: {}", name, archive_message(zip_get_error(archive)));
    std::uint64_t bound = PackageLimits::max_entry_bytes;
    if ((stat.valid & ZIP_STAT_SIZE) != 0) bound = std::min<std::uint64_t>(bound, stat.size);
    ZipFile file(zip_fopen_index(archive, index, 0));
    if (!file) fail("{}: {}", name, archive_message(zip_get_error(archive)));
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(bound) + 1);
    std::uint64_t got = 0;
    while (got < bytes.size()) {
        const zip_int64_t n = zip_fread(file.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0) fail_named(naming, name, archive_message(zip_file_get_error(file.get())));
        if (n == 0) break;
        got += static_cast<std::uint64_t>(n);
    }
    if (got > bound) fail_too_large(name, got, bound);
    bytes.resize(static_cast<std::size_t>(got));
    return bytes;
}

std::string read_entry_text(zip_t* archive, zip_uint64_t index, std::string_view name, Naming naming) {
    std::string text = read_entry_bytes(archive, index, name, naming);
    if (!is_valid_utf8(text)) fail_named(naming, name, std::string(kNotUtf8));
    return text;
}

// Unsafe: an absolute name, a ".." component between '/' separators, or a NUL character.
bool is_unsafe_entry_name(std::string_view name) {
    if (name.empty()) return false;
    if (name.front() == '/' || name.front() == '\\') return true;
    if (name.find('\0') != std::string_view::npos) return true;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t slash = name.find('/', start);
        if (slash == std::string_view::npos) slash = name.size();
        if (name.substr(start, slash - start) == "..") return true;
        start = slash + 1;
    }
    return false;
}

zip_t* raw(ZipArchive& archive) { return archive.handle.get(); }

char part_name_char(char c) {
    if (c == '\\') return '/';
    return ascii_lower(c);
}

// Part names compare without regard to ASCII case, and an entry name written with '\\' stands for the
// same name with '/'.
bool same_part_name(std::string_view entry, std::string_view wanted) {
    if (entry.size() != wanted.size()) return false;
    for (std::size_t i = 0; i < entry.size(); ++i) {
        if (part_name_char(entry[i]) != part_name_char(wanted[i])) return false;
    }
    return true;
}

// The index of the entry named `name`: the exact name first, then the same part name in another case or
// with backslashes. Negative when there is none (the archive's error then says so).
zip_int64_t locate_entry(zip_t* archive, std::string_view name) {
    const std::string key(name);
    const zip_int64_t exact = zip_name_locate(archive, key.c_str(), 0);
    if (exact >= 0) return exact;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* entry = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
        if (entry != nullptr && same_part_name(entry, name)) return i;
    }
    // Sets the archive's error to "not found" for the caller's message.
    return zip_name_locate(archive, key.c_str(), 0);
}

void check_compression_ratio(std::string_view name, std::uint64_t size, std::uint64_t compressed_size) {
    const std::uint64_t ratio = size / compressed_size;
    if (ratio > PackageLimits::max_compression_ratio) {
        fail("ZIP entry has an excessive compression ratio: {} ({}:1; maximum is {}:1)", name, ratio,
             PackageLimits::max_compression_ratio);
    }
}

// Reads `size` bytes at `offset` of the file; false when the file has fewer.
bool read_at(int fd, std::uint64_t offset, std::size_t size, std::string& out) {
    out.resize(size);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, out.data() + got, size - got, static_cast<off_t>(offset + got));
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

std::uint64_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The first entry name of the central directory that holds a NUL byte. The archive reader shows such a
// name with a blank in its place, so a save would carry the entry over under a name it never had: the
// names are looked at as the directory stores them. A directory this scan cannot follow is left to the
// archive reader, which has opened it already.
std::optional<std::string> name_holding_nul(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size < 22) return std::nullopt;
    const auto file_size = static_cast<std::uint64_t>(info.st_size);
    const std::size_t tail_size = static_cast<std::size_t>(std::min<std::uint64_t>(file_size, 22 + 65535));
    std::string tail;
    if (!read_at(fd, file_size - tail_size, tail_size, tail)) return std::nullopt;
    const std::size_t end_record = tail.rfind(std::string_view("PK\x05\x06", 4));
    if (end_record == std::string::npos || end_record + 22 > tail.size()) return std::nullopt;
    std::uint64_t directory_size = little_endian(tail, end_record + 12, 4);
    std::uint64_t directory_offset = little_endian(tail, end_record + 16, 4);
    if (directory_offset == 0xFFFFFFFF || directory_size == 0xFFFFFFFF) {
        // ZIP64: the locator just before the end record names the ZIP64 end record.
        if (end_record < 20 || tail.compare(end_record - 20, 4, std::string_view("PK\x06\x07", 4)) != 0) return std::nullopt;
        std::string record;
        if (!read_at(fd, little_endian(tail, end_record - 20 + 8, 8), 56, record) ||
            record.compare(0, 4, std::string_view("PK\x06\x06", 4)) != 0) {
            return std::nullopt;
        }
        directory_size = little_endian(record, 40, 8);
        directory_offset = little_endian(record, 48, 8);
    }
    // Ten thousand entries with the longest names fit well within this.
    constexpr std::uint64_t kMostDirectoryBytes = 1 << 30;
    if (directory_size > kMostDirectoryBytes || directory_offset > file_size ||
        directory_size > file_size - directory_offset) {
        return std::nullopt;
    }
    std::string directory;
    if (!read_at(fd, directory_offset, static_cast<std::size_t>(directory_size), directory)) return std::nullopt;
    std::size_t at = 0;
    while (at + 46 <= directory.size() && directory.compare(at, 4, std::string_view("PK\x01\x02", 4)) == 0) {
        const std::size_t name_size = little_endian(directory, at + 28, 2);
        const std::size_t extra_size = little_endian(directory, at + 30, 2);
        const std::size_t comment_size = little_endian(directory, at + 32, 2);
        if (at + 46 + name_size > directory.size()) return std::nullopt;
        const std::string_view name(directory.data() + at + 46, name_size);
        if (name.find('\0') != std::string_view::npos) {
            std::string shown;
            for (const char c : name) c == '\0' ? shown += "\\0" : shown += c;
            return shown;
        }
        at += 46 + name_size + extra_size + comment_size;
    }
    return std::nullopt;
}

bool any_name_holds_blank(zip_t* archive) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
        if (name != nullptr && std::string_view(name).find(' ') != std::string_view::npos) return true;
    }
    return false;
}

}  // namespace

ZipArchive open_zip_archive(const std::string& path) {
    // The C library would stop at a NUL and open a shorter path than the caller named.
    if (path.find('\0') != std::string::npos) fail("embedded null byte");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(os_message(errno));
    int error = 0;
    errno = 0;
    zip_t* archive = zip_fdopen(fd, 0, &error);
    if (archive == nullptr) {
        const int system_errno = errno;
        ::close(fd);
        fail(archive_message_from_code(error, system_errno));
    }
    ZipArchive opened{std::unique_ptr<zip_t, ZipCloser>(archive)};
    // Only a blank in a name can stand for a NUL; the common package has none and costs no second look.
    // The archive reader has taken (and closed) the descriptor, so the file is opened once more.
    if (any_name_holds_blank(archive)) {
        const int again = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (again < 0) fail(os_message(errno));
        const auto name = name_holding_nul(again);
        ::close(again);
        if (name) fail("ZIP entry has an unsafe path: {}", *name);
    }
    return opened;
}

void check_package_limits(ZipArchive& archive, const SizeLimitExemption& exempt) {
    zip_t* za = raw(archive);
    const zip_int64_t count = zip_get_num_entries(za, 0);
    if (count < 0) fail(archive_message(zip_get_error(za)));
    if (static_cast<std::uint64_t>(count) > PackageLimits::max_entries) {
        fail("ZIP archive has too many entries ({}; maximum is {})", count, PackageLimits::max_entries);
    }
    std::uint64_t total = 0;
    // Part names compare without regard to case: two entries of one part would leave the load reading one
    // and a save carrying the other.
    HashMap<std::string, std::string> parts;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(za, i, 0, &stat) != 0) fail(archive_message(zip_get_error(za)));
        const std::string_view name = stat.name != nullptr ? stat.name : "";
        if (!name.empty() && name.back() != '/' && name.back() != '\\') {
            // Both texts made before the table takes them: one made inside it that failed for memory would
            // leave the table half built.
            std::string key = part_name_key(name);
            std::string spelled(name);
            const auto [first, added] = parts.try_emplace(std::move(key), std::move(spelled));
            if (!added) fail("ZIP archive holds two entries of one part: {} and {}", first->second, name);
        }
        // An entry the archive reader cannot open (encrypted, unknown compression) is named in the failure.
        if (ZipFile(zip_fopen_index(za, i, 0)) == nullptr) fail("{}: {}", name, archive_message(zip_get_error(za)));
        if (is_unsafe_entry_name(name)) fail("ZIP entry has an unsafe path: {}", name);
        const std::uint64_t size = stat.size;
        if (!exempt || !exempt(name)) {
            if (size > PackageLimits::max_entry_bytes) fail_too_large(name, size, PackageLimits::max_entry_bytes);
            if (total > UINT64_MAX - size) fail("ZIP archive uncompressed size overflows u64");
            total += size;
            if (total > PackageLimits::max_total_bytes) {
                fail("ZIP archive expands beyond the maximum size ({} bytes; maximum is {})", total,
                     PackageLimits::max_total_bytes);
            }
        }
        if (stat.comp_size != 0) check_compression_ratio(name, size, stat.comp_size);
    }
}

ZipEntryStream::ZipEntryStream(ZipArchive& archive, std::string_view name) : name_(name) {
    zip_t* za = raw(archive);
    const zip_int64_t index = locate_entry(za, name_);
    if (index < 0) fail("{}: {}", name, archive_message(zip_get_error(za)));
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(za, static_cast<zip_uint64_t>(index), 0, &stat) != 0) {
        fail("{}: {}", name, archive_message(zip_get_error(za)));
    }
    if ((stat.valid & ZIP_STAT_COMP_SIZE) != 0) compressed_size_ = stat.comp_size;
    file_.reset(zip_fopen_index(za, static_cast<zip_uint64_t>(index), 0));
    if (!file_) fail("{}: {}", name, archive_message(zip_get_error(za)));
}

std::size_t ZipEntryStream::read_some(char* out, std::size_t capacity) {
    const zip_int64_t n = zip_fread(file_.get(), out, capacity);
    if (n < 0) fail("{}: {}", name_, archive_message(zip_file_get_error(file_.get())));
    inflated_ += static_cast<std::uint64_t>(n);
    if (compressed_size_ != 0) check_compression_ratio(name_, inflated_, compressed_size_);
    return static_cast<std::size_t>(n);
}

std::string read_package_entry(ZipArchive& archive, std::string_view name) {
    const zip_int64_t index = locate_entry(raw(archive), name);
    if (index < 0) fail("{}: {}", name, archive_message(zip_get_error(raw(archive))));
    return read_entry_text(raw(archive), static_cast<zip_uint64_t>(index), name, Naming::OpenFailures);
}

std::vector<std::string> entries_named(ZipArchive& archive, std::string_view name) {
    std::vector<std::string> names;
    zip_t* za = raw(archive);
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* entry = zip_get_name(za, static_cast<zip_uint64_t>(i), 0);
        if (entry != nullptr && same_part_name(entry, name)) names.emplace_back(entry);
    }
    return names;
}

std::optional<std::string> read_optional_package_entry(ZipArchive& archive, std::string_view name) {
    const zip_int64_t index = locate_entry(raw(archive), name);
    if (index < 0) return std::nullopt;
    return read_entry_text(raw(archive), static_cast<zip_uint64_t>(index), name, Naming::AllFailures);
}

std::optional<ProgressiveEntry> ProgressiveEntry::open(ZipArchive& archive, std::string_view name) {
    zip_t* za = raw(archive);
    const zip_int64_t index = locate_entry(za, name);
    if (index < 0) return std::nullopt;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(za, static_cast<zip_uint64_t>(index), 0, &stat) != 0) {
        fail("{}: {}", name, archive_message(zip_get_error(za)));
    }
    std::uint64_t bound = PackageLimits::max_entry_bytes;
    if ((stat.valid & ZIP_STAT_SIZE) != 0) bound = std::min<std::uint64_t>(bound, stat.size);
    ZipFile file(zip_fopen_index(za, static_cast<zip_uint64_t>(index), 0));
    if (!file) fail("{}: {}", name, archive_message(zip_get_error(za)));
    return ProgressiveEntry(name, std::move(file), bound);
}

ProgressiveEntry::ProgressiveEntry(std::string_view name, ZipFile file, std::uint64_t bound)
    : name_(name),
      file_(std::move(file)),
      bound_(bound),
      capacity_(static_cast<std::size_t>(bound) + 1),
      // Left unwritten: the inflating writes each page first, off the parsing thread.
      bytes_(std::make_unique_for_overwrite<char[]>(capacity_)) {}

std::size_t ProgressiveEntry::read(const std::function<void(std::size_t)>& publish) {
    // Pieces small enough that the parse starts early, large enough that handing them over costs nothing.
    constexpr std::size_t kPiece = 256 << 10;
    char* const bytes = bytes_.get();
    std::size_t got = 0;
    std::size_t checked = 0;  // the prefix known to be UTF-8
    bool valid = true;
    // Damaged data and a text too large fail before text that is not UTF-8, as a whole read has them.
    while (got < capacity_) {
        const zip_int64_t n = zip_fread(file_.get(), bytes + got, std::min(kPiece, capacity_ - got));
        if (n < 0) fail_named(Naming::AllFailures, name_, archive_message(zip_file_get_error(file_.get())));
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
        if (!valid || got > bound_) continue;
        // The text can be judged now up to the start of its last sequence, which may be cut short. A
        // sequence has at most three continuation bytes, so the look back stays short however long a run of
        // text without ASCII is; more of them in a row fail wherever the cut falls.
        std::size_t cut = got;
        for (int back = 0; back < 4 && cut > checked; ++back) {
            const auto byte = static_cast<unsigned char>(bytes[cut - 1]);
            if (byte < 0x80) break;
            --cut;
            if (byte >= 0xC0) break;
        }
        if (cut == checked) continue;
        valid = is_valid_utf8(std::string_view(bytes + checked, cut - checked));
        if (!valid) continue;
        checked = cut;
        publish(checked);
    }
    if (got > bound_) fail_too_large(name_, got, bound_);
    if (!valid || !is_valid_utf8(std::string_view(bytes + checked, got - checked))) {
        fail_named(Naming::AllFailures, name_, std::string(kNotUtf8));
    }
    publish(got);
    return got;
}

std::string read_required_package_entry(ZipArchive& archive, std::string_view name) {
    if (auto text = read_optional_package_entry(archive, name)) return std::move(*text);
    return read_package_entry(archive, name);
}

namespace {

bool is_directory_entry(std::string_view name) { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }

// The name an entry is kept under: with '/' separators, the form every part name is compared in, unless that
// form would climb out of the package.
std::string part_key(std::string_view name) {
    std::string key(name);
    std::replace(key.begin(), key.end(), '\\', '/');
    if (is_unsafe_entry_name(key)) key = name;
    return key;
}

// Calls `visit(index, name)` for every file entry in archive order.
template <typename Visit>
void for_each_file_entry(zip_t* za, Visit&& visit) {
    const auto count = static_cast<zip_uint64_t>(zip_get_num_entries(za, 0));
    for (zip_uint64_t i = 0; i < count; ++i) {
        const char* raw_name = zip_get_name(za, i, 0);
        if (raw_name == nullptr) fail(archive_message(zip_get_error(za)));
        const std::string_view name(raw_name);
        if (!is_directory_entry(name)) visit(i, name);
    }
}

// The most compressed bytes DEFLATE can make of `size` plain bytes: stored blocks cost 5 bytes each per 64 KiB.
std::uint64_t deflate_bound(std::uint64_t size) { return size + (size >> 10) + 1024; }

StoredEntry read_stored_entry(zip_t* za, zip_uint64_t index, std::string_view name) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(za, index, 0, &stat) != 0) fail("{}: {}", name, archive_message(zip_get_error(za)));
    constexpr zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
    const bool copyable = (stat.valid & needed) == needed &&
                          (stat.comp_method == ZIP_CM_DEFLATE || stat.comp_method == ZIP_CM_STORE) &&
                          stat.comp_size <= deflate_bound(stat.size);
    StoredEntry entry;
    if (!copyable) {
        // Another compression method, or sizes no DEFLATE stream has: held inflated, bounded like any read.
        entry.data = read_entry_bytes(za, index, name, Naming::AllFailures);
        entry.size = entry.data.size();
        entry.crc = static_cast<std::uint32_t>(
            crc32(0L, reinterpret_cast<const Bytef*>(entry.data.data()), static_cast<uInt>(entry.data.size())));
        return entry;
    }
    // The data as stored, neither inflated nor checked: a part nobody reads is carried over as it is.
    ZipFile file(zip_fopen_index(za, index, ZIP_FL_COMPRESSED));
    if (!file) fail("{}: {}", name, archive_message(zip_get_error(za)));
    entry.data.resize(static_cast<std::size_t>(stat.comp_size));
    std::uint64_t got = 0;
    while (got < entry.data.size()) {
        const zip_int64_t n = zip_fread(file.get(), entry.data.data() + got, entry.data.size() - got);
        if (n < 0) fail("{}: {}", name, archive_message(zip_file_get_error(file.get())));
        if (n == 0) break;
        got += static_cast<std::uint64_t>(n);
    }
    if (got != stat.comp_size) fail("{}: {}", name, archive_message_from_code(ZIP_ER_INCONS, 0));
    entry.size = stat.size;
    entry.crc = stat.crc;
    entry.deflated = stat.comp_method == ZIP_CM_DEFLATE;
    return entry;
}

struct Inflater {
    z_stream stream{};
    Inflater() {
        const int status = inflateInit2(&stream, -15);
        if (status == Z_MEM_ERROR) throw std::bad_alloc();
        if (status != Z_OK) fail("cannot inflate an archive entry");
    }
    ~Inflater() { inflateEnd(&stream); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
};

[[noreturn]] void fail_damaged(std::string_view name, int code) {
    fail("{}: {}", name, archive_message_from_code(code, 0));
}

}  // namespace

PackageParts read_package_parts(const std::string& path) {
    ZipArchive archive = open_zip_archive(path);
    check_package_limits(archive);
    zip_t* za = raw(archive);
    PackageParts parts;
    for_each_file_entry(za, [&](zip_uint64_t i, std::string_view name) {
        parts.insert_or_assign(part_key(name), read_entry_bytes(za, i, name, Naming::OpenFailures));
    });
    return parts;
}

std::string part_name_key(std::string_view name) {
    std::string key(name);
    for (char& c : key) c = part_name_char(c);
    return key;
}

StoredEntries read_stored_entries(ZipArchive& archive) {
    zip_t* za = raw(archive);
    StoredEntries entries;
    for_each_file_entry(za, [&](zip_uint64_t i, std::string_view name) {
        entries.insert_or_assign(part_key(name), read_stored_entry(za, i, name));
    });
    return entries;
}

std::string inflate_stored_entry(std::string_view name, const StoredEntry& entry) {
    std::string out;
    if (!entry.deflated) {
        out = entry.data;
    } else {
        // Never past the declared size, which the limit check bounded when the package was loaded: one byte
        // more means the data is not what the archive says it is.
        Inflater z;
        out.resize(static_cast<std::size_t>(entry.size) + 1);
        z.stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(entry.data.data()));
        z.stream.avail_in = static_cast<uInt>(entry.data.size());
        z.stream.next_out = reinterpret_cast<Bytef*>(out.data());
        z.stream.avail_out = static_cast<uInt>(out.size());
        const int status = inflate(&z.stream, Z_FINISH);
        if (status == Z_MEM_ERROR) throw std::bad_alloc();
        if (status != Z_STREAM_END || z.stream.total_out != entry.size) fail_damaged(name, ZIP_ER_COMPRESSED_DATA);
        out.resize(static_cast<std::size_t>(entry.size));
    }
    if (out.size() != entry.size) fail_damaged(name, ZIP_ER_INCONS);
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size()));
    if (static_cast<std::uint32_t>(crc) != entry.crc) fail_damaged(name, ZIP_ER_CRC);
    return out;
}

void check_stored_entry(std::string_view name, const StoredEntry& entry) {
    uLong crc = crc32(0L, Z_NULL, 0);
    std::uint64_t size = 0;
    if (!entry.deflated) {
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(entry.data.data()), entry.data.size());
        size = entry.data.size();
    } else {
        // Piecewise: an image or a VBA project need not be held twice to be checked.
        Inflater z;
        std::vector<Bytef> piece(1 << 16);
        z.stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(entry.data.data()));
        z.stream.avail_in = static_cast<uInt>(entry.data.size());
        int status = Z_OK;
        while (status == Z_OK) {
            z.stream.next_out = piece.data();
            z.stream.avail_out = static_cast<uInt>(piece.size());
            status = inflate(&z.stream, Z_NO_FLUSH);
            if (status == Z_MEM_ERROR) throw std::bad_alloc();
            const std::size_t produced = piece.size() - z.stream.avail_out;
            size += produced;
            if (size > entry.size) fail_damaged(name, ZIP_ER_INCONS);
            crc = crc32_z(crc, piece.data(), produced);
            if (status == Z_BUF_ERROR && produced == 0) break;
            if (status == Z_BUF_ERROR) status = Z_OK;
        }
        if (status != Z_STREAM_END) fail_damaged(name, ZIP_ER_COMPRESSED_DATA);
    }
    if (size != entry.size) fail_damaged(name, ZIP_ER_INCONS);
    if (static_cast<std::uint32_t>(crc) != entry.crc) fail_damaged(name, ZIP_ER_CRC);
}

std::string normalize_part_path(std::string_view path, bool* escaped) {
    std::vector<std::string_view> segments;
    if (escaped != nullptr) *escaped = false;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        const std::string_view segment = path.substr(start, slash - start);
        if (segment == "..") {
            if (!segments.empty()) {
                segments.pop_back();
            } else if (escaped != nullptr) {
                *escaped = true;
            }
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = slash + 1;
    }
    std::string out;
    out.reserve(path.size());
    for (const std::string_view segment : segments) {
        if (!out.empty()) out += '/';
        out.append(segment);
    }
    return out;
}

}  // namespace vantrel
