// Which formula values a save cannot vouch for, and the formulas of other sheets that read a sheet by its
// name. Sheet names are found by their spelling, so a formula that does not parse is read too.
#include "vm/stale_values.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "formula/formula_scan.h"
#include "formula/rewrite.h"
#include "formula/spelt_refs.h"
#include "reader/cell_values.h"
#include "reader/source_package.h"
#include "types/a1.h"
#include "xml/raw_xml.h"
#include "xml/xml_reader.h"

namespace vantrel {
namespace {

bool bare_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// Calls `named` with each sheet name written before a "!" of the formula, as written (quotes dropped and
// doubled quotes read), until it answers true; answers whether it did.
template <typename Named>
bool any_sheet_named(std::string_view text, Named named) {
    if (text.find('!') == std::string_view::npos) return false;
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '"') {
            at = quoted_end(text, at);
        } else if (c == '\'') {
            const std::size_t end = quoted_end(text, at);
            if (end < text.size() && text[end] == '!' && end >= at + 2) {
                std::string name;
                for (std::size_t i = at + 1; i + 1 < end; ++i) {
                    name += text[i];
                    if (text[i] == '\'') ++i;
                }
                if (named(std::string_view(name))) return true;
            }
            at = end;
        } else if (c == '[') {
            const std::optional<std::size_t> end = bracket_end(text, at);
            at = end ? *end : at + 1;
        } else {
            if (c == '!') {
                std::size_t start = at;
                while (start > 0 && bare_name_char(text[start - 1])) --start;
                if (start < at && named(text.substr(start, at - start))) return true;
            }
            ++at;
        }
    }
    return false;
}

bool has_formula(const CellMap& cells) {
    return std::any_of(cells.begin(), cells.end(), [](const auto& entry) { return entry.second.has_formula(); });
}

std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

std::string unquoted_sheet(std::string_view prefix) {
    if (prefix.size() < 2 || prefix.front() != '\'' || prefix.back() != '\'') return std::string(prefix);
    std::string name;
    for (std::size_t i = 1; i + 1 < prefix.size(); ++i) {
        name += prefix[i];
        if (prefix[i] == '\'' && prefix[i + 1] == '\'') ++i;
    }
    return name;
}

// What a formula reads beyond the sheets it names before a "!": the sheets named by the names it uses (a
// defined name's text, a macro's name's address, a table's sheet) and by the texts INDIRECT turns into
// references. A name defined through others is followed a few levels deep; past them, or where INDIRECT
// reads a text the formula computes, it may read any sheet.
class IndirectReads {
public:
    explicit IndirectReads(const Vm& vm) {
        const auto define = [&](std::string_view name, std::string text) {
            if (!vm.sheet_renames.empty() || !vm.deleted_sheet_names.empty()) {
                DefinedNameRewrite renamed = rewrite_defined_name_for_renames(text, vm.sheet_renames, vm.deleted_sheet_names);
                if (renamed.kind == DefinedNameRewrite::Kind::Rewritten) text = std::move(renamed.text);
            }
            definitions_[ascii_lower(name)].push_back(std::move(text));
        };
        if (vm.source_package) {
            for (const auto& [name, text] : vm.source_package->defined_names) define(name, text);
            for (const LocalDefinedName& local : vm.source_package->local_names) {
                const DefinedNameElement& element = local.element;
                const auto name = xml_first_element_attr(element.text, "name");
                if (!name) continue;
                const std::string_view content =
                    std::string_view(element.text).substr(element.content_start, element.content_end - element.content_start);
                define(*name, decoded_cell_text(unescape_xml_entities(content)));
            }
        }
        // A macro's name reads its own sheet's cells, whichever sheet the macro was on.
        for (const auto& [name, defined] : vm.vba_names) {
            const TrackedRange& named = *defined.range;
            if (named.gone != TrackedRange::Gone::No) continue;
            for (const CellRect& area : named.range.areas) {
                definitions_[ascii_lower(name)].push_back(quote_sheet_name(named.range.sheet) + "!" + format_range_a1(area));
            }
        }
        for (const auto& [key, tables] : vm.tables) {
            for (const Table& table : tables) {
                table_sheets_.insert_or_assign(ascii_lower(table.name), key);
                table_sheets_.insert_or_assign(ascii_lower(table.display_name), key);
            }
        }
    }

