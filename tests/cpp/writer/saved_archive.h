// Reading back an archive the writer built, and the entries of a source package a test laid out.
// Test-only helpers shared by the whole-save tests.
#pragma once

#include <zip.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "reader/package.h"
#include "reader/zip_fixture.h"

namespace vantrel {

inline constexpr std::string_view kOffice = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view kRelsHead =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";

// A Relationship element as a source package spells it.
inline std::string rel(std::string_view id, std::string_view type, std::string_view target) {
    return "<Relationship Id=\"" + std::string(id) + "\" Type=\"" + std::string(type) + "\" Target=\"" +
           std::string(target) + "\"/>";
}

inline PackageParts parts_of(const std::string& archive) {
    const testing_zip::TempFile file(".zip", archive);
    return read_package_parts(file.path);
}

inline std::vector<std::string> names_in_order(const std::string& archive) {
    std::vector<std::string> names;
    const testing_zip::TempFile file(".zip", archive);
    ZipArchive opened = open_zip_archive(file.path);
    for (zip_int64_t i = 0; i < zip_get_num_entries(opened.handle.get(), 0); ++i) {
        names.emplace_back(zip_get_name(opened.handle.get(), static_cast<zip_uint64_t>(i), 0));
    }
    return names;
}

// The bytes a test gave an entry of its source package.
inline const std::string& entry_of(const testing_zip::Entries& entries, std::string_view name) {
    for (const auto& [entry, bytes] : entries) {
        if (entry == name) return bytes;
    }
    throw std::out_of_range(std::string(name));
}

}  // namespace vantrel
