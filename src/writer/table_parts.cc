// Table parts of a save: patching loaded parts, numbering and relating new ones.
// Must never give two parts one name, nor point a relationship at a part that is not written.
#include "writer/table_parts.h"

#include <algorithm>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "reader/package_scan.h"
#include "reader/relationships.h"
#include "reader/table_part.h"
#include "types/failure.h"
#include "types/unicode.h"
#include "writer/cell_text.h"
#include "writer/kept_edit_replay.h"
#include "writer/relationships.h"
#include "xml/raw_xml.h"
#include "xml/xml_text.h"

namespace vantrel {
namespace {

// The entry's bytes as UTF-8 text, each invalid byte replaced by U+FFFD.
std::string utf8_text(const std::string& bytes) {
    if (is_valid_utf8(bytes)) return bytes;
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) append_code_point(text, next_code_point(bytes, i));
    return text;
}

bool is_carried(const CarriedParts& carried, std::string_view name) {
    return std::binary_search(carried.names.begin(), carried.names.end(), name);
}

// The current bytes of a part of the copy list: made by this save, else carried from the source.
std::optional<std::string> copied_part(const SourceParts* package, const CarriedParts& carried,
                                       const std::string& name) {
    if (const auto made = carried.made.find(name); made != carried.made.end()) return made->second;
    if (package == nullptr || !is_carried(carried, name)) return std::nullopt;
    if (const std::string* bytes = package->bytes(name)) return *bytes;
    return std::nullopt;
}

// One more than the highest N of the "rId{N}" ids of the relationships part; 1 when none has that form.
std::uint64_t next_relationship_number(std::string_view relationships) {
    std::uint64_t highest = 0;
    for (const Relationship& relationship : parse_relationships(relationships)) {
        const std::string_view id = relationship.id;
        if (!id.starts_with("rId")) continue;
        if (const auto n = parse_xml_u32(id.substr(3))) highest = std::max<std::uint64_t>(highest, *n);
    }
    return highest + 1;
}

// Numbers new table parts: above every "xl/tables/table{N}.xml" of the source, skipping names that some
// source entry or new part already has in another case, since part names ignore case.
struct TablePartNamer {
    std::uint32_t counter = 0;
    std::set<std::string> taken;  // lower-cased

    std::pair<std::uint32_t, std::string> next() {
        while (true) {
            if (counter == std::numeric_limits<std::uint32_t>::max()) fail("no table part number is left for a new table");
            std::string name = fmt::format("xl/tables/table{}.xml", ++counter);
            if (taken.insert(to_lower(name)).second) return {counter, std::move(name)};
        }
    }
};

TablePartNamer table_part_namer(const SourceParts* package, const CarriedParts& carried) {
    TablePartNamer namer;
    if (package != nullptr) {
        for (const auto& [name, bytes] : *package) {
            namer.counter = std::max(namer.counter, table_part_number(name).value_or(0));
            namer.taken.insert(to_lower(name));
        }
    }
    for (const auto& [name, bytes] : carried.made) namer.taken.insert(to_lower(name));
    return namer;
}

// The first id above every table id of the source: tables need ids unique in the workbook, and a part
// number says nothing of the id the part holds. Each table part is found by its content type or as the
// part of a loaded table.
std::uint32_t first_new_table_id(const SourceParts* package, const Vm& vm) {
    std::uint32_t highest = 0;
    if (package == nullptr) return 1;
    std::set<std::string, std::less<>> parts;
    if (const auto types = package->utf8("[Content_Types].xml")) {
        for (const auto& [part, type] : parse_content_types_xml(*types).overrides) {
            if (type == kTableContentType && part.starts_with('/')) parts.insert(part.substr(1));
        }
    }
    for (const auto& [key, tables] : vm.tables) {
        for (const Table& table : tables) {
            if (!table.part_path.empty()) parts.insert(table.part_path);
        }
    }
    for (const std::string& part : parts) {
        const auto text = package->utf8(part);
        if (!text) continue;
        if (const auto id = xml_first_element_id(*text)) highest = std::max(highest, *id);
    }
    if (highest == std::numeric_limits<std::uint32_t>::max()) fail("no table id is left for a new table");
    return highest + 1;
}

// The relationship's target from the sheet's folder: relative from the usual worksheets folder, from the
// package root for a sheet kept anywhere else.
std::string table_target(std::string_view sheet_part, std::string_view table_part) {
    if (part_folder(sheet_part) == "xl/worksheets/") return fmt::format("../{}", table_part.substr(3));
    return fmt::format("/{}", table_part);
}

// Adds the relationship to the sheet's relationships part (made anew when the copy list has none) and
// returns its id.
std::string relate_table(const SourceParts* package, CarriedParts& carried, const SheetPartPlan& plan,
                         std::string_view target) {
    const std::optional<std::string> existing = copied_part(package, carried, plan.rels_part_name);
    const std::string text = existing ? utf8_text(*existing) : std::string();
    Relationship relationship{fmt::format("rId{}", existing ? next_relationship_number(text) : 1),
                              office_relationship_type("table"), std::string(target)};
    if (existing) {
        std::string element;
        append_relationship_xml(element, relationship);
        carried.made.insert_or_assign(plan.rels_part_name, xml_append_to_root(text, element));
    } else {
        carried.made.insert_or_assign(plan.rels_part_name, relationships_part_xml({&relationship, 1}));
    }
    return std::move(relationship.id);
}

}  // namespace

