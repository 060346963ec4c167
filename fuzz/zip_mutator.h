// The load harness's mutator: a package's parts are checksummed, so mutating the archive's bytes
// mostly yields packages that fail on a CRC before any part reader runs. This one reads the archive's
// local entries, lets libFuzzer mutate the data of one stored entry (or its name), and writes the
// archive again with fresh checksums and a fresh central directory. Inputs it cannot read as an
// archive, and one mutation in eight, are mutated as plain bytes. libFuzzer builds only.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

namespace vantrel::fuzz {

struct ZipEntry {
    std::string name;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint32_t uncompressed = 0;
    std::string data;  // as stored in the archive (compressed when method is not 0)
};

inline std::uint32_t read_le(const std::uint8_t* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

inline void put_le(std::string& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// The local entries in order; empty when the bytes do not start with a readable run of them.
inline std::vector<ZipEntry> read_local_entries(const std::uint8_t* data, std::size_t size) {
    std::vector<ZipEntry> entries;
    std::size_t at = 0;
    while (at + 30 <= size && read_le(data + at, 4) == 0x04034b50) {
        const std::uint16_t flags = static_cast<std::uint16_t>(read_le(data + at + 6, 2));
        if ((flags & 0x08) != 0) return {};  // sizes in a data descriptor: not worth following
        ZipEntry entry;
        entry.method = static_cast<std::uint16_t>(read_le(data + at + 8, 2));
        entry.crc = read_le(data + at + 14, 4);
        const std::uint32_t compressed = read_le(data + at + 18, 4);
        entry.uncompressed = read_le(data + at + 22, 4);
        const std::size_t name_len = read_le(data + at + 26, 2);
        const std::size_t extra_len = read_le(data + at + 28, 2);
        const std::size_t start = at + 30 + name_len + extra_len;
        if (start > size || compressed > size - start) return {};
        entry.name.assign(reinterpret_cast<const char*>(data + at + 30), name_len);
        entry.data.assign(reinterpret_cast<const char*>(data + start), compressed);
        entries.push_back(std::move(entry));
        at = start + compressed;
    }
    return entries;
}

inline std::string write_archive(const std::vector<ZipEntry>& entries) {
    std::string out;
    std::string central;
    for (const ZipEntry& e : entries) {
        const auto offset = static_cast<std::uint32_t>(out.size());
        put_le(out, 0x04034b50, 4);
        put_le(out, 20, 2);
        put_le(out, 0, 2);
        put_le(out, e.method, 2);
        put_le(out, 0, 4);  // time and date
        put_le(out, e.crc, 4);
        put_le(out, static_cast<std::uint32_t>(e.data.size()), 4);
        put_le(out, e.uncompressed, 4);
        put_le(out, static_cast<std::uint32_t>(e.name.size()), 2);
        put_le(out, 0, 2);
        out += e.name;
        out += e.data;

        put_le(central, 0x02014b50, 4);
        put_le(central, 20, 2);
        put_le(central, 20, 2);
        put_le(central, 0, 2);
        put_le(central, e.method, 2);
        put_le(central, 0, 4);
        put_le(central, e.crc, 4);
        put_le(central, static_cast<std::uint32_t>(e.data.size()), 4);
        put_le(central, e.uncompressed, 4);
        put_le(central, static_cast<std::uint32_t>(e.name.size()), 2);
        put_le(central, 0, 2);   // extra
        put_le(central, 0, 2);   // comment
        put_le(central, 0, 2);   // disk
        put_le(central, 0, 2);   // internal attributes
        put_le(central, 0, 4);   // external attributes
        put_le(central, offset, 4);
        central += e.name;
    }
    const auto central_offset = static_cast<std::uint32_t>(out.size());
    out += central;
    put_le(out, 0x06054b50, 4);
    put_le(out, 0, 2);
    put_le(out, 0, 2);
    put_le(out, static_cast<std::uint32_t>(entries.size()), 2);
    put_le(out, static_cast<std::uint32_t>(entries.size()), 2);
    put_le(out, static_cast<std::uint32_t>(central.size()), 4);
    put_le(out, central_offset, 4);
    put_le(out, 0, 2);
    return out;
}

inline std::size_t mutate_package(std::uint8_t* data, std::size_t size, std::size_t max_size, unsigned seed) {
    std::vector<ZipEntry> entries = read_local_entries(data, size);
    std::vector<std::size_t> stored;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].method == 0) stored.push_back(i);
    }
    if (stored.empty() || seed % 8 == 0) return LLVMFuzzerMutate(data, size, max_size);

    ZipEntry& entry = entries[stored[(seed / 8) % stored.size()]];
    const bool rename = (seed / 64) % 16 == 0;
    std::string& target = rename ? entry.name : entry.data;
    const std::size_t room = size < max_size ? max_size - size : 0;
    const std::size_t old_size = target.size();
    target.resize(old_size + room);
    const std::size_t new_size = LLVMFuzzerMutate(reinterpret_cast<std::uint8_t*>(target.data()), old_size,
                                                  old_size + room);
    target.resize(new_size);
    if (!rename) {
        entry.uncompressed = static_cast<std::uint32_t>(new_size);
        entry.crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(target.data()),
                                                     static_cast<uInt>(target.size())));
    }
    if (entry.name.size() > 0xffff) return LLVMFuzzerMutate(data, size, max_size);
    const std::string archive = write_archive(entries);
    if (archive.size() > max_size) return LLVMFuzzerMutate(data, size, max_size);
    std::memcpy(data, archive.data(), archive.size());
    return archive.size();
}

}  // namespace vantrel::fuzz
