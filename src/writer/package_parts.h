// What a save carries over from the source package (parts, content types, relationships) and the two
// package-level parts that list them. Reads the source package; never changes it.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "reader/package.h"
#include "reader/package_scan.h"
#include "reader/relationships.h"
#include "reader/source_package.h"
#include "vm/state.h"
#include "writer/sheet_plan.h"

namespace vantrel {

// The source package as one save reads it: the entries the load kept, under the names this save gives them,
// inflated only when the save reads them. Lives no longer than the save.
class SourceParts {
public:
    using Entries = std::map<std::string, const StoredEntry*, std::less<>>;

    explicit SourceParts(const SourcePackage& package);

    // Entry names in ascending bytewise order, each with its entry as stored.
    Entries::const_iterator begin() const { return entries_.begin(); }
    Entries::const_iterator end() const { return entries_.end(); }
    bool contains(std::string_view name) const { return entries_.contains(name); }
    const StoredEntry* stored(std::string_view name) const;
    // The entry's plain bytes, kept for the rest of the save; null when there is no such entry or its data is
    // damaged, which the save treats as a part it cannot read (and carries over as it is).
    const std::string* bytes(std::string_view name) const;
    // The same, read afresh and not kept: for the worksheets, which the save reads once each.
    std::optional<std::string> read(std::string_view name) const;
    // The entry's text when it exists, can be read and is valid UTF-8.
    std::optional<std::string_view> utf8(std::string_view name) const;
    // The entry spelled `from` is named `to` from now on, unless an entry of that name exists already.
    void rename(const std::string& from, const std::string& to);
    // The entry reads as `text` from now on, and a save that carries it over writes that text.
    void replace(const std::string& name, std::string text);
    bool replaced(std::string_view name) const { return replaced_.contains(name); }

private:
    Entries entries_;
    mutable std::map<std::string, std::optional<std::string>, std::less<>> plain_;
    std::set<std::string, std::less<>> replaced_;
};

struct ContentTypeOverride {
    std::string part_name;  // "/" followed by the entry name
    std::string content_type;
};

struct CarriedParts {
    std::vector<std::string> names;  // the source entries carried over, ascending bytewise
    // Parts whose bytes the save makes: patched source entries (also in `names`) and new parts.
    std::map<std::string, std::string, std::less<>> made;
    std::vector<ContentTypeOverride> overrides;  // ascending by part name
    // Relationships of the source carried over, with their source Ids (so that elements naming them can be
    // renumbered): ascending by Target, stable.
    std::vector<Relationship> workbook_relationships;
    std::vector<Relationship> package_relationships;
};

// The source entries that only dropped parts lead to: the parts of loaded sheets deleted since, any other
// worksheet of the source workbook that is not saved again, and `dropped_tables` (table parts whose tables
// left the workbook). Empty when nothing is dropped.
std::set<std::string, std::less<>> excluded_parts(const SourceParts& package, const Vm& vm,
                                                  const std::vector<SheetPartPlan>& plans,
                                                  const std::set<std::string, std::less<>>& dropped_tables = {});

// The content type override a carried-over entry needs, from the source's Overrides (their part names
// compared without letter case) and Defaults; none when the fixed Defaults cover it.
std::optional<std::string> content_type_of_part(std::string_view name, const ContentTypeEntries& source);

// The carried-over parts of a save: every source entry except the regenerated parts, the worksheets, the
// calculation chain (a stale one makes Excel report damage), the VBA project parts for a target that is not
// macro-enabled, and the excluded parts; with their overrides and the relationships that still lead to them.
CarriedParts carry_over_parts(const SourceParts& package, const Vm& vm, const std::vector<SheetPartPlan>& plans,
                              bool is_xlsm_target, const std::set<std::string, std::less<>>& dropped_tables = {});

std::string write_content_types_xml(const std::vector<SheetPartPlan>& plans, bool is_xlsm_target,
                                    const std::vector<ContentTypeOverride>& overrides);
std::string write_root_rels_xml(const std::vector<Relationship>& kept);

}  // namespace vantrel
