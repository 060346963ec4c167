// The parts of a save for copies of loaded sheets: their notes made anew from the source's, and their own
// relationships. Must never give a new part a name some entry has, nor relate a part that is not written.
#include "writer/copied_sheet_parts.h"

#include <algorithm>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "reader/package_scan.h"
#include "reader/relationships.h"
#include "types/unicode.h"
#include "writer/cell_text.h"
#include "writer/kept_edit_replay.h"
#include "writer/relationships.h"
#include "xml/raw_xml.h"
#include "xml/xml_namespaces.h"
#include "xml/xml_text.h"

namespace vantrel {
namespace {

// Used only when the content-types part gives no type for the source comments part.
constexpr std::string_view kCommentsContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml";
constexpr std::string_view kVmlContentType = "application/vnd.openxmlformats-officedocument.vmlDrawing";

// Names "{stem}{N}{extension}" for new parts: N above every such number among the source's entries and
// this save's parts, skipping names some part has in another case, since part names ignore case.
class PartNamer {
public:
    // Collects every name in use, lower-cased: the source's entries and the parts this save has
    // already made.
    PartNamer(const SourceParts& package, const CarriedParts& carried) {
        for (const auto& [name, entry] : package) taken_.insert(to_lower(name));
        for (const auto& [name, bytes] : carried.made) taken_.insert(to_lower(name));
    }

