// The number-format, cell style, copy-style and row and column style passes of a save.
// Must never change a record that cells share, nor touch a sheet's map when no edit of the sheet needs it.
#include "writer/style_passes.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "reader/workbook_parts.h"
#include "types/hash_map.h"
#include "writer/cell_formats.h"
#include "xml/raw_xml.h"
#include "xml/xml_escape.h"

namespace vantrel {
namespace {

template <typename Map>
bool any_pending(const PerSheet<Map>& edits) {
    return std::any_of(edits.begin(), edits.end(), [](const auto& entry) { return !entry.second.empty(); });
}

// The entries of a map in key order, so that new records and ids come out the same on every save.
template <typename Map>
std::vector<const typename Map::value_type*> sorted_entries(const Map& map) {
    std::vector<const typename Map::value_type*> entries;
    entries.reserve(map.size());
    for (const auto& entry : map) entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    return entries;
}

// The sheet's derived map, made from its loaded map the first time a pass changes it.
template <typename Map>
Map& derived_entry(PerSheet<Map>& derived, const PerSheet<Map>& loaded, const std::string& key) {
    if (const auto found = derived.find(key); found != derived.end()) return found->second;
    const auto source = loaded.find(key);
    return derived.emplace(key, source == loaded.end() ? Map{} : source->second).first->second;
}

template <typename Map, typename Key>
std::uint32_t index_or_zero(const Map& map, const Key& key) {
    const auto found = map.find(key);
    return found == map.end() ? 0 : found->second;
}

// Gives every edited cell the index built for its key (its base index and its edit), building each distinct
// key once. Keys are built in the order of their first cell in row-major order, which is the order a walk
// of the sorted cells would meet them, so new records and ids are the same on every save without sorting
// every cell. All bases are read before any cell is written; each cell is written once.
template <typename Key, typename Edits, typename KeyOf, typename Build>
void assign_by_key(const Edits& edits, CellIndexMap& cells, KeyOf&& key_of, Build&& build) {
    std::vector<std::pair<CellPos, Key>> keyed;
    keyed.reserve(edits.size());
    HashMap<Key, CellPos> first_cell;
    // Cells of one edit tend to come in runs of one key: the last key's entry is kept at hand.
    std::optional<Key> last;
    CellPos* last_first = nullptr;
    for (const auto& [pos, edit] : edits) {
        const Key key = key_of(pos, edit);
        if (!last || !(*last == key)) {
            last_first = &first_cell.try_emplace(key, pos).first->second;
            last = key;
        }
        if (pos < *last_first) *last_first = pos;
        keyed.emplace_back(pos, key);
    }
    std::vector<std::pair<CellPos, Key>> order;
    order.reserve(first_cell.size());
    for (const auto& [key, pos] : first_cell) order.emplace_back(pos, key);
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    HashMap<Key, std::uint32_t> index;
    index.reserve(order.size());
    for (const auto& [pos, key] : order) index.emplace(key, build(key));
    cells.reserve(cells.size() + keyed.size());
    std::uint32_t last_index = 0;
    last.reset();
    for (const auto& [pos, key] : keyed) {
        if (!last || !(*last == key)) {
            last_index = index.find(key)->second;
            last = key;
        }
        cells.insert_or_assign(pos, last_index);
    }
}

constexpr std::uint32_t kFirstCustomFormat = 164;

// Number-format ids: the file's custom formats first, then the built-in table, else a new custom format.
class NumberFormatIds {
public:
    explicit NumberFormatIds(std::string_view styles) {
        for (const auto& [id, code] : parse_styles_number_formats(styles).custom_formats) {
            ids_.insert(id);
            // Where several formats share a code, the lowest id serves, whatever the map's order.
            const auto [entry, inserted] = by_code_.try_emplace(code, id);
            if (!inserted) entry->second = std::min(entry->second, id);
        }
    }

    std::uint32_t id_of(const std::string& code) {
        if (const auto found = by_code_.find(code); found != by_code_.end()) return found->second;
        if (code == "General") return 0;
        for (std::uint32_t id = 1; id <= 49; ++id) {
            if (builtin_number_format_code(id) == std::optional<std::string_view>(code)) return id;
        }
        const std::uint32_t id = next_id();
        ids_.insert(id);
        by_code_.emplace(code, id);
        fmt::format_to(std::back_inserter(added_), "<numFmt numFmtId=\"{}\" formatCode=\"", id);
        append_xml_attribute_escaped(added_, code);
        added_ += "\"/>";
        return id;
    }

    std::size_t count() const { return ids_.size(); }
    const std::string& added() const { return added_; }

private:
    std::uint32_t next_id() const {
        std::uint32_t highest = 0;
        for (const std::uint32_t id : ids_) highest = std::max(highest, id);
        if (ids_.empty() || highest < kFirstCustomFormat) return kFirstCustomFormat;
        if (highest < std::numeric_limits<std::uint32_t>::max()) return highest + 1;
        // Past the last id: the lowest free one from 164 on.
        std::uint32_t id = kFirstCustomFormat;
        while (ids_.contains(id)) ++id;
        return id;
    }

