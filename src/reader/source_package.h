// What a workbook loaded from an .xlsx or .xlsm package keeps of its file, so that neither a save nor the
// defined-names query ever reads the file again: every entry as stored, and the defined names.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "reader/package.h"
#include "reader/package_scan.h"

namespace vantrel {

// A defined name local to a sheet: its element as the workbook part writes it, and the relationship id of
// the sheet it is local to.
struct LocalDefinedName {
    std::string sheet_rel_id;
    DefinedNameElement element;
};

// Compressed entries are held compressed: a save copies them as they are and inflates only what it reads.
struct SourcePackage {
    StoredEntries entries;
    std::map<std::string, std::string> defined_names;  // name to formula text; a later name replaces an earlier
    bool date1904 = false;  // the workbook counts its dates from 1904-01-01
    // Each defined name as written, once per scope, with the relationship id of the sheet it is local to.
    std::vector<std::pair<std::string, std::optional<std::string>>> name_scopes;
    std::vector<LocalDefinedName> local_names;  // in the workbook part's order
};

// Checks the archive limits, then takes every entry as stored and the workbook part's defined names. Fails as
// the load does when the limits or the workbook part refuse the package.
SourcePackage read_source_package(ZipArchive& archive);

}  // namespace vantrel
