// What a stored formula reads of the workbook (vm/workbook_reads.h). A name's definition is read as its
// formula's own text is, its references without a sheet taken for the formula's sheet, as Excel reads a
// relative name.
#include "vm/workbook_reads.h"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>

#include "reader/package_scan.h"
#include "reader/source_package.h"
#include "types/unicode.h"
#include "vm/install.h"
#include "vm/kept_formulas.h"
#include "xml/raw_xml.h"

namespace vantrel {
namespace {

// Names defined through more names than this may read any sheet.
constexpr int kNameDepth = 8;

constexpr CellRect kWholeSheet{1, 1, kMaxRows, kMaxCols};

// The cells a reference names, its corners in order; a whole column or row over the whole grid.
CellRect spelt_rect(const FormulaRef& ref) {
    return std::visit(
        [](const auto& r) {
            if constexpr (std::is_same_v<std::decay_t<decltype(r)>, CellFormulaRef>) {
                return CellRect{r.cell.row, r.cell.col, r.cell.row, r.cell.col};
            } else {
                CellRect rect{std::min(r.first.row, r.second.row), std::min(r.first.col, r.second.col),
                              std::max(r.first.row, r.second.row), std::max(r.first.col, r.second.col)};
                if (rect.first_row == 0) rect = CellRect{1, rect.first_col, kMaxRows, rect.last_col};
                if (rect.first_col == 0) rect = CellRect{rect.first_row, 1, rect.last_row, kMaxCols};
                return rect;
            }
        },
        ref);
}

const std::optional<SheetQualifier>& ref_sheet(const FormulaRef& ref) {
    return std::visit([](const auto& r) -> const std::optional<SheetQualifier>& { return r.sheet; }, ref);
}

template <typename Item>
void add_distinct(std::vector<Item>& items, const Item& item) {
    if (std::find(items.begin(), items.end(), item) == items.end()) items.push_back(item);
}

}  // namespace

WorkbookReads::WorkbookReads(const Vm& vm) : vm_(vm), spelt_(kNameDepth + 1) {
    for (std::size_t place = 0; place < vm.sheet_order.size(); ++place) places_.try_emplace(vm.sheet_order[place], place);
    // A definition as it reads now, after the edits, renames and deletes since the load.
    const auto current = [&](std::string text) {
        if (auto now = source_formula_now(vm, text)) text = std::move(*now);
        return Definition{std::move(text), std::nullopt};
    };
    if (vm.source_package) {
        for (const auto& [name, scope] : vm.source_package->name_scopes) {
            const auto text = vm.source_package->defined_names.find(name);
            if (!scope && text != vm.source_package->defined_names.end()) {
                global_[fold_case(name)].push_back(current(text->second));
            }
        }
        for (const LocalDefinedName& local : vm.source_package->local_names) {
            const auto name = xml_first_element_attr(local.element.text, "name");
            if (!name) continue;
            local_[local.sheet_rel_id][fold_case(*name)].push_back(current(defined_name_text(local.element)));
        }
    }
    // A macro's name reads its own sheet's cells, whichever sheet the macro was on.
    for (const auto& [name, defined] : vm.vba_names) {
        const TrackedRange& named = *defined.range;
        if (named.gone != TrackedRange::Gone::No) continue;  // it reads #REF!
        const std::optional<std::size_t> place = sheet_place(named.range.sheet);
        if (!place) continue;
        for (const CellRect& area : named.range.areas) global_[fold_case(name)].push_back(Definition{{}, SheetArea{*place, area}});
    }
    for (const auto& [key, tables] : vm.tables) {
        const auto place = places_.find(key);
        if (place == places_.end()) continue;
        for (const Table& table : tables) {
            const Definition area{{}, SheetArea{place->second, table.ref}};
            const std::string name = fold_case(table.name);
            const std::string display_name = fold_case(table.display_name);
            for (Definitions* definitions : {&global_, &tables_}) {
                (*definitions)[name].push_back(area);
                if (display_name != name) (*definitions)[display_name].push_back(area);
            }
        }
    }
}

std::optional<std::size_t> WorkbookReads::sheet_place(std::string_view name) const {
    const auto found = places_.find(sheet_key(name));
    if (found == places_.end()) return std::nullopt;
    return found->second;
}

const FormulaReach& WorkbookReads::reach(std::size_t host, std::string_view text) {
    reach_.areas.clear();
    reach_.any_sheet = reach_.qualified = reach_.indirect_computed = false;
    reach_.names.clear();
    add_text(reach_, host, text, 0, true);
    return reach_;
}

// own: the formula's text, or a text it gives INDIRECT; else a name's definition.
void WorkbookReads::add_text(FormulaReach& out, std::size_t host, std::string_view text, int depth, bool own) {
    if (depth > kNameDepth) {
        out.any_sheet = true;
        return;
    }
    SpeltReads& reads = spelt_[static_cast<std::size_t>(depth)];
    spelt_formula_reads(text, reads);
    const std::size_t first = out.areas.size();
    for (const FormulaRef& ref : reads.refs) {
        const std::optional<SheetQualifier>& sheet = ref_sheet(ref);
        if (!sheet) {
            out.areas.push_back(SheetArea{host, spelt_rect(ref), own});
            continue;
        }
        out.qualified = out.qualified || own;
        add_sheet_area(out, sheet->name, spelt_rect(ref));
    }
    for (const std::string& sheet : reads.sheet_names) {
        out.qualified = out.qualified || own;
        add_sheet_area(out, sheet, kWholeSheet);
    }
    for (const std::string& table : reads.tables) {
        const auto found = tables_.find(table);
        if (found == tables_.end()) continue;
        for (const Definition& definition : found->second) out.areas.push_back(*definition.area);
    }
    for (const std::string& name : reads.names) add_name(out, host, name, depth);
    for (const std::string& literal : reads.indirect_texts) add_text(out, host, literal, depth + 1, own);
    if (reads.indirect_computed) {
        out.any_sheet = true;
        out.indirect_computed = out.indirect_computed || own;
    }
    // OFFSET reads cells it computes about the references it is given: any of their sheets'.
    if (reads.offset) {
        for (std::size_t k = first; k < out.areas.size(); ++k) out.areas[k].rect = kWholeSheet;
    }
}

void WorkbookReads::add_sheet_area(FormulaReach& out, std::string_view sheet_name, const CellRect& rect) {
    if (sheet_name.find('[') != std::string_view::npos) return;  // a sheet of another workbook
    // Most formulas naming a sheet name the one the formula before named.
    if (sheet_name != last_sheet_name_) {
        last_sheet_name_ = sheet_name;
        last_sheet_place_ = sheet_place(sheet_name);
    }
    if (last_sheet_place_) {
        out.areas.push_back(SheetArea{*last_sheet_place_, rect});
        return;
    }
    // A span of sheets: each sheet from one end to the other, in the workbook's order.
    const std::size_t colon = sheet_name.find(':');
    if (colon == std::string_view::npos) return;
    const std::optional<std::size_t> from = sheet_place(sheet_name.substr(0, colon));
    const std::optional<std::size_t> to = sheet_place(sheet_name.substr(colon + 1));
    if (!from || !to) {
        out.any_sheet = true;
        return;
    }
    for (std::size_t place = std::min(*from, *to); place <= std::max(*from, *to); ++place) {
        out.areas.push_back(SheetArea{place, rect});
    }
}

void WorkbookReads::add_name(FormulaReach& out, std::size_t host, const std::string& name, int depth) {
    auto defined = defined_for_.find(host);
    if (defined == defined_for_.end()) defined = defined_for_.emplace(host, defined_name_index(vm_, vm_.sheet_order[host])).first;
    const auto spelling = defined->second.find(name);
    if (spelling == defined->second.end()) return;  // none the sheet's formulas may use: #NAME?
    if (depth == 0) add_distinct(out.names, spelling->second);
    const auto add = [&](const Definitions& definitions) {
        const auto found = definitions.find(name);
        if (found == definitions.end()) return;
        for (const Definition& definition : found->second) {
            if (definition.area) {
                out.areas.push_back(*definition.area);
            } else {
                add_text(out, host, definition.text, depth + 1, false);
            }
        }
    };
    add(global_);
    const auto info = vm_.sheet_infos.find(vm_.sheet_order[host]);
    if (info == vm_.sheet_infos.end() || !info->second.rel_id) return;
    if (const auto local = local_.find(*info->second.rel_id); local != local_.end()) add(local->second);
}

}  // namespace vantrel
