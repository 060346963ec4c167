// The workbook part, its relationships part, and the source elements the workbook part keeps.
// Never writes a sheet index, relationship id or sheet state that names nothing in the saved package.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vm/state.h"
#include "writer/package_parts.h"
#include "writer/sheet_plan.h"

namespace vantrel {

// Source relationship Id to the Id it is written under.
using RelationshipIdMap = std::map<std::string, std::string, std::less<>>;

// The order of the written <sheets>. A chartsheet follows the worksheet it followed in the source (the
// nearest one before it that is still written), or stands first when none did.
struct SheetPlacement {
    std::vector<std::optional<std::size_t>> source_positions;  // per source sheet element: its written index
    std::vector<std::size_t> worksheet_positions;               // per sheet of the model's order: its written index
    std::vector<std::pair<std::size_t, std::string>> chartsheets;  // (written index, entry text), ascending

    // The written index of the model's sheet `index`; the index itself without a source.
    std::size_t worksheet_position(std::size_t index) const {
        return index < worksheet_positions.size() ? worksheet_positions[index] : index;
    }
    std::size_t written_count(std::size_t worksheets) const { return worksheets + chartsheets.size(); }
};

// The placement of the source's sheets, written in the model's order; a chartsheet is kept when `ids`
// renumbers its relationship and no worksheet now holds its name.
SheetPlacement place_sheets(std::string_view source_workbook, const Vm& vm, const RelationshipIdMap& ids);

// Element texts taken from the source workbook part, each written back as it is.
struct KeptWorkbookElements {
    std::optional<std::string> root_attributes;
    std::optional<std::string> source_root_attributes;  // as written, for the namespaces kept elements use
    std::optional<std::string> file_sharing;
    std::optional<std::string> workbook_pr;
    std::optional<std::string> workbook_protection;
    std::optional<std::string> book_views;
    // Where each sheet of the written <sheets> stands: the source's chartsheet entries (relationship ids
    // renumbered) keep their places among the worksheets.
    SheetPlacement placement;
    std::optional<std::string> function_groups;
    std::optional<std::string> external_references;
    std::optional<std::string> defined_names;
    std::optional<std::string> calc_pr;
    std::optional<std::string> ole_size;
    std::optional<std::string> custom_workbook_views;
    std::optional<std::string> pivot_caches;
    // Elements the model holds nothing of, after the pivot caches, as the source had them.
    std::optional<std::string> smart_tag_pr, smart_tag_types, web_publishing, file_recovery_pr, web_publish_objects;
    std::optional<std::string> ext_lst;
};

// The attribute text of the source root named `root_name` (any prefix) to write on a regenerated root:
// with xmlns:r bound to the relationships namespace and the default namespace bound to SpreadsheetML's
// main namespace, added when missing; none (the default root is written) when the text binds either to
// another namespace or the root has another name or no attributes.
std::optional<std::string> kept_root_attributes(std::string_view part_text, std::string_view root_name);

// The Ids the kept workbook relationships get: after the sheets, shared strings, styles and the VBA project.
RelationshipIdMap renumber_workbook_relationships(std::size_t sheet_count, bool keep_vba_project,
                                                  const std::vector<Relationship>& kept);

// The source's definedNames element with each sheet-scoped name's localSheetId moved to its sheet's new
// position, and the names scoped to a sheet no longer in the workbook left out; the source text unchanged
// when nothing moved; none when no name is left.
std::optional<std::string> remap_defined_names(std::string_view source_workbook, const Vm& vm);
std::optional<std::string> remap_defined_names(std::string_view source_workbook, const SheetPlacement& placement);

// The definedNames element with every name's reference text as it reads now (source_formula_now): following
// the row and column edits and range moves since the load as cell formulas do (a name over deleted rows
// reads #REF!), then the sheet renames and deletions (a deleted sheet's references read "#REF!" as in the
// spreadsheet application). The text itself when no name changed.
std::string current_defined_names(const Vm& vm, std::string_view defined_names);

KeptWorkbookElements keep_workbook_elements(std::string_view source_workbook, const Vm& vm,
                                            const RelationshipIdMap& relationship_ids);

// The index of the sheet that opens first: the active sheet, or the first visible one when it is hidden.
std::size_t active_tab(const std::vector<SheetPartPlan>& plans, const Vm& vm);

// The written index of the sheet the saved workbook opens at: the one the source opened at (a chartsheet
// too) while the active sheet is still the one the load made active and that sheet is written and
// visible; else the active sheet's (active_tab).
std::size_t opening_tab(const std::vector<SheetPartPlan>& plans, const Vm& vm, const KeptWorkbookElements& kept);
// The written index of the tab the source opened at, when the saved workbook opens there too.
std::optional<std::size_t> source_opening_tab(const std::vector<SheetPartPlan>& plans, const Vm& vm,
                                              const KeptWorkbookElements& kept);

// The kept sheetViews with the tab selected when `selected`; the text itself when it says so already. An
// unselected sheet keeps its selection when `keep_selected`: the workbook opens where its source did, and
// the tabs selected with that one stay a group. A sheet without sheetViews gets a view of its own only
// when it is selected and opens after the first sheet, which a workbook without views opens at.
std::optional<std::string> with_selection(const std::optional<std::string>& sheet_views, bool selected,
                                          std::size_t opening, bool keep_selected);

// The calcPr to write when formula values may not answer their cells, so that the opening application
// recalculates them: the kept one with fullCalcOnLoad on (set in place, or placed after calcId and calcMode
// as the schema orders it, the other attributes as written), or a new one when there is none.
std::string with_full_calc_on_load(const std::optional<std::string>& calc_pr);

std::string write_workbook_xml(const std::vector<SheetPartPlan>& plans, const Vm& vm, const KeptWorkbookElements& kept);
std::string write_workbook_rels_xml(const std::vector<SheetPartPlan>& plans, bool keep_vba_project,
                                    const std::vector<Relationship>& kept);

}  // namespace vantrel
