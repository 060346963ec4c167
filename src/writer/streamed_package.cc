// The streamed one-sheet workbook: every part but the sheet's taken from a fresh workbook's package, the
// sheet's rows compressed in pieces as they arrive, the archive written through a descriptor of our own.
// Must never let an exception cross libzip's callbacks, nor hold the sheet whole.
#include "writer/streamed_package.h"

#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "reader/load.h"
#include "types/a1.h"
#include "types/failure.h"
#include "types/number_text.h"
#include "types/shared_work.h"
#include "types/unicode.h"
#include "vm/state.h"
#include "writer/archive.h"
#include "writer/cell_text.h"
#include "writer/ods_writer.h"
#include "writer/styles.h"
#include "writer/xlsx_package.h"

namespace vantrel {
namespace {

constexpr std::size_t kPiece = std::size_t{1} << 20;
constexpr std::size_t kWindow = std::size_t{1} << 15;  // DEFLATE's back-reference reach

// The archive's own file: written, sought and told through the descriptor, starting empty. libzip reads
// nothing back, and the data reaches the disk in ReplacingFile::commit.
struct FileSink {
    int fd = -1;
    int os_error = 0;  // the errno of the first refused write or seek
    zip_error_t error{};
};

zip_int64_t file_sink(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* sink = static_cast<FileSink*>(state);
    const auto refuse = [&](int zip_code) -> zip_int64_t {
        if (sink->os_error == 0) sink->os_error = errno;
        zip_error_set(&sink->error, zip_code, errno);
        return -1;
    };
    switch (command) {
        case ZIP_SOURCE_OPEN:
        case ZIP_SOURCE_READ:
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
        case ZIP_SOURCE_SEEK:
        case ZIP_SOURCE_TELL:
        case ZIP_SOURCE_BEGIN_WRITE:
        case ZIP_SOURCE_COMMIT_WRITE:
        case ZIP_SOURCE_ROLLBACK_WRITE:
        case ZIP_SOURCE_REMOVE: return 0;
        case ZIP_SOURCE_STAT: {
            if (length < sizeof(zip_stat_t)) break;
            auto* stat = static_cast<zip_stat_t*>(data);
            zip_stat_init(stat);
            stat->valid = ZIP_STAT_SIZE;
            stat->size = 0;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_WRITE: {
            const char* bytes = static_cast<const char*>(data);
            zip_uint64_t done = 0;
            while (done < length) {
                const ssize_t n = ::write(sink->fd, bytes + done, length - done);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    return refuse(ZIP_ER_WRITE);
                }
                done += static_cast<zip_uint64_t>(n);
            }
            return static_cast<zip_int64_t>(length);
        }
        case ZIP_SOURCE_SEEK_WRITE: {
            auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, &sink->error);
            if (args == nullptr) return -1;
            if (::lseek(sink->fd, args->offset, args->whence) < 0) return refuse(ZIP_ER_SEEK);
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE: {
            const off_t at = ::lseek(sink->fd, 0, SEEK_CUR);
            if (at < 0) return refuse(ZIP_ER_TELL);
            return at;
        }
        case ZIP_SOURCE_ERROR: return zip_error_to_data(&sink->error, data, length);
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(
                ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE,
                ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE,
                ZIP_SOURCE_REMOVE, -1);
        default: break;
    }
    zip_error_set(&sink->error, ZIP_ER_INVAL, 0);
    return -1;
}

struct Piece {
    std::string stream;
    uLong crc = 0;
    std::size_t length = 0;  // of the plain bytes
};

// The sheet part as one DEFLATE stream that libzip copies into the archive as it is: its head, the rows the
// feed gives, its tail, cut into 1 MiB pieces that several threads compress at once while the feed goes on.
// The CRC and the sizes are known only at the end, where libzip asks for them again.
struct SheetStream {
    std::string head;
    std::string tail;
    const RowXmlFeed* feed = nullptr;
    std::string window;  // the last bytes before the next piece, which prime its compression
    std::deque<std::unique_ptr<BackgroundJob<Piece>>> pending;
    Piece current;
    std::size_t offset = 0;  // into current.stream
    uLong crc = crc32(0L, Z_NULL, 0);
    std::uint64_t size = 0;
    std::uint64_t compressed_size = 0;
    bool started = false;
    bool fed = false;      // the feed has ended and the tail is in a piece
    bool finished = false;  // every piece has been read
    std::exception_ptr failure;
    zip_error_t error{};
    std::size_t in_flight = 1;