    // The sheets (keys) a formula reads through names and INDIRECT; any_other when it may read any sheet
    // but its own.
    struct Reach {
        std::set<std::string, std::less<>> sheets;
        bool any_other = false;
    };
    Reach reach(std::string_view text) const {
        Reach out;
        out.any_other = spans_sheets(text);
        if (definitions_.empty() && table_sheets_.empty() && !holds_indirect(text)) return out;
        add(text, out, 0);
        return out;
    }

    // Calls fn with the text of each definition of the names the formula uses.
    template <typename Fn>
    void visit_definitions(std::string_view text, Fn fn) const {
        if (definitions_.empty()) return;
        walk(text, [](const std::string&, std::size_t) {}, [](const std::string&) {}, fn);
    }

private:
    static constexpr int kDepth = 8;

    // Whether the text holds a span of sheets ("Jan:Mar!A1", "'Jan:Mar'!A1"), which reads the sheets
    // between its ends too.
    static bool spans_sheets(std::string_view text) {
        if (text.find('!') == std::string_view::npos || text.find(':') == std::string_view::npos) return false;
        for (std::size_t at = 0; at < text.size();) {
            const char c = text[at];
            if (c == '"' || c == '\'') {
                const std::size_t end = quoted_end(text, at);
                if (c == '\'' && end < text.size() && text[end] == '!' &&
                    text.substr(at, end - at).find(':') != std::string_view::npos) {
                    return true;
                }
                at = end;
                continue;
            }
            if (c == ':' && at > 0 && bare_name_char(text[at - 1])) {
                std::size_t end = at + 1;
                while (end < text.size() && bare_name_char(text[end])) ++end;
                if (end > at + 1 && end < text.size() && text[end] == '!') return true;
            }
            ++at;
        }
        return false;
    }

    static bool holds_indirect(std::string_view text) {
        for (std::size_t at = text.find_first_of("Ii"); at != std::string_view::npos; at = text.find_first_of("Ii", at + 1)) {
            if (ascii_lower(text.substr(at, 9)) == "indirect(") return true;
        }
        return false;
    }

    // Calls the visitors for what the formula text uses, outside its texts and brackets: on_call(name,
    // position after its "(") for a function, on_table(sheet key) for a table the workbook holds, on_name(text)
    // for each definition of a defined name.
    template <typename OnCall, typename OnTable, typename OnName>
    void walk(std::string_view text, OnCall on_call, OnTable on_table, OnName on_name) const {
        std::size_t at = 0;
        while (at < text.size()) {
            const char c = text[at];
            if (c == '"' || c == '\'') {
                at = quoted_end(text, at);
                continue;
            }
            if (c == '[') {
                const std::optional<std::size_t> end = bracket_end(text, at);
                at = end ? *end : at + 1;
                continue;
            }
            if (!bare_name_char(c) && c != '\\' && c != '$') {
                ++at;
                continue;
            }
            std::size_t end = at;
            while (end < text.size() && (bare_name_char(text[end]) || text[end] == '\\' || text[end] == '$')) ++end;
            const std::string name = ascii_lower(text.substr(at, end - at));
            const char next = end < text.size() ? text[end] : '\0';
            if (next == '(') {
                on_call(name, end + 1);
            } else if (next == '[') {
                if (const auto table = table_sheets_.find(name); table != table_sheets_.end()) on_table(table->second);
            } else if (next != '!') {
                if (const auto defined = definitions_.find(name); defined != definitions_.end()) {
                    for (const std::string& definition : defined->second) on_name(std::string_view(definition));
                }
            }
            at = end;
        }
    }

