// Taking what a save needs from a package while it is open for loading.
// Must never inflate an entry that nothing reads: holding the package costs its compressed size.
#include "reader/source_package.h"

#include "reader/package_scan.h"
#include "reader/xlsx_loader.h"

namespace vantrel {

SourcePackage read_source_package(ZipArchive& archive) {
    check_package_limits(archive);
    SourcePackage source;
    source.entries = read_stored_entries(archive);
    if (const auto workbook = read_optional_package_entry(archive, locate_workbook_part(archive))) {
        for (auto& [name, text] : parse_defined_names_xml(*workbook)) {
            source.defined_names.insert_or_assign(std::move(name), std::move(text));
        }
        source.date1904 = workbook_uses_1904_dates(*workbook);
        source.name_scopes = parse_defined_name_scopes(*workbook);
        for (auto& [rel_id, element] : parse_local_defined_names(*workbook)) {
            source.local_names.push_back(LocalDefinedName{std::move(rel_id), std::move(element)});
        }
    }
    return source;
}

}  // namespace vantrel