DroppedTableParts dropped_table_parts(const SourceParts& package, const Vm& vm,
                                      const std::vector<SheetPartPlan>& plans) {
    std::set<std::string_view, std::less<>> named;
    for (const auto& [key, tables] : vm.tables) {
        for (const Table& table : tables) {
            if (!table.part_path.empty()) named.insert(table.part_path);
        }
    }
    DroppedTableParts dropped;
    for (const SheetPartPlan& plan : plans) {
        if (!plan.has_source_part) continue;
        const auto rels = package.utf8(plan.rels_part_name);
        if (!rels) continue;
        const auto targets = parse_relationship_targets_by_id(*rels, "/table");
        if (targets.empty()) continue;
        const auto sheet = package.read(plan.part_name);
        if (!sheet || !is_valid_utf8(*sheet)) continue;
        std::set<std::string, std::less<>> read;  // the parts this sheet's tables are read from
        for (const std::string& id : sheet_table_part_ids(*sheet)) {
            const auto target = targets.find(id);
            if (target == targets.end()) continue;
            std::string path = resolve_relationship_target(plan.rels_part_name, target->second);
            if (named.contains(path)) continue;
            const auto part = package.utf8(path);
            if (part && parse_table_part_xml(*part)) read.insert(std::move(path));
        }
        // Every relationship leading to a dropped part goes, so that none is left pointing at nothing.
        for (const auto& [id, target] : targets) {
            if (read.contains(resolve_relationship_target(plan.rels_part_name, target))) {
                dropped.relationship_ids[plan.key].insert(id);
            }
        }
        dropped.parts.merge(read);
    }
    return dropped;
}

void unrelate_dropped_table_parts(const SourceParts& package, const DroppedTableParts& dropped,
                                  const std::vector<SheetPartPlan>& plans, CarriedParts& carried) {
    for (const SheetPartPlan& plan : plans) {
        const auto ids = dropped.relationship_ids.find(plan.key);
        if (ids == dropped.relationship_ids.end()) continue;
        const std::optional<std::string> existing = copied_part(&package, carried, plan.rels_part_name);
        if (!existing) continue;
        std::vector<Relationship> kept = parse_relationships(utf8_text(*existing));
        std::erase_if(kept, [&](const Relationship& relationship) { return ids->second.contains(relationship.id); });
        carried.made.insert_or_assign(plan.rels_part_name, relationships_part_xml(kept));
    }
}

