// Test packages: well-formed archives written through libzip, and hand-laid archives whose headers declare
// whatever sizes a test needs, so limits can be tested without writing gigabytes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "reader/source_package.h"

namespace vantrel::testing_zip {

// A file removed when the object goes away.
struct TempFile {
    std::string path;
    explicit TempFile(const std::string& suffix, const std::string& bytes);
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();
};

using Entries = std::vector<std::pair<std::string, std::string>>;

// A normal archive of the given entries, DEFLATE-compressed, written by libzip.
std::string libzip_archive(const Entries& entries);

struct CraftedEntry {
    std::string name;
    std::string data;       // the bytes stored (raw DEFLATE of `data` when deflate is set)
    bool deflate = false;
    std::optional<std::uint32_t> declared_size = {};       // uncompressed size in the headers, else the real one
    std::optional<std::uint32_t> declared_comp_size = {};  // compressed size in the headers, else the real one
    std::optional<std::uint16_t> method = {};              // compression method in the headers, else 0 or 8
};

// An archive laid out byte by byte: local headers, data, central directory, end record.
std::string crafted_archive(const std::vector<CraftedEntry>& entries);

// A minimal .xlsx package: workbook part, workbook relationships, and the given parts. `sheets` lists
// (name, worksheet xml); sheet i is xl/worksheets/sheet{i+1}.xml with relationship rId{i+1}.
Entries xlsx_entries(const std::vector<std::pair<std::string, std::string>>& sheets, const Entries& extra = {});

// What loading the package at `path` keeps of it, as a workbook loaded from it holds it.
std::shared_ptr<const SourcePackage> source_package_at(const std::string& path);

// The same kept from entries given as plain bytes, none of them compressed.
std::shared_ptr<const SourcePackage> source_package_of(const Entries& entries);

// A worksheet part around the given sheetData content (and optional text after sheetData).
std::string worksheet_xml(const std::string& sheet_data, const std::string& after = "");

}  // namespace vantrel::testing_zip
