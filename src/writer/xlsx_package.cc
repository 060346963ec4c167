// The spine of an .xlsx/.xlsm save: shared strings, source package, plan, carried parts, then the entries
// in their fixed order. Must never change the model, nor let a part name reach the archive twice.
#include "writer/xlsx_package.h"

#include <algorithm>

#include "reader/package.h"
#include "types/unicode.h"
#include "writer/archive.h"
#include "writer/package_parts.h"
#include "writer/shared_strings.h"
#include "writer/sheet_cells.h"
#include "writer/sheet_plan.h"
#include "writer/styles.h"
#include "writer/workbook_xml.h"
#include "writer/worksheet_xml.h"
#include "xml/xml_text.h"

namespace vantrel {
namespace {

std::optional<SourcePackage> read_source_package(const Vm& vm) {
    if (!vm.source_path) return std::nullopt;
    const std::string lower = to_lower(*vm.source_path);
    if (!lower.ends_with(".xlsx") && !lower.ends_with(".xlsm")) return std::nullopt;
    return read_package_parts(*vm.source_path);
}

std::optional<std::string_view> utf8_entry(const SourcePackage* package, std::string_view name) {
    if (package == nullptr) return std::nullopt;
    const auto found = package->find(name);
    if (found == package->end() || !is_valid_utf8(found->second)) return std::nullopt;
    return std::string_view(found->second);
}

PlanCounters plan_counters(const SourcePackage* package, const Vm& vm) {
    PlanCounters counters;
    bool numbered = false;
    if (package != nullptr) {
        for (const auto& [name, bytes] : *package) {
            if (const auto n = sheet_part_number(name)) {
                counters.part_number = std::max(counters.part_number, *n);
                numbered = true;
            }
        }
    }
    if (!numbered) counters.part_number = highest_info_part_number(vm);
    counters.sheet_id = highest_sheet_id(vm);
    return counters;
}

}  // namespace

std::string build_xlsx_package(const Vm& vm, bool macro_enabled) {
    // Every sheet's cells in order first: a cell outside the grid refuses the save before anything else.
    std::vector<SheetRows> sheet_rows;
    sheet_rows.reserve(vm.sheet_order.size());
    for (const std::string& key : vm.sheet_order) {
        const CellMap* cells = vm.sheet_cells(key);
        const auto styles = vm.cell_style_ids.find(key);
        sheet_rows.push_back(cells == nullptr ? SheetRows{{}, {0}, {}}
                                              : sort_sheet_cells(key, *cells,
                                                                 styles == vm.cell_style_ids.end() ? nullptr : &styles->second));
    }

    std::optional<SourcePackage> source = read_source_package(vm);
    SourcePackage* package = source ? &*source : nullptr;
    const bool keep_vba_project =
        macro_enabled && package != nullptr &&
        std::any_of(package->begin(), package->end(), [](const auto& entry) { return entry.first.starts_with("xl/vbaProject"); });

    const std::vector<SheetPartPlan> plans = plan_sheet_parts(vm, plan_counters(package, vm));
    const CarriedParts carried = package != nullptr ? carry_over_parts(*package, vm, plans, macro_enabled) : CarriedParts{};

    ZipBuilder archive;
    archive.add("[Content_Types].xml", write_content_types_xml(plans, macro_enabled, carried.overrides));
    archive.add("_rels/.rels", write_root_rels_xml(carried.package_relationships));

    KeptWorkbookElements kept_workbook;
    if (const auto workbook = utf8_entry(package, "xl/workbook.xml")) {
        kept_workbook = keep_workbook_elements(
            *workbook, vm,
            renumber_workbook_relationships(plans.size(), keep_vba_project, carried.workbook_relationships));
    }
    archive.add("xl/workbook.xml", write_workbook_xml(plans, vm, kept_workbook));
    archive.add("xl/_rels/workbook.xml.rels",
                write_workbook_rels_xml(plans, keep_vba_project, carried.workbook_relationships));

    std::optional<std::string> source_styles;
    if (package != nullptr) {
        if (const auto found = package->find("xl/styles.xml"); found != package->end()) {
            source_styles = std::move(found->second);
        }
    }
    std::string styles = run_styles_step(std::move(source_styles));

    SharedStringTable shared_strings;
    for (std::size_t i = 0; i < plans.size(); ++i) {
        const SheetPartPlan& plan = plans[i];
        KeptSheetElements kept;
        if (const auto text = utf8_entry(package, plan.part_name); text && plan.has_source_part) {
            const bool rels_carried =
                std::binary_search(carried.names.begin(), carried.names.end(), plan.rels_part_name);
            kept = keep_sheet_elements(*text, rels_carried);
        }
        std::string part = write_worksheet_xml(sheet_rows[i], sheet_layout(vm, plan.key), kept, shared_strings);
        sheet_rows[i] = SheetRows{};
        archive.add(plan.part_name, std::move(part));
    }
    archive.add("xl/sharedStrings.xml", write_shared_strings_xml(shared_strings.texts));
    archive.add("xl/styles.xml", std::move(styles));
    for (const std::string& name : carried.names) archive.add(name, std::move(package->find(name)->second));
    return archive.finish();
}

}  // namespace vantrel