std::optional<std::string> table_parts_without(const std::optional<std::string>& kept,
                                               const std::set<std::string, std::less<>>& ids) {
    if (!kept || ids.empty()) return kept;
    const std::vector<std::string_view> children = xml_collect_children(*kept, "tableParts", "tablePart");
    std::vector<std::string_view> left;
    for (const std::string_view child : children) {
        if (!ids.contains(xml_first_element_attr(child, "id").value_or(""))) left.push_back(child);
    }
    if (left.size() == children.size()) return kept;
    if (left.empty()) return std::nullopt;
    std::string out = fmt::format("<tableParts count=\"{}\">", left.size());
    for (const std::string_view child : left) out += child;
    out += "</tableParts>";
    return out;
}

void patch_edited_table_parts(const SourceParts& package, const Vm& vm, CarriedParts& carried) {
    // Formulas of a part whose table is untouched may still name a renamed table or a deleted column.
    const bool formulas_moved = !vm.workbook_kept_edits.empty();
    struct Edited {
        const std::vector<TableEdit>* edits;
        std::string_view sheet_key;
    };
    std::map<std::string_view, Edited, std::less<>> edited;
    for (const std::string& key : vm.sheet_order) {
        const auto tables = vm.tables.find(key);
        if (tables == vm.tables.end()) continue;
        for (const Table& table : tables->second) {
            if (!table.part_path.empty() && (formulas_moved || !table.pending_edits.empty())) {
                edited.emplace(table.part_path, Edited{&table.pending_edits, key});
            }
        }
    }
    for (const auto& [part, table] : edited) {
        if (!is_carried(carried, part)) continue;
        const std::string* bytes = package.bytes(part);
        if (bytes == nullptr) continue;  // a part that cannot be read is carried over as it is
        const std::string source = utf8_text(*bytes);
        std::string patched = replayed_table_formulas(patch_table_part_xml(source, *table.edits), vm, table.sheet_key);
        if (table.edits->empty() && patched == source) continue;
        carried.made.insert_or_assign(std::string(part), std::move(patched));
    }
}

NewTableParts add_new_table_parts(const SourceParts* package, const Vm& vm, const std::vector<SheetPartPlan>& plans,
                                  CarriedParts& carried) {
    NewTableParts added;
    TablePartNamer namer = table_part_namer(package, carried);
    std::optional<std::uint32_t> next_id;  // found once a new table needs one
    for (const SheetPartPlan& plan : plans) {
        const auto tables = vm.tables.find(plan.key);
        if (tables == vm.tables.end()) continue;
        for (const Table& table : tables->second) {
            if (!table.part_path.empty()) continue;
            auto [number, name] = namer.next();
            if (!next_id) next_id = first_new_table_id(package, vm);
            if (*next_id == 0) fail("no table id is left for a new table");
            carried.made.insert_or_assign(name, build_table_part_xml(table, (*next_id)++));
            carried.overrides.push_back(ContentTypeOverride{"/" + name, std::string(kTableContentType)});
            const std::string id = relate_table(package, carried, plan, table_target(plan.part_name, name));
            added[plan.key].push_back(fmt::format("<tablePart xmlns:r=\"{}\" r:id=\"{}\"/>", kRelationshipsNamespace, id));
        }
    }
    std::stable_sort(carried.overrides.begin(), carried.overrides.end(),
                     [](const ContentTypeOverride& a, const ContentTypeOverride& b) { return a.part_name < b.part_name; });
    return added;
}

std::optional<std::string> table_parts_with(const std::optional<std::string>& kept,
                                            const std::vector<std::string>& added) {
    if (added.empty()) return kept;
    std::vector<std::string_view> children;
    if (kept) children = xml_collect_children(*kept, "tableParts", "tablePart");
    std::string out = fmt::format("<tableParts count=\"{}\">", children.size() + added.size());
    for (const std::string_view child : children) out += child;
    for (const std::string& element : added) out += element;
    out += "</tableParts>";
    return out;
}

}  // namespace vantrel