    // Takes the highest number already used and goes one above it. For example, with
    // xl/comments1.xml and xl/comments3.xml taken, the answer is xl/comments4.xml. The extension
    // is matched against the lower-cased names, and the answer keeps the stem's own case.
    std::string next(std::string_view stem, std::string_view extension) {
        std::uint64_t number = 0;
        const std::string lower_stem = to_lower(stem);
        for (const std::string& name : taken_) {
            if (name.size() < lower_stem.size() + extension.size() || !name.starts_with(lower_stem) ||
                !name.ends_with(extension)) {
                continue;
            }
            const std::string_view digits =
                std::string_view(name).substr(lower_stem.size(), name.size() - lower_stem.size() - extension.size());
            // A middle that parse_xml_u32 does not accept adds no number.
            if (const auto n = parse_xml_u32(digits)) number = std::max<std::uint64_t>(number, *n);
        }
        while (true) {
            std::string name = fmt::format("{}{}{}", stem, ++number, extension);
            // Inserting the answer reserves it, so the next call for the same stem gives the
            // number after it.
            if (taken_.insert(to_lower(name)).second) return name;
        }
    }

private:
    std::set<std::string> taken_;  // lower-cased
};

// The target of a part from a worksheet of `sheet_part`'s folder: relative from the usual worksheets
// folder, from the package root otherwise.
std::string target_from_sheet(std::string_view sheet_part, std::string_view part) {
    // For sheet xl/worksheets/sheet3.xml and part xl/comments4.xml this gives "../comments4.xml";
    // a sheet in any other folder gets "/xl/comments4.xml".
    if (part_folder(sheet_part) == "xl/worksheets/" && part.starts_with("xl/")) return fmt::format("../{}", part.substr(3));
    return fmt::format("/{}", part);
}

std::string content_type(std::string_view source_part, const ContentTypeEntries& types, std::string_view fallback) {
    return content_type_of_part(source_part, types).value_or(std::string(fallback));
}

}  // namespace

// The namer and the content types are built only when the first copy with notes needs them.
CopiedSheets add_copied_sheet_parts(const SourceParts& package, const Vm& vm, const std::vector<SheetPartPlan>& plans,
                                    CarriedParts& carried) {
    CopiedSheets copied;
    std::optional<PartNamer> namer;
    std::optional<ContentTypeEntries> types;
    for (const SheetPartPlan& plan : plans) {
        // Only planned sheets without a source part of their own, that is copies, are handled
        // here.
        if (plan.has_source_part) continue;
        const auto info = vm.sheet_infos.find(plan.key);
        if (info == vm.sheet_infos.end() || !info->second.copied_part || !package.contains(*info->second.copied_part)) {
            continue;
        }
        const std::string& source = *info->second.copied_part;
        // The entry is made before the parts are read, so a copy whose sheet or relationships part
        // cannot be read still records its source, with no related ids.
        CopiedSheetParts& parts = copied[plan.key];
        parts.source_part = source;
        const std::string source_rels = relationships_part_of(source);
        const auto rels = package.utf8(source_rels);
        const auto sheet = package.utf8(source);
        if (!rels || !sheet) continue;
        // The notes' drawing is the one the sheet's legacyDrawing names; a header's pictures are not copied.
        const std::vector<XmlRootChild> children = xml_root_children(*sheet);
        const auto legacy = find_root_child(children, "legacyDrawing");
        const std::optional<std::string> drawing_id = legacy ? xml_first_element_attr(*legacy, "id") : std::nullopt;
        const std::vector<Relationship> relationships = parse_relationships(*rels);
        const auto find_type = [&](std::string_view suffix) -> const Relationship* {
            for (const Relationship& rel : relationships) {
                // Comments take the first relationship of their type; the drawing must also carry
                // the id that legacyDrawing names.
                if (rel.type.ends_with(suffix) && (suffix != "/vmlDrawing" || rel.id == drawing_id)) return &rel;
            }
            return nullptr;
        };
        const std::span<const KeptEdit> log = [&]() -> std::span<const KeptEdit> {
            const auto found = vm.kept_edits.find(plan.key);
            return found == vm.kept_edits.end() ? std::span<const KeptEdit>() : std::span<const KeptEdit>(found->second);
        }();
        std::vector<Relationship> related;
        for (const Relationship& rel : relationships) {
            // Links keep their source id and target as they were; entries without an id or target
            // are left out.
            if (!rel.type.ends_with("/hyperlink") || rel.id.empty() || rel.target.empty()) continue;
            related.push_back(rel);
            parts.related_ids.insert(rel.id);
        }
        // Notes need both parts: the comments, and the drawing that places their boxes.
        const Relationship* comments = find_type("/comments");
        const Relationship* vml = drawing_id ? find_type("/vmlDrawing") : nullptr;
        const std::string comments_part = comments ? related_part(source_rels, *comments).value_or("") : "";
        const std::string vml_part = vml ? related_part(source_rels, *vml).value_or("") : "";
        const auto comments_text = comments_part.empty() ? std::nullopt : package.utf8(comments_part);
        const auto vml_text = vml_part.empty() ? std::nullopt : package.utf8(vml_part);
        // Notes are written only when both parts can be read; with only one, neither is made and
        // neither is related.
        if (comments_text && vml_text) {
            if (!namer) namer.emplace(package, carried);
            if (!types) {
                const auto text = package.utf8("[Content_Types].xml");
                types = text ? parse_content_types_xml(*text) : ContentTypeEntries{};
            }
            const std::string new_comments = namer->next("xl/comments", ".xml");
            const std::string new_vml = namer->next("xl/drawings/vmlDrawing", ".vml");
            // Both parts are replayed against the copy's edit log, so each note follows its cell
            // and a note whose cell was deleted is dropped.
            carried.made.emplace(new_comments, replayed_comments(*comments_text, log));
            carried.made.emplace(new_vml, replayed_vml_drawing(*vml_text, log));
            carried.overrides.push_back(
                ContentTypeOverride{"/" + new_comments, content_type(comments_part, *types, kCommentsContentType)});
            carried.overrides.push_back(ContentTypeOverride{"/" + new_vml, content_type(vml_part, *types, kVmlContentType)});
            // The source's ids are reused so that the ids the copied sheet's elements name still
            // resolve.
            related.push_back(Relationship{comments->id, comments->type, target_from_sheet(plan.part_name, new_comments)});
            related.push_back(Relationship{vml->id, vml->type, target_from_sheet(plan.part_name, new_vml)});
            parts.related_ids.insert(comments->id);
            parts.related_ids.insert(vml->id);
        }
        if (related.empty()) continue;
        // insert_or_assign replaces any part of that name made earlier.
        carried.made.insert_or_assign(plan.rels_part_name, relationships_part_xml(related));
    }
    // Sorts every override in carried, those added before this call included, by part name; equal
    // names keep their order.
    std::stable_sort(carried.overrides.begin(), carried.overrides.end(),
                     [](const ContentTypeOverride& a, const ContentTypeOverride& b) { return a.part_name < b.part_name; });
    return copied;
}

}  // namespace vantrel