    void add(std::string_view text, Reach& out, int depth) const {
        if (depth > kDepth || spans_sheets(text)) {
            out.any_other = true;
            return;
        }
        walk(
            text,
            [&](const std::string& name, std::size_t after) {
                if (name == "indirect" || name == "_xlfn.indirect") add_indirect(text, after, out);
            },
            [&](const std::string& sheet) { out.sheets.insert(sheet); },
            [&](std::string_view definition) {
                any_sheet_named(definition, [&](std::string_view sheet) {
                    out.sheets.insert(sheet_key(sheet));
                    return false;
                });
                add(definition, out, depth + 1);
            });
    }

    // INDIRECT's first argument from `at`: a text written in the formula names its sheet (its own when it
    // names none); any other reads what the formula computes, which may be any sheet.
    static void add_indirect(std::string_view text, std::size_t at, Reach& out) {
        while (at < text.size() && text[at] == ' ') ++at;
        if (at < text.size() && text[at] == '"') {
            std::size_t end = quoted_end(text, at);
            std::size_t after = end;
            while (after < text.size() && text[after] == ' ') ++after;
            if (after < text.size() && (text[after] == ')' || text[after] == ',')) {
                std::string literal;
                for (std::size_t i = at + 1; i + 1 < end; ++i) {
                    literal += text[i];
                    if (text[i] == '"') ++i;
                }
                const std::size_t bang = literal.rfind('!');
                if (bang == std::string::npos) return;  // a cell of its own sheet
                const std::string sheet = unquoted_sheet(std::string_view(literal).substr(0, bang));
                if (sheet.find('[') == std::string::npos) out.sheets.insert(sheet_key(sheet));
                return;
            }
        }
        out.any_other = true;
    }

    std::map<std::string, std::vector<std::string>, std::less<>> definitions_;  // lower-cased name to its texts
    std::map<std::string, std::string, std::less<>> table_sheets_;              // lower-cased name to sheet key
};

}  // namespace

bool formula_names_sheet(std::string_view text, std::string_view key) {
    return any_sheet_named(text, [&](std::string_view name) { return sheet_key(name) == key; });
}

