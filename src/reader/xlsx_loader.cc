// The .xlsx/.xlsm loader: workbook part, relationships, the sheet list's checks, shared strings, styles, then
// each worksheet. Must never install into a workbook, read a part twice, nor swallow the failure of a part
// that exists but cannot be read, tables aside: their parts are carried over by a save whether read or not.
// A part it reads that is not well-formed XML fails the load, tables included.
#include "reader/xlsx_loader.h"

#include <fmt/format.h>

#include "reader/autofilter.h"
#include "reader/data_validation.h"
#include "reader/relationships.h"
#include "reader/table_part.h"
#include "reader/workbook_parts.h"
#include "reader/worksheet.h"
#include "reader/xml_part.h"
#include "types/failure.h"
#include "types/hash_map.h"
#include "types/unicode.h"

namespace vantrel {
namespace {

// "{folder}_rels/{name}.rels", in any letter case.
bool is_relationships_part(std::string_view part) {
    const std::string lower = part_name_key(part);
    const std::string_view folder = part_folder(lower);
    return lower.ends_with(".rels") && (folder == "_rels/" || folder.ends_with("/_rels/"));
}

// What each part name is to this load. A package may name one part in two places (two sheets, a sheet and
// the workbook); reading it twice costs time a small file should not buy, and a save would write it twice.
class PartRoles {
public:
    // A part of the workbook itself, or a name a save writes anew; naming it again in the same role is fine.
    void reserve(std::string_view part, std::string role) {
        // Moved in, not copied: a copy that failed for memory inside the table would leave it half built.
        // try_emplace leaves `role` alone when the name is there already.
        const auto [it, inserted] = roles_.try_emplace(part_name_key(part), std::move(role));
        if (!inserted && it->second != role) fail_both(part, it->second, role);
    }

    // A part of one sheet (its worksheet or a table): it may have no other role, nor be a relationships part.
    void claim(std::string_view part, std::string role) {
        if (is_relationships_part(part)) fail("{} is a relationships part, not {}", part, role);
        const auto [it, inserted] = roles_.try_emplace(part_name_key(part), std::move(role));
        if (!inserted) fail_both(part, it->second, role);
    }

private:
    [[noreturn]] static void fail_both(std::string_view part, std::string_view earlier, std::string_view later) {
        fail("{} cannot be both {} and {}", part, earlier, later);
    }

