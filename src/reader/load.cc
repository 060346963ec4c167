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

std::vector<LoadedSheet> load_workbook_file(const std::string& path) {
    const std::string lower = to_lower(path);
    if (lower.ends_with(".ods")) return load_ods_package(open_zip_archive(path));
    if (!lower.ends_with(".xlsx") && !lower.ends_with(".xlsm")) fail("unsupported file format: {}", path);
    // One budget for the whole load: every sheet's shared strings and shared formulas draw on it.
    CellTextBudget budget;
    std::vector<LoadedSheet> sheets = load_xlsx_package(open_zip_archive(path), budget);
    for (LoadedSheet& sheet : sheets) expand_shared_formulas(sheet, budget);
    return sheets;
}

}  // namespace vantrel
