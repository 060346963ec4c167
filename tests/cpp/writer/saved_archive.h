// Reading back an archive the writer built: its entries by name, and their names in archive order.
// Test-only helpers shared by the whole-save tests.
#pragma once

#include <zip.h>

#include <string>
#include <vector>

#include "reader/package.h"
#include "reader/zip_fixture.h"

namespace vantrel {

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

}  // namespace vantrel
