// Which formula values a save cannot vouch for, and the formulas of other sheets that read a sheet by its
// name. Sheet names are found by their spelling, so a formula that does not parse is read too.
#include "vm/stale_values.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "formula/formula_scan.h"
#include "formula/rewrite.h"
#include "types/a1.h"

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

}  // namespace

bool formula_names_sheet(std::string_view text, std::string_view key) {
    return any_sheet_named(text, [&](std::string_view name) { return sheet_key(name) == key; });
}

SheetReaders other_sheet_readers(const Vm& vm, std::string_view key) {
    SheetReaders readers;
    for (const std::string& host : vm.sheet_order) {
        if (host == key) continue;
        const auto found = vm.sheets.find(host);
        if (found == vm.sheets.end()) continue;
        std::optional<CellPos> first;
        for (const auto& [pos, cell] : found->second) {
            if (!cell.has_formula() || !formula_names_sheet(cell.formula(), key)) continue;
            ++readers.count;
            if (!first || pos < *first) first = pos;
        }
        if (first && readers.first.empty()) readers.first = qualified_cell_text(vm, host, *first);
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
    for (const auto& [key, cells] : vm.sheets) {
        for (const auto& [pos, cell] : cells) {
            if (cell.has_formula() && any_sheet_named(cell.formula(), changed)) return true;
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