    // The next piece's text, after the window that primes it; the feed runs here, on the writing thread.
    void submit_next_piece() {
        std::string text = std::move(window);
        const std::size_t start = text.size();
        // Room for the piece and the batch of rows that ends it, so that the text does not double its capacity.
        text.reserve(start + kPiece + kPiece / 2);
        if (!started) {
            text += head;
            started = true;
        }
        while (text.size() - start < kPiece) {
            if (!(*feed)(text)) {
                text += tail;
                fed = true;
                break;
            }
        }
        const std::size_t keep = std::min(kWindow, text.size());
        window.assign(text, text.size() - keep, keep);
        const bool last = fed;
        // Compressed here when it is needed where no thread can be started.
        pending.push_back(std::make_unique<BackgroundJob<Piece>>([text = std::move(text), start, last] {
            Piece piece;
            piece.length = text.size() - start;
            piece.stream = deflate_piece(text, start, piece.length, last);
            piece.stream.shrink_to_fit();  // made as large as the piece could need, it waits here at its own size
            piece.crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(text.data() + start),
                              static_cast<uInt>(piece.length));
            return piece;
        }));
    }

    bool next_piece() {
        while (!fed && pending.size() < in_flight) submit_next_piece();
        if (pending.empty()) return false;
        Piece piece = pending.front()->get();
        pending.pop_front();
        crc = crc32_combine(crc, piece.crc, static_cast<z_off_t>(piece.length));
        size += piece.length;
        compressed_size += piece.stream.size();
        current = std::move(piece);
        offset = 0;
        return true;
    }

    zip_int64_t read(char* out, std::size_t capacity) {
        while (offset == current.stream.size()) {
            if (finished || !next_piece()) {
                finished = true;
                return 0;
            }
        }
        const std::size_t n = std::min(capacity, current.stream.size() - offset);
        std::memcpy(out, current.stream.data() + offset, n);
        offset += n;
        return static_cast<zip_int64_t>(n);
    }
};

zip_int64_t sheet_source(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* sheet = static_cast<SheetStream*>(state);
    switch (command) {
        case ZIP_SOURCE_OPEN:
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE: return 0;
        case ZIP_SOURCE_READ:
            try {
                return sheet->read(static_cast<char*>(data), static_cast<std::size_t>(length));
            } catch (...) {
                sheet->failure = std::current_exception();
                zip_error_set(&sheet->error, ZIP_ER_INTERNAL, 0);
                return -1;
            }
        case ZIP_SOURCE_STAT: {
            if (length < sizeof(zip_stat_t)) break;
            auto* stat = static_cast<zip_stat_t*>(data);
            zip_stat_init(stat);
            stat->valid = ZIP_STAT_COMP_METHOD;
            stat->comp_method = ZIP_CM_DEFLATE;
            if (sheet->finished) {
                stat->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC;
                stat->size = sheet->size;
                stat->comp_size = sheet->compressed_size;
                stat->crc = static_cast<zip_uint32_t>(sheet->crc);
            }
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR: return zip_error_to_data(&sheet->error, data, length);
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default: break;
    }
    zip_error_set(&sheet->error, ZIP_ER_INVAL, 0);
    return -1;
}

struct ZipDiscarder {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipDiscarder>;

ZipHandle open_archive(zip_source_t* source, int flags) {
    zip_error_t error;
    zip_error_init(&error);
    zip_t* archive = zip_open_from_source(source, flags, &error);
    if (archive == nullptr) {
        zip_source_free(source);
        try {
            fail_archive(&error);
        } catch (...) {
            zip_error_fini(&error);
            throw;
        }
    }
    zip_error_fini(&error);
    return ZipHandle(archive);
}

zip_source_t* checked_source(zip_source_t* source, zip_error_t& error) {
    if (source == nullptr) fail_archive(&error);
    return source;
}

std::string read_whole_entry(zip_t* archive, zip_uint64_t index, std::uint64_t size) {
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (file == nullptr) fail_archive(zip_get_error(archive));
    std::string text(size, '\0');
    const zip_int64_t n = zip_fread(file, text.data(), size);
    zip_fclose(file);
    if (n < 0 || static_cast<std::uint64_t>(n) != size) fail_archive(zip_get_error(archive));
    return text;
}

void append_i64(std::string& out, std::int64_t n) {
    char buffer[24];
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, n).ptr);
}

// One xlsx cell with its value; texts inline, so that no table of them need be held until the end. The
// reference only after a gap: a cell without one is the column after the previous cell, and leaving it out
// spares a fifth of what is compressed.
void append_xlsx_cell(std::string& out, std::uint32_t col, bool after_gap, std::string_view row_text,
                      const Value& value, std::optional<DateTimeLook> look) {
    if (after_gap) {
        out += "<c r=\"";
        append_a1_column_letters(out, col);
        out += row_text;
        out += '"';
    } else {
        out += "<c";
    }
    switch (value.tag()) {
        case ValueTag::Integer:
            out += "><v>";
            append_i64(out, value.integer());
            break;
        case ValueTag::Float:
            if (!std::isfinite(value.number())) {
                out += " t=\"e\"><v>#NUM!";
                break;
            }
            // The formats the styles part gets for a date and time, a time of day and a duration.
            out += !look                               ? "><v>"
                   : *look == DateTimeLook::DateTime  ? " s=\"2\"><v>"
                   : *look == DateTimeLook::TimeOfDay ? " s=\"3\"><v>"
                                                      : " s=\"4\"><v>";
            append_float_text(out, value.number());
            break;
        case ValueTag::Date:
            out += " s=\"1\"><v>";  // the short date format the styles part gets
            append_i64(out, value.date());
            break;
        case ValueTag::Boolean:
            out += value.boolean() ? " t=\"b\"><v>1" : " t=\"b\"><v>0";
            break;
        case ValueTag::Error:
            out += " t=\"e\"><v>";
            out += display_error_kind(value.error());
            break;
        case ValueTag::Str: {
            const std::string& text = value.text();
            out += trim_white_space(text).size() != text.size() ? " t=\"inlineStr\"><is><t xml:space=\"preserve\">"
                                                                : " t=\"inlineStr\"><is><t>";
            append_cell_text(out, text);
            out += "</t></is></c>";
            return;
        }
        default: out += "/>"; return;  // no value a cell holds
    }
    out += "</v></c>";
}

}  // namespace

