// The load dispatcher: extension test, then the .xlsx/.xlsm loader or the OpenDocument reader.
// Must never open a file whose extension it does not read.
#include "reader/load.h"

#include "reader/ods_reader.h"
#include "reader/package.h"
#include "reader/shared_formulas.h"
#include "reader/xlsx_loader.h"
#include "types/failure.h"
#include "types/unicode.h"

namespace vantrel {

void check_workbook_path(std::string_view path) {
    const std::string lower = to_lower(path);
    if (!lower.ends_with(".xlsx") && !lower.ends_with(".xlsm") && !lower.ends_with(".ods")) {
        fail("unsupported file format: {}", path);
    }
}

std::vector<LoadedSheet> load_workbook_file(const std::string& path, std::shared_ptr<const SourcePackage>* source) {
    check_workbook_path(path);
    if (to_lower(path).ends_with(".ods")) return load_ods_package(open_zip_archive(path));
    // One budget for the whole load: every sheet's shared strings and shared formulas draw on it.
    CellTextBudget budget;
    ZipArchive archive = open_zip_archive(path);
    std::shared_ptr<const SourcePackage> kept;
    if (source != nullptr) kept = std::make_shared<const SourcePackage>(read_source_package(archive));
    std::vector<LoadedSheet> sheets = load_xlsx_package(std::move(archive), budget);
    for (LoadedSheet& sheet : sheets) {
        expand_shared_formulas(sheet, budget);
        gather_array_answers(sheet);
    }
    if (source != nullptr) *source = std::move(kept);
    return sheets;
}

}  // namespace vantrel
