// Test packages: libzip for well-formed archives, a byte-level layout for archives with crafted headers.
// Test-only code; the engine itself never writes ZIP structures by hand.
#include "zip_fixture.h"

#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace vantrel::testing_zip {
namespace {

// Appends v as two bytes, low byte first, which is the byte order of every ZIP header field; bits
// above 16 are dropped, so put16(out, 0x12345) writes 0x45 then 0x23.
void put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
// Writes the low half then the high half, giving four little-endian bytes: 0x12345678 becomes 78
// 56 34 12.
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Compresses in a single call into a buffer sized by deflateBound, so Z_FINISH can complete at
// once; window bits of -15 yield raw DEFLATE with no zlib header or checksum, the form ZIP method
// 8 stores.
std::string raw_deflate(const std::string& data) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

}  // namespace

// mkstemp needs its pattern to end in XXXXXX, so the unique name is reserved first, the empty file
// removed, and the suffix appended to form the path the bytes are written to in binary mode.
TempFile::TempFile(const std::string& suffix, const std::string& bytes) {
    char pattern[] = "/tmp/vantrel-test-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0) throw std::runtime_error("mkstemp");
    ::close(fd);
    std::remove(pattern);
    path = std::string(pattern) + suffix;
    std::ofstream(path, std::ios::binary) << bytes;
}

// Copying is deleted, so only one object removes a given path.
TempFile::~TempFile() { std::remove(path.c_str()); }

// Goes through the engine's own opening and reading of the archive, so a test sees what a loaded
// workbook keeps.
std::shared_ptr<const SourcePackage> source_package_at(const std::string& path) {
    ZipArchive archive = open_zip_archive(path);
    return std::make_shared<const SourcePackage>(read_source_package(archive));
}

// Builds the package directly, taking each CRC-32 over the plain bytes; insert_or_assign lets a
// later entry of the same name replace an earlier one.
std::shared_ptr<const SourcePackage> source_package_of(const Entries& entries) {
    SourcePackage package;
    for (const auto& [name, bytes] : entries) {
        const auto crc = crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
        package.entries.insert_or_assign(name, StoredEntry{bytes, bytes.size(), static_cast<std::uint32_t>(crc), false});
    }
    return std::make_shared<const SourcePackage>(std::move(package));
}

// Has libzip write the archive into a temporary file, then reads the file back as a string and
// removes it.
std::string libzip_archive(const Entries& entries) {
    char pattern[] = "/tmp/vantrel-zip-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0) throw std::runtime_error("mkstemp");
    ::close(fd);
    int error = 0;
    // ZIP_TRUNCATE lets libzip write a fresh archive over the empty file mkstemp created.
    zip_t* archive = zip_open(pattern, ZIP_TRUNCATE, &error);
    if (archive == nullptr) throw std::runtime_error("zip_open");
    for (const auto& [name, data] : entries) {
        // With freep 0 libzip does not own the buffer and reads it when the archive is closed, so
        // entries must outlive zip_close. Without ZIP_FL_OVERWRITE a repeated name makes
        // zip_file_add fail, and this throws.
        zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
        if (source == nullptr || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
            throw std::runtime_error("zip_file_add");
        }
    }
    if (zip_close(archive) != 0) throw std::runtime_error("zip_close");
    std::ifstream in(pattern, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(pattern);
    return bytes;
}

// Writes each entry as a local header, its name and its stored bytes, while the matching central
// records build up in a separate string that is appended after all the data, followed by the end
// record. Overrides in an entry reach both headers alike, so an archive can claim sizes or a
// method its bytes do not have.
std::string crafted_archive(const std::vector<CraftedEntry>& entries) {
    std::string out;
    std::string central;
    for (const CraftedEntry& entry : entries) {
        const std::string stored = entry.deflate ? raw_deflate(entry.data) : entry.data;
        // The CRC is always over the uncompressed data, whatever sizes or method the headers
        // declare.
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()), static_cast<uInt>(entry.data.size())));
        // By default size is the length of data and comp the length of the stored bytes, the raw
        // DEFLATE form when deflate is set.
        const std::uint32_t size = entry.declared_size.value_or(static_cast<std::uint32_t>(entry.data.size()));
        const std::uint32_t comp = entry.declared_comp_size.value_or(static_cast<std::uint32_t>(stored.size()));
        // Taken before the local header is written, this is the offset its central record points
        // back to.
        const auto offset = static_cast<std::uint32_t>(out.size());
        // An explicit method only changes the header field; the stored bytes still follow the
        // deflate flag.
        const std::uint32_t method = entry.method.value_or(entry.deflate ? 8 : 0);
        // Field order of the ZIP local header: signature, version needed, flags, method, time,
        // date, CRC, compressed and uncompressed sizes, name length, extra length.
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, 0);
        put16(out, method);
        put16(out, 0);
        put16(out, 0x21);  // 1980-01-01
        put32(out, crc);
        put32(out, comp);
        put32(out, size);
        put16(out, static_cast<std::uint32_t>(entry.name.size()));
        put16(out, 0);
        out += entry.name;
        out += stored;

        // Central record fields: signature, version made by, version needed, flags, method, time,
        // date, CRC, both sizes, name, extra and comment lengths, start disk, internal attributes,
        // 32-bit external attributes, local header offset.
        put32(central, 0x02014b50);
        put16(central, 20);
        put16(central, 20);
        put16(central, 0);
        put16(central, method);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, crc);
        put32(central, comp);
        put32(central, size);
        put16(central, static_cast<std::uint32_t>(entry.name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, 0);
        put32(central, offset);
        central += entry.name;
    }
    // The directory begins right after the last entry's data.
    const auto central_offset = static_cast<std::uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // The entry counts are 16-bit fields, so 65536 entries would be recorded as 0.
    put16(out, static_cast<std::uint32_t>(entries.size() & 0xFFFF));
    put16(out, static_cast<std::uint32_t>(entries.size() & 0xFFFF));
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, central_offset);
    put16(out, 0);
    return out;
}

// Adds one sheet element and one relationship per sheet, numbered from 1: two sheets give
// sheet1.xml with rId1 and sheet2.xml with rId2. Names go into the name attribute exactly as
// given. The list holds the worksheet parts, then workbook.xml and its relationships, then extra
// in order.
Entries xlsx_entries(const std::vector<std::pair<std::string, std::string>>& sheets, const Entries& extra) {
    std::string workbook =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
        R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)";
    std::string rels =
        R"(<?xml version="1.0" encoding="UTF-8"?>)"
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    Entries entries;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        workbook += "<sheet name=\"" + sheets[i].first + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n +
                "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                "Target=\"worksheets/sheet" + n + ".xml\"/>";
        entries.emplace_back("xl/worksheets/sheet" + n + ".xml", sheets[i].second);
    }
    workbook += "</sheets></workbook>";
    rels += "</Relationships>";
    entries.emplace_back("xl/workbook.xml", workbook);
    entries.emplace_back("xl/_rels/workbook.xml.rels", rels);
    for (const auto& e : extra) entries.push_back(e);
    return entries;
}

// sheet_data goes inside sheetData, and after sits between the close of sheetData and the close of
// worksheet.
std::string worksheet_xml(const std::string& sheet_data, const std::string& after) {
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
           R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
           R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheetData>)" +
           sheet_data + "</sheetData>" + after + "</worksheet>";
}

}  // namespace vantrel::testing_zip