SheetReaders other_sheet_readers(const Vm& vm, std::string_view key) {
    const IndirectReads indirect(vm);
    // The formulas of other sheets reading the sheet: naming it, or through names, tables and INDIRECT.
    PerSheet<std::vector<CellPos>> stale;
    struct Pending {
        const std::string* host;
        CellPos pos;
        std::string_view text;
        bool stale = false;
    };
    std::vector<Pending> pending;
    for (const std::string& host : vm.sheet_order) {
        if (host == key) continue;
        const auto found = vm.sheets.find(host);
        if (found == vm.sheets.end()) continue;
        for (const auto& [pos, cell] : found->second) {
            if (!cell.has_formula()) continue;
            const std::string_view text = cell.formula();
            bool reads = formula_names_sheet(text, key);
            if (!reads) {
                const IndirectReads::Reach reach = indirect.reach(text);
                reads = reach.any_other || reach.sheets.contains(key);
            }
            if (reads) {
                stale[host].push_back(pos);
            } else {
                pending.push_back(Pending{&host, pos, text});
            }
        }
    }
    if (stale.empty()) return {};
    // Then the formulas reading one of those, through their references or their names', which keep a value
    // that may be stale as well; until no more are found.
    struct Area {
        std::string sheet;
        CellRect rect;
    };
    std::vector<std::vector<Area>> areas(pending.size());
    const auto add_areas = [&](std::vector<Area>& out, std::string_view text, const std::string& host) {
        for (const FormulaRef& ref : spelt_formula_refs(text).refs) {
            std::visit(
                [&](const auto& r) {
                    CellRect rect;
                    if constexpr (std::is_same_v<std::decay_t<decltype(r)>, CellFormulaRef>) {
                        rect = CellRect{r.cell.row, r.cell.col, r.cell.row, r.cell.col};
                    } else {
                        rect = CellRect{std::min(r.first.row, r.second.row), std::min(r.first.col, r.second.col),
                                        std::max(r.first.row, r.second.row), std::max(r.first.col, r.second.col)};
                        if (rect.first_row == 0) rect = CellRect{1, rect.first_col, kMaxRows, rect.last_col};
                        if (rect.first_col == 0) rect = CellRect{rect.first_row, 1, rect.last_row, kMaxCols};
                    }
                    out.push_back(Area{r.sheet ? sheet_key(r.sheet->name) : host, rect});
                },
                ref);
        }
    };
    for (std::size_t i = 0; i < pending.size(); ++i) {
        add_areas(areas[i], pending[i].text, *pending[i].host);
        indirect.visit_definitions(pending[i].text,
                                   [&](std::string_view definition) { add_areas(areas[i], definition, *pending[i].host); });
    }
    for (bool grew = true; grew;) {
        grew = false;
        for (std::size_t i = 0; i < pending.size(); ++i) {
            if (pending[i].stale) continue;
            pending[i].stale = std::any_of(areas[i].begin(), areas[i].end(), [&](const Area& area) {
                const auto cells = stale.find(area.sheet);
                return cells != stale.end() && std::any_of(cells->second.begin(), cells->second.end(), [&](CellPos pos) {
                           return pos.row >= area.rect.first_row && pos.row <= area.rect.last_row &&
                                  pos.col >= area.rect.first_col && pos.col <= area.rect.last_col;
                       });
            });
            if (!pending[i].stale) continue;
            stale[*pending[i].host].push_back(pending[i].pos);
            grew = true;
        }
    }
    SheetReaders readers;
    for (const std::string& host : vm.sheet_order) {
        const auto cells = stale.find(host);
        if (cells == stale.end()) continue;
        readers.count += cells->second.size();
        if (readers.first.empty()) {
            readers.first = qualified_cell_text(vm, host, *std::min_element(cells->second.begin(), cells->second.end()));
        }
    }
    return readers;
}

bool formula_values_stale(const Vm& vm) {
    for (const std::string& key : vm.stale_sheets) {
        const auto found = vm.sheets.find(key);
        if (found != vm.sheets.end() && has_formula(found->second)) return true;
    }
    if (vm.changed_sheets.empty()) return false;
    const auto changed = [&](std::string_view name) { return vm.changed_sheets.contains(sheet_key(name)); };
    // When in doubt, a formula may read a changed sheet: through a name, a table or INDIRECT too.
    const IndirectReads indirect(vm);
    for (const auto& [key, cells] : vm.sheets) {
        const bool other_changed = vm.changed_sheets.size() > 1 || !vm.changed_sheets.contains(key);
        for (const auto& [pos, cell] : cells) {
            if (!cell.has_formula()) continue;
            if (any_sheet_named(cell.formula(), changed)) return true;
            const IndirectReads::Reach reach = indirect.reach(cell.formula());
            if (reach.any_other && other_changed) return true;
            for (const std::string& sheet : reach.sheets) {
                if (vm.changed_sheets.contains(sheet)) return true;
            }
        }
    }
    return false;
}

const std::string& sheet_display_name(const Vm& vm, const std::string& key) {
    const auto info = vm.sheet_infos.find(key);
    return info != vm.sheet_infos.end() ? info->second.display_name : key;
}

std::string qualified_cell_text(const Vm& vm, const std::string& key, CellPos pos) {
    const std::string& sheet = sheet_display_name(vm, key);
    const bool plain = !sheet.empty() && !(sheet.front() >= '0' && sheet.front() <= '9') &&
                       std::all_of(sheet.begin(), sheet.end(), [](char c) { return bare_name_char(c); });
    return (plain ? sheet : quote_sheet_name(sheet)) + "!" + a1_cell_text(pos.row, pos.col);
}

}  // namespace vantrel
