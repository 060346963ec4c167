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

// Element texts taken from the source workbook part, each written back as it is.
struct KeptWorkbookElements {
    std::optional<std::string> root_attributes;
    std::optional<std::string> source_root_attributes;  // as written, for the namespaces kept elements use
    std::optional<std::string> file_sharing;
    std::optional<std::string> workbook_pr;
    std::optional<std::string> workbook_protection;
    std::optional<std::string> book_views;
    // The source's chartsheet entries of <sheets>, their relationship ids renumbered; listed after the
    // worksheets, so the positions of worksheets (active tab, sheet-scoped names) are the model's own.
    std::vector<std::string> chartsheets;
    std::optional<std::string> external_references;
    std::optional<std::string> defined_names;
    std::optional<std::string> calc_pr;
    std::optional<std::string> pivot_caches;
    std::optional<std::string> ext_lst;
};

// Source relationship Id to the Id it is written under.
using RelationshipIdMap = std::map<std::string, std::string, std::less<>>;

// The attribute text of the source root named `root_name` (any prefix) to write on a regenerated root:
// with xmlns:r bound to the relationships namespace and the default namespace bound to SpreadsheetML's
// main namespace, added when missing; none (the default root is written) when the text binds either to
// another namespace or the root has another name or no attributes.
std::optional<std::string> kept_root_attributes(std::string_view part_text, std::string_view root_name);

// The Ids the kept workbook relationships get: after the sheets, shared strings, styles and the VBA project.
RelationshipIdMap renumber_workbook_relationships(std::size_t sheet_count, bool keep_vba_project,
                                                  const std::vector<KeptRelationship>& kept);

// The source's definedNames element with each sheet-scoped name's localSheetId moved to its sheet's new
// position, and the names scoped to a sheet no longer in the workbook left out; the source text unchanged
// when nothing moved; none when no name is left.
std::optional<std::string> remap_defined_names(std::string_view source_workbook, const Vm& vm);

// The definedNames element with every name's reference text following the sheet renames; a name that
// would still hold a renamed sheet's old name is left out; none when no name is left.
std::optional<std::string> rewrite_kept_defined_names(const Vm& vm, std::string_view defined_names);

KeptWorkbookElements keep_workbook_elements(std::string_view source_workbook, const Vm& vm,
                                            const RelationshipIdMap& relationship_ids);

// The index of the sheet that opens first: the active sheet, or the first visible one when it is hidden.
std::size_t active_tab(const std::vector<SheetPartPlan>& plans, const Vm& vm);

// True when the sheet that opens first is another than the one the source workbook opened at (every
// workbook without a source opens at its first sheet).
bool active_sheet_changed(std::optional<std::string_view> source_workbook, const Vm& vm, std::size_t active_index);

std::string write_workbook_xml(const std::vector<SheetPartPlan>& plans, const Vm& vm, const KeptWorkbookElements& kept);
std::string write_workbook_rels_xml(const std::vector<SheetPartPlan>& plans, bool keep_vba_project,
                                    const std::vector<KeptRelationship>& kept);

}  // namespace vantrel
