// The table parts of a save: loaded parts patched with their tables' pending edits, and new parts, with
// their relationships and tablePart elements, for tables made in the workbook; the parts of loaded tables
// that left the workbook are left out, with their relationships and tablePart elements.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vm/state.h"
#include "writer/package_parts.h"
#include "writer/sheet_plan.h"

namespace vantrel {

inline constexpr std::string_view kTableContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml";

// The source table parts whose tables left the workbook (a row or column deletion took them whole): each
// part that a saved sheet's tablePart leads to and that reads as a table, as loading reads it, but that no
// table of the workbook names any more. With, by sheet key, the ids of the sheet's table relationships
// leading to them.
struct DroppedTableParts {
    std::set<std::string, std::less<>> parts;
    std::map<std::string, std::set<std::string, std::less<>>, std::less<>> relationship_ids;
};
DroppedTableParts dropped_table_parts(const SourceParts& package, const Vm& vm,
                                      const std::vector<SheetPartPlan>& plans);

// Takes the dropped relationships out of their sheets' relationships parts (patched into carried.made).
void unrelate_dropped_table_parts(const SourceParts& package, const DroppedTableParts& dropped,
                                  const std::vector<SheetPartPlan>& plans, CarriedParts& carried);

// The kept tableParts element without the tablePart children naming one of `ids`; none when no child is
// left, the kept element unchanged when no child goes.
std::optional<std::string> table_parts_without(const std::optional<std::string>& kept,
                                               const std::set<std::string, std::less<>>& ids);

// Replaces, in carried.made, every carried-over table part that a table with pending edits names by that
// part patched with those edits. When tables share a part, the first with edits, in workbook order, wins.
void patch_edited_table_parts(const SourceParts& package, const Vm& vm, CarriedParts& carried);

// The new tablePart elements of each sheet key, in the order made.
using NewTableParts = std::map<std::string, std::vector<std::string>, std::less<>>;

// Gives every table without a source part a new part numbered above the source's table parts (and named
// unlike any source entry, case aside), its content type, a relationship in its sheet's relationships part
// (patched or new, in carried.made) and a tablePart element. Fails only when no part number is left.
NewTableParts add_new_table_parts(const SourceParts* package, const Vm& vm, const std::vector<SheetPartPlan>& plans,
                                  CarriedParts& carried);

// The sheet's tableParts element: the kept element's tablePart children, then the new ones; the kept
// element unchanged when there are no new ones.
std::optional<std::string> table_parts_with(const std::optional<std::string>& kept,
                                            const std::vector<std::string>& added);

}  // namespace vantrel