    HashMap<std::string, std::string> roles_;
};

// A part a table needs. One that cannot be read costs that table only: the save carries the part over
// as it is, so nothing of the file is lost. One that reads but is not well-formed XML fails the load.
std::optional<std::string> read_table_entry(ZipArchive& archive, const std::string& name) {
    std::optional<std::string> text;
    try {
        text = read_optional_package_entry(archive, name);
    } catch (const Failure&) {
        return std::nullopt;
    }
    if (text) check_xml_part(name, *text);
    return text;
}

// The sheet's tables in the order of its tablePart elements. A table whose relationship, part or ref is
// missing or unreadable is left out; the sheet's relationships part is read only when the sheet names a
// table part.
std::vector<Table> read_sheet_tables(ZipArchive& archive, const LoadedSheet& sheet, std::string_view worksheet,
                                     PartRoles& roles) {
    std::vector<Table> tables;
    const std::vector<std::string> ids = sheet_table_part_ids(worksheet);
    if (ids.empty()) return tables;
    const std::string& part_path = *sheet.part_path;
    const auto relationships = read_table_entry(archive, relationships_part_of(part_path));
    if (!relationships) return tables;
    const auto targets = parse_relationship_targets_by_id(*relationships, "/table");
    for (const std::string& id : ids) {
        const auto target = targets.find(id);
        if (target == targets.end()) continue;
        std::string path = resolve_part_target(part_folder(part_path), target->second);
        roles.claim(path, fmt::format("table {} of sheet '{}'", id, sheet.name));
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
    sheet.row_outlines = std::move(data.row_outlines);
    sheet.row_attributes = std::move(data.row_attributes);
    sheet.col_outlines = std::move(data.col_outlines);
    sheet.cell_marks = std::move(data.cell_marks);
    sheet.date_times = std::move(data.date_times);
    sheet.shared_formulas = std::move(data.shared_formulas);
    sheet.array_formulas = std::move(data.array_formulas);
    sheet.array_extents = std::move(data.array_extents);
    return sheet;
}

}  // namespace

std::string locate_workbook_part(ZipArchive& archive) {
    const auto root_rels = read_optional_xml_part(archive, "_rels/.rels");
    return workbook_part_from_root_rels(root_rels ? std::optional<std::string_view>(*root_rels) : std::nullopt);
}

void check_sheet_list(std::span<const std::string_view> names) {
    HashSet<std::string> keys;
    for (const std::string_view name : names) {
        if (trim_white_space(name).empty()) fail("invalid sheet name '{}': it is empty or white space only", name);
        if (!keys.insert(to_lower(name)).second) fail("duplicate sheet name: '{}'", name);
    }
}

std::vector<LoadedSheet> load_xlsx_package(ZipArchive archive) {
    CellTextBudget budget;
    return load_xlsx_package(std::move(archive), budget);
}

std::vector<LoadedSheet> load_xlsx_package(ZipArchive archive, CellTextBudget& budget) {
    check_package_limits(archive);
    const std::string workbook_part = locate_workbook_part(archive);
    const std::string workbook = read_required_xml_part(archive, workbook_part);
    std::vector<SheetEntry> entries = parse_workbook_sheets_xml(workbook);
    const std::vector<Relationship> relationships =
        parse_relationships(read_required_xml_part(archive, relationships_part_of(workbook_part)));
    // A save writes each sheet under the relationship its Id names; two of one Id would let the load read
    // one part and the save point the sheet at the other.
    if (const auto id = repeated_relationship_id(relationships)) {
        fail("{} names relationship {} twice", relationships_part_of(workbook_part), *id);
    }
    const auto targets = relationship_targets_by_id(relationships, "/worksheet");
    const std::string_view folder = part_folder(workbook_part);
    const std::string shared_strings_part =
        workbook_related_part(relationships, workbook_part, "/sharedStrings", "xl/sharedStrings.xml");
    const std::string styles_part = workbook_related_part(relationships, workbook_part, "/styles", "xl/styles.xml");

    // The sheet list is judged whole before any worksheet is read: a small workbook part may list
    // thousands of sheets, and reading a large part for each would come before the failure.
    std::vector<std::string_view> names;
    names.reserve(entries.size());
    for (const SheetEntry& entry : entries) names.push_back(entry.name);
    check_sheet_list(names);
    // The names a save writes the workbook's own parts under are reserved as well as those read here.
    PartRoles roles;
    roles.reserve("[Content_Types].xml", "the content types part");
    roles.reserve(workbook_part, "the workbook part");
    roles.reserve(kDefaultWorkbookPart, "the workbook part");
    roles.reserve(shared_strings_part, "the shared strings part");
    roles.reserve("xl/sharedStrings.xml", "the shared strings part");
    roles.reserve(styles_part, "the styles part");
    roles.reserve("xl/styles.xml", "the styles part");
    std::vector<std::pair<SheetEntry*, std::string>> planned;
    planned.reserve(entries.size());
    for (SheetEntry& entry : entries) {
        const auto target = targets.find(entry.relationship_id);
        if (target == targets.end()) continue;
        std::string path = resolve_part_target(folder, target->second);
        roles.claim(path, fmt::format("the worksheet of sheet '{}'", entry.name));
        planned.emplace_back(&entry, std::move(path));
    }

    SharedStringItems shared_strings;
    if (const auto part = read_optional_package_entry(archive, shared_strings_part)) {
        shared_strings = parse_xml_part(shared_strings_part, *part, [&] { return parse_shared_string_items(*part); });
    }
    CellNumberFormats formats;
    if (const auto part = read_optional_xml_part(archive, styles_part)) {
        formats = parse_styles_number_formats(*part);
    }
    // A save takes the styles and the workbook's own elements from the parts under their usual names,
    // whichever spelling of the name it meets, whatever the relationships said: each must load as well.
    for (const std::string_view usual : {std::string_view("xl/styles.xml"), kDefaultWorkbookPart}) {
        for (const std::string& name : entries_named(archive, usual)) {
            if (name != styles_part && name != workbook_part) read_optional_xml_part(archive, name);
        }
    }

    std::vector<LoadedSheet> sheets;
    sheets.reserve(planned.size());
    for (auto& plan : planned) {
        // Named members, not a structured binding: clang 14 refuses a lambda that captures a binding.
        SheetEntry* const entry = plan.first;
        std::string& path = plan.second;
        auto part = ProgressiveEntry::open(archive, path);
        if (!part) continue;
        std::string_view xml;
        WorksheetData data =
            parse_progressive_xml_part(path, *part, xml, [&](GrowingText& growing, std::string_view buffer) {
                return parse_worksheet_xml(buffer, shared_strings.texts, formats.xf_num_fmt_ids, budget, path,
                                           &shared_strings.rich, &growing);
            });
        sheets.push_back(to_loaded_sheet(std::move(*entry), std::move(path), std::move(data), formats));
        sheets.back().data_validations = read_sheet_data_validations(xml);
        sheets.back().autofilter = read_sheet_autofilter(xml);
        sheets.back().tables = read_sheet_tables(archive, sheets.back(), xml, roles);
    }
    return sheets;
}

}  // namespace vantrel