struct StreamedPackage::Parts {
    bool ods = false;
    std::unique_ptr<ReplacingFile> file;
    std::string fresh;        // the fresh workbook's package, whose other entries are copied as they stand
    std::string styles;       // its styles part, with the formats that dates, times and durations take
    ZipHandle fresh_archive;  // over `fresh`
    FileSink sink;
    ZipHandle archive;  // over the sink
    SheetStream sheet;
    bool written = false;

    ~Parts() {
        // The archive goes first: it reads from the other two.
        archive.reset();
        fresh_archive.reset();
        zip_error_fini(&sink.error);
        zip_error_fini(&sheet.error);
    }
};

StreamedPackage::StreamedPackage(const std::string& path) : parts_(std::make_unique<Parts>()) {
    if (path.find('\0') != std::string::npos) fail("embedded null byte");
    check_workbook_path(path);
    Parts& parts = *parts_;
    zip_error_init(&parts.sink.error);
    zip_error_init(&parts.sheet.error);
    const std::string lower = to_lower(path);
    parts.ods = lower.ends_with(".ods");
    {
        const Vm fresh;
        parts.fresh = parts.ods ? build_ods_package(fresh) : build_xlsx_package(fresh, lower.ends_with(".xlsm"));
    }
    parts.file = std::make_unique<ReplacingFile>(path);
    parts.sink.fd = parts.file->fd();
    parts.sheet.in_flight = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* fresh_source = nullptr;
    zip_source_t* sink_source = nullptr;
    try {
        fresh_source =
            checked_source(zip_source_buffer_create(parts.fresh.data(), parts.fresh.size(), 0, &error), error);
        parts.fresh_archive = open_archive(std::exchange(fresh_source, nullptr), ZIP_RDONLY);
        sink_source = checked_source(zip_source_function_create(file_sink, &parts.sink, &error), error);
        parts.archive = open_archive(std::exchange(sink_source, nullptr), ZIP_CREATE | ZIP_TRUNCATE);
    } catch (...) {
        zip_error_fini(&error);
        throw;
    }
    zip_error_fini(&error);

    // The sheet's part splits where its rows go: before the end of the empty sheetData, or of the table.
    const std::string_view sheet_part = parts.ods ? "content.xml" : "xl/worksheets/sheet1.xml";
    const std::string_view rows_end = parts.ods ? "</table:table>" : "</sheetData>";
    zip_t* fresh_archive = parts.fresh_archive.get();
    const zip_int64_t entries = zip_get_num_entries(fresh_archive, 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        if (zip_stat_index(fresh_archive, index, 0, &stat) != 0) fail_archive(zip_get_error(fresh_archive));
        const std::string name = stat.name;
        const EntryStorage storage = stat.comp_method == ZIP_CM_STORE ? EntryStorage::Stored : EntryStorage::Deflate;
        if (!parts.ods && name == "xl/styles.xml") {
            // A date would show as its serial number in a cell of the General format.
            parts.styles = put_style_container(read_whole_entry(fresh_archive, index, stat.size), "cellXfs",
                                               {"<xf/>", "<xf numFmtId=\"14\" applyNumberFormat=\"1\"/>",
                                                "<xf numFmtId=\"22\" applyNumberFormat=\"1\"/>",
                                                "<xf numFmtId=\"21\" applyNumberFormat=\"1\"/>",
                                                "<xf numFmtId=\"46\" applyNumberFormat=\"1\"/>"},
                                               "</styleSheet>");
            add_archive_entry(parts.archive.get(), name,
                              zip_source_buffer(parts.archive.get(), parts.styles.data(), parts.styles.size(), 0),
                              storage);
            continue;
        }
        if (name != sheet_part) {
            zip_source_t* copied = zip_source_zip(parts.archive.get(), fresh_archive, index, 0, 0, -1);
            add_archive_entry(parts.archive.get(), name, copied, storage);
            continue;
        }
        const std::string text = read_whole_entry(fresh_archive, index, stat.size);
        const std::size_t split = text.rfind(rows_end);
        if (split == std::string::npos) fail("cannot stream into the sheet part '{}': it has no place for rows", name);
        parts.sheet.head = text.substr(0, split);
        parts.sheet.tail = text.substr(split);
        zip_source_t* rows = zip_source_function(parts.archive.get(), sheet_source, &parts.sheet);
        add_archive_entry(parts.archive.get(), name, rows, EntryStorage::Deflate);
    }
    if (parts.sheet.head.empty()) fail("cannot stream a sheet: the workbook made has no part '{}'", sheet_part);
}

