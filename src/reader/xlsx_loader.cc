// The .xlsx/.xlsm loader: workbook part, relationships, shared strings, styles, then each worksheet.
// Must never install into a workbook nor swallow the failure of a part that exists but cannot be read,
// tables aside: their parts are carried over by a save whether read or not.
#include "reader/xlsx_loader.h"

#include "reader/autofilter.h"
#include "reader/data_validation.h"
#include "reader/table_part.h"
#include "reader/workbook_parts.h"
#include "reader/worksheet.h"
#include "types/failure.h"
#include "types/hash_map.h"
#include "types/unicode.h"

namespace vantrel {
namespace {

// A part a table needs. One that cannot be read costs that table only: the save carries the part over
// as it is, so nothing of the file is lost.
std::optional<std::string> read_table_entry(ZipArchive& archive, const std::string& name) {
    try {
        return read_optional_package_entry(archive, name);
    } catch (const Failure&) {
        return std::nullopt;
    }
}

// The sheet's tables in the order of its tablePart elements. A table whose relationship, part or ref is
// missing or unreadable is left out; the sheet's relationships part is read only when the sheet names a
// table part.
std::vector<Table> read_sheet_tables(ZipArchive& archive, const std::string& part_path, std::string_view worksheet) {
    std::vector<Table> tables;
    const std::vector<std::string> ids = sheet_table_part_ids(worksheet);
    if (ids.empty()) return tables;
    const auto relationships = read_table_entry(archive, relationships_part_of(part_path));
    if (!relationships) return tables;
    const auto targets = parse_relationship_targets_by_id(*relationships, "/table");
    for (const std::string& id : ids) {
        const auto target = targets.find(id);
        if (target == targets.end()) continue;
        std::string path = resolve_part_target(part_folder(part_path), target->second);
        const auto xml = read_table_entry(archive, path);
        if (!xml) continue;
        auto table = parse_table_part_xml(*xml);
        if (!table) continue;
        table->part_path = std::move(path);
        tables.push_back(std::move(*table));
    }
    return tables;
}

CellTextMap resolve_codes(const CellIndexMap& ids, const CellNumberFormats& formats) {
    CellTextMap codes;
    codes.reserve(ids.size());
    HashMap<std::uint32_t, std::optional<std::string>> known;
    for (const auto& [pos, id] : ids) {
        auto [slot, inserted] = known.try_emplace(id);
        if (inserted) slot->second = resolve_number_format_code(id, formats.custom_formats);
        if (slot->second) codes.emplace(pos, *slot->second);
    }
    return codes;
}

LoadedSheet to_loaded_sheet(SheetEntry&& entry, std::string part_path, WorksheetData&& data,
                            const CellNumberFormats& formats) {
    LoadedSheet sheet;
    sheet.name = std::move(entry.name);
    sheet.merges = std::move(data.merges);
    sheet.hidden_rows = std::move(data.hidden_rows);
    sheet.hidden_cols = std::move(data.hidden_cols);
    sheet.col_widths = std::move(data.col_widths);
    sheet.col_styles = std::move(data.col_styles);
    sheet.sheet_id = std::move(entry.sheet_id);
    sheet.relationship_id = std::move(entry.relationship_id);
    sheet.part_path = std::move(part_path);
    sheet.state = std::move(entry.state);
    sheet.cells = std::move(data.cells);
    sheet.cell_styles = std::move(data.cell_styles);
    sheet.cell_num_fmt_codes = resolve_codes(data.cell_num_fmt_ids, formats);
    sheet.row_heights = std::move(data.row_heights);
    sheet.row_styles = std::move(data.row_styles);
    sheet.shared_formulas = std::move(data.shared_formulas);
    return sheet;
}

}  // namespace

std::string locate_workbook_part(ZipArchive& archive) {
    const auto root_rels = read_optional_package_entry(archive, "_rels/.rels");
    return workbook_part_from_root_rels(root_rels ? std::optional<std::string_view>(*root_rels) : std::nullopt);
}

void check_unique_sheet_names(const std::vector<LoadedSheet>& sheets) {
    HashSet<std::string> keys;
    for (const LoadedSheet& sheet : sheets) {
        if (!keys.insert(to_lower(sheet.name)).second) fail("duplicate sheet name: '{}'", sheet.name);
    }
}

std::vector<LoadedSheet> load_xlsx_package(ZipArchive archive) {
    CellTextBudget budget;
    return load_xlsx_package(std::move(archive), budget);
}

std::vector<LoadedSheet> load_xlsx_package(ZipArchive archive, CellTextBudget& budget) {
    check_package_limits(archive);
    const std::string workbook_part = locate_workbook_part(archive);
    const std::string workbook = read_required_package_entry(archive, workbook_part);
    std::vector<SheetEntry> entries = parse_workbook_sheets_xml(workbook);
    const std::string relationships = read_required_package_entry(archive, relationships_part_of(workbook_part));
    const auto targets = parse_relationship_targets_by_id(relationships, "/worksheet");
    const std::string_view folder = part_folder(workbook_part);

    std::vector<std::string> shared_strings;
    const std::string shared_strings_part =
        workbook_related_part(relationships, workbook_part, "/sharedStrings", "xl/sharedStrings.xml");
    if (const auto part = read_optional_package_entry(archive, shared_strings_part)) {
        shared_strings = parse_shared_strings_xml(*part);
    }
    CellNumberFormats formats;
    const std::string styles_part = workbook_related_part(relationships, workbook_part, "/styles", "xl/styles.xml");
    if (const auto part = read_optional_package_entry(archive, styles_part)) {
        formats = parse_styles_number_formats(*part);
    }

    std::vector<LoadedSheet> sheets;
    sheets.reserve(entries.size());
    for (SheetEntry& entry : entries) {
        const auto target = targets.find(entry.relationship_id);
        if (target == targets.end()) continue;
        std::string path = resolve_part_target(folder, target->second);
        const auto xml = read_optional_package_entry(archive, path);
        if (!xml) continue;
        WorksheetData data = parse_worksheet_xml(*xml, shared_strings, formats.xf_num_fmt_ids, budget);
        sheets.push_back(to_loaded_sheet(std::move(entry), std::move(path), std::move(data), formats));
        sheets.back().data_validations = read_sheet_data_validations(*xml);
        sheets.back().autofilter = read_sheet_autofilter(*xml);
        sheets.back().tables = read_sheet_tables(archive, *sheets.back().part_path, *xml);
    }
    check_unique_sheet_names(sheets);
    return sheets;
}

}  // namespace vantrel