    HashMap<std::string, std::uint32_t> by_code_;
    HashSet<std::uint32_t> ids_;
    std::string added_;  // the new numFmt elements, in the order their codes were met
};

// The numFmts container with the new formats after the old ones, in place of the old container, else
// before the fonts (or, without fonts, first in the root element).
std::string put_number_formats(std::string styles, const NumberFormatIds& ids) {
    std::string container = fmt::format("<numFmts count=\"{}\">", ids.count());
    if (const auto old = xml_extract_element(styles, "numFmts")) {
        const auto open = xml_next_start_tag(*old, 0);
        const std::size_t open_end = open->attr_end();
        const std::size_t close = old->rfind('<');
        if (close > open_end) container.append(old->substr(open_end + 1, close - open_end - 1));
        container.append(ids.added()).append("</numFmts>");
        const std::size_t at = static_cast<std::size_t>(old->data() - styles.data());
        return styles.replace(at, old->size(), container);
    }
    container.append(ids.added()).append("</numFmts>");
    std::size_t at = 0;
    if (const auto fonts = xml_extract_element(styles, "fonts")) {
        at = static_cast<std::size_t>(fonts->data() - styles.data());
    } else {
        const auto root = xml_next_start_tag(styles, 0);
        if (!root) return styles;
        at = root->attr_end() + 1;
    }
    return styles.insert(std::min(at, styles.size()), container);
}

}  // namespace

void number_format_pass(const Vm& vm, StylesStep& step) {
    if (!any_pending(vm.number_format_edits)) return;
    RecordList xfs(std::move(collect_style_records(step.styles).cell_xfs));
    NumberFormatIds ids(step.styles);
    for (const auto& [key, edits] : vm.number_format_edits) {
        if (edits.empty()) continue;
        CellIndexMap& cells = derived_entry(step.cell_styles, vm.cell_style_ids, key);
        using FormatKey = std::pair<std::uint32_t, std::string_view>;  // base index and code
        assign_by_key<FormatKey>(
            edits, cells, [&](CellPos pos, const std::string& code) { return FormatKey{index_or_zero(cells, pos), code}; },
            [&](const FormatKey& format) {
                const std::uint32_t id = ids.id_of(std::string(format.second));
                return xfs.intern(xml_set_root_attribute(xfs.at_or(format.first, "<xf/>"), "numFmtId", std::to_string(id)));
            });
    }
    std::string styles = put_style_container(step.styles, "cellXfs", xfs.records(), "</styleSheet>");
    if (!ids.added().empty()) styles = put_number_formats(std::move(styles), ids);
    step.styles = std::move(styles);
}

void cell_style_pass(const Vm& vm, StylesStep& step) {
    if (!any_pending(vm.cell_style_edits)) return;
    StylePassLists lists(step.styles);
    for (const auto& [key, edits] : vm.cell_style_edits) {
        if (edits.empty()) continue;
        CellIndexMap& cells = derived_entry(step.cell_styles, vm.cell_style_ids, key);
        using EditKey = std::pair<std::uint32_t, const StyleEdit*>;  // base index and edit
        assign_by_key<EditKey>(
            edits, cells,
            [&](CellPos pos, const SharedStyleEdit& edit) { return EditKey{index_or_zero(cells, pos), edit.get()}; },
            [&](const EditKey& built) { return build_cell_xf(lists, built.first, *built.second); });
    }
    std::string styles = lists.write_back();
    step.styles = std::move(styles);
}

void copy_style_pass(const Vm& vm, StylesStep& step) {
    for (const auto& [key, copies] : vm.style_copies) {
        if (copies.empty()) continue;
        // Every source is read before any destination is written, so copies never chain.
        std::vector<std::pair<CellPos, std::uint32_t>> taken;
        taken.reserve(copies.size());
        const CellIndexMap* current = styled_map(step.cell_styles, vm.cell_style_ids, key);
        for (const auto& [dest, source] : copies) {
            taken.emplace_back(dest, current == nullptr ? 0 : index_or_zero(*current, source));
        }
        CellIndexMap& cells = derived_entry(step.cell_styles, vm.cell_style_ids, key);
        for (const auto& [dest, index] : taken) cells.insert_or_assign(dest, index);
    }
}

void row_col_style_pass(const Vm& vm, StylesStep& step) {
    if (!any_pending(vm.row_style_edits) && !any_pending(vm.column_style_edits)) return;
    StylePassLists lists(step.styles);
    for (const auto& [key, edits] : vm.row_style_edits) {
        if (edits.empty()) continue;
        RowIndexMap& rows = derived_entry(step.row_styles, vm.row_style_ids, key);
        for (const auto* entry : sorted_entries(edits)) {
            rows.insert_or_assign(entry->first, build_cell_xf(lists, index_or_zero(rows, entry->first), *entry->second));
        }
    }
    for (const auto& [key, edits] : vm.column_style_edits) {
        if (edits.empty()) continue;
        std::vector<StyleSpan>& spans = derived_entry(step.column_styles, vm.column_style_spans, key);
        for (const auto* entry : sorted_entries(edits)) {
            const std::uint32_t col = entry->first;
            const auto holding = std::find_if(spans.begin(), spans.end(),
                                              [&](const StyleSpan& span) { return span.lo <= col && col <= span.hi; });
            const std::uint32_t index = build_cell_xf(lists, holding == spans.end() ? 0 : holding->style, *entry->second);
            // The spans holding the column keep their parts on either side; the column gets a span of its own.
            std::vector<StyleSpan> rebuilt;
            rebuilt.reserve(spans.size() + 2);
            for (const StyleSpan& span : spans) {
                if (col < span.lo || col > span.hi) {
                    rebuilt.push_back(span);
                    continue;
                }
                if (span.lo < col) rebuilt.push_back({span.lo, col - 1, span.style});
                if (col < span.hi) rebuilt.push_back({col + 1, span.hi, span.style});
            }
            rebuilt.push_back({col, col, index});
            spans = std::move(rebuilt);
        }
    }
    std::string styles = lists.write_back();
    step.styles = std::move(styles);
}

namespace {

// The built-in number format of a number given as a date and time, a time of day or a duration.
std::uint32_t look_format_id(DateTimeLook look) {
    switch (look) {
        case DateTimeLook::TimeOfDay: return 21;  // h:mm:ss
        case DateTimeLook::Duration: return 46;   // [h]:mm:ss
        case DateTimeLook::DateTime: break;
    }
    return 22;  // m/d/yyyy h:mm
}

}  // namespace

void date_format_pass(const Vm& vm, StylesStep& step) {
    std::optional<RecordList> xfs;  // read once a date turns up
    std::size_t read = 0;           // how many records the styles text held
    // A format and the number format a date takes in its place: a date 14, a date and time 22, a time of day
    // 21 (h:mm:ss), a duration 46 ([h]:mm:ss).
    HashMap<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> dated;
    for (const auto& [key, cells] : vm.sheets) {
        const CellIndexMap* current = styled_map(step.cell_styles, vm.cell_style_ids, key);
        const auto edited = vm.number_format_edits.find(key);
        const CellTextMap* chosen = edited == vm.number_format_edits.end() ? nullptr : &edited->second;
        const auto marked = vm.date_time_cells.find(key);
        const DateTimeMarks* date_times = marked == vm.date_time_cells.end() ? nullptr : &marked->second;
        struct Dated {
            CellPos pos;
            std::uint32_t index;
            std::uint32_t num_fmt_id;
        };
        std::vector<Dated> moved;
        const auto take = [&](CellPos pos, std::uint32_t num_fmt_id) {
            // A format the user chose stays, General too.
            if (chosen != nullptr && chosen->contains(pos)) return;
            moved.push_back({pos, current == nullptr ? 0 : index_or_zero(*current, pos), num_fmt_id});
        };
        for (const auto& [pos, cell] : cells) {
            if (!cell.value.is(ValueTag::Date)) continue;
            // A loaded workbook's formulas keep the look the file gave them, as a recalculation in Excel does.
            if (cell.has_formula() && vm.source_package != nullptr) continue;
            take(pos, 14);
        }
        if (date_times != nullptr) {
            for (const auto& [pos, mark] : *date_times) {
                const auto cell = cells.find(pos);
                if (cell == cells.end()) continue;
                if (const auto look = held_date_time(date_times, pos, cell->second)) take(pos, look_format_id(*look));
            }
        }
        if (moved.empty()) continue;
        // In cell order, so that new formats get the same ids on every save.
        std::sort(moved.begin(), moved.end(), [](const Dated& a, const Dated& b) { return a.pos < b.pos; });
        if (!xfs) {
            xfs.emplace(std::move(collect_style_records(step.styles).cell_xfs));
            read = xfs->size();
        }
        for (Dated& item : moved) {
            const auto [entry, fresh] = dated.try_emplace(std::pair(item.index, item.num_fmt_id), item.index);
            if (fresh) {
                const std::string_view xf = xfs->at_or(item.index, "<xf/>");
                if (xml_first_element_attr_u32(xf, "numFmtId") == 0) {
                    const std::string id = std::to_string(item.num_fmt_id);
                    entry->second = xfs->intern(
                        xml_set_root_attribute(xml_set_root_attribute(xf, "numFmtId", id), "applyNumberFormat", "1"));
                }
            }
            item.index = entry->second;
        }
        std::erase_if(moved, [&](const Dated& item) {
            return current != nullptr && index_or_zero(*current, item.pos) == item.index;
        });
        if (moved.empty()) continue;
        CellIndexMap& derived = derived_entry(step.cell_styles, vm.cell_style_ids, key);
        for (const Dated& item : moved) derived.insert_or_assign(item.pos, item.index);
    }
    if (xfs && xfs->size() > read) {
        step.styles = put_style_container(step.styles, "cellXfs", xfs->records(), "</styleSheet>");
    }
}

}  // namespace vantrel