StreamedPackage::~StreamedPackage() = default;

void StreamedPackage::append_row(std::string& out, std::uint32_t row, const RowToStream& given) const {
    if (parts_->ods) return append_ods_row(out, given.values, given.date_times);
    const std::vector<Value>& values = given.values;
    std::size_t next_date_time = 0;
    char buffer[16];
    const char* end = std::to_chars(buffer, buffer + sizeof buffer, row).ptr;
    const std::string_view row_text(buffer, static_cast<std::size_t>(end - buffer));
    const std::size_t start = out.size();
    out += "<row r=\"";
    out += row_text;
    out += "\">";
    std::size_t next = 0;  // the column a cell without a reference would take, from 0
    for (std::size_t j = 0; j < values.size(); ++j) {
        std::optional<DateTimeLook> look;
        if (next_date_time < given.date_times.size() && given.date_times[next_date_time].column == j) {
            look = given.date_times[next_date_time++].look;
        }
        if (values[j].is(ValueTag::Empty)) continue;
        append_xlsx_cell(out, static_cast<std::uint32_t>(j + 1), j != next, row_text, values[j], look);
        next = j + 1;
    }
    if (next > 0) {
        out += "</row>\n";
    } else {
        out.resize(start);
    }
}

void StreamedPackage::write(const RowXmlFeed& feed) {
    Parts& parts = *parts_;
    if (parts.written) fail("stream package written twice");
    parts.written = true;
    parts.sheet.feed = &feed;
    if (zip_close(parts.archive.get()) != 0) {
        if (parts.sheet.failure) std::rethrow_exception(parts.sheet.failure);
        if (parts.sink.os_error != 0) fail(os_error_text(parts.sink.os_error));
        fail_archive(zip_get_error(parts.archive.get()));
    }
    (void)parts.archive.release();  // closed, and so freed, by zip_close
}

void StreamedPackage::commit() { parts_->file->commit(); }

}  // namespace vantrel
