// Finding structured references by scanning formula text byte by byte: every character that delimits
// them is ASCII, and a byte of a multi-byte character counts as a name character. Must never change a
// character outside a reference it rewrites.
#include "formula/structured_refs.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "formula/formula_scan.h"
#include "types/unicode.h"

namespace vantrel {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool is_name_start(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '\\' || u >= 0x80;
}

bool is_name_part(char c) { return is_name_start(c) || (c >= '0' && c <= '9') || c == '.'; }

// A reference to a table: its name, and its bracketed part (empty for a bare name), in byte offsets.
struct TableRef {
    std::size_t name_start = 0;
    std::size_t name_end = 0;
    std::size_t end = 0;  // one past the closing "]", or name_end
};

// Calls visit(TableRef) for every name followed by "[" and every bare name that is no function, sheet
// or part of a qualified name, outside quoted texts and sheet names.
template <typename Visit>
void scan_table_refs(std::string_view text, Visit&& visit) {
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            i = quoted_end(text, i);
        } else if (c == '[') {
            // A workbook index ("[1]Sheet!A1") or an item without its table ("[@Qty]", read in the table
            // holding the formula), visited with an empty name.
            const auto end = bracket_end(text, i);
            if (!end) return;
            const bool workbook = *end < text.size() && (is_name_part(text[*end]) || text[*end] == '!');
            if (!workbook) visit(TableRef{i, i, *end});
            i = *end;
        } else if (c >= '0' && c <= '9') {
            while (i < text.size() && is_name_part(text[i])) ++i;  // a number, exponent included
        } else if (c == '#') {
            // An error value ("#N/A", "#DIV/0!") or a spill mark: its letters name no table.
            ++i;
            const auto in_error = [](char d) { return is_name_part(d) || d == '/' || d == '!' || d == '?'; };
            while (i < text.size() && in_error(text[i])) ++i;
        } else if (!is_name_start(c)) {
            ++i;
        } else {
            const std::size_t start = i;
            while (i < text.size() && is_name_part(text[i])) ++i;
            const bool qualified = start > 0 && text[start - 1] == '!';
            if (i < text.size() && text[i] == '[') {
                const auto end = bracket_end(text, i);
                if (!end) return;
                if (!qualified) visit(TableRef{start, i, *end});
                i = *end;
                continue;
            }
            std::size_t next = i;
            while (next < text.size() && (text[next] == ' ' || text[next] == '\t')) ++next;
            const bool called = next < text.size() && (text[next] == '(' || text[next] == '!');
            // Beside "$" or ":" the letters are a column of a cell reference ("$N$1", "N$1", "A:N").
            const auto in_reference = [](char beside) { return beside == '$' || beside == ':'; };
            const bool column =
                (start > 0 && in_reference(text[start - 1])) || (i < text.size() && in_reference(text[i]));
            if (!qualified && !called && !column) visit(TableRef{start, i, i});
        }
    }
}

std::string unescaped(std::string_view name) {
    std::string out;
    for (std::size_t k = 0; k < name.size(); ++k) {
        if (name[k] == '\'' && k + 1 < name.size()) ++k;
        out += name[k];
    }
    return out;
}

// A column name as it stands between brackets: "[", "]", "#" and "'" escaped with "'".
std::string escaped(std::string_view name) {
    std::string out;
    for (const char c : name) {
        if (c == '[' || c == ']' || c == '#' || c == '\'') out += '\'';
        out += c;
    }
    return out;
}

// The columns a reference's brackets select: one column, or a range of two, with the byte span of the
// text naming them.
struct ColumnChoice {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string first;
    std::string last;  // empty for one column
};

// The column choice of the bracketed part [open, end) of a reference; none when it names no column
// (a special item only, "[#All]", or "[]").
std::optional<ColumnChoice> column_choice(std::string_view text, std::size_t open, std::size_t end) {
    const std::string_view inside = text.substr(open + 1, end - open - 2);
    // The complex form holds brackets of its own; an escaped "'[" in a column name is no bracket.
    bool nested = false;
    for (std::size_t k = 0; k < inside.size() && !nested; k += inside[k] == '\'' ? 2 : 1) nested = inside[k] == '[';
    if (!nested) {
        // The simple form: one column, or a special item, after an optional "@".
        std::string_view name = trim_white_space(inside);
        if (!name.empty() && name.front() == '@') name = trim_white_space(name.substr(1));
        if (name.empty() || name.front() == '#') return std::nullopt;
        return ColumnChoice{open, end, unescaped(name), {}};
    }
    std::vector<std::pair<std::size_t, std::size_t>> groups;  // the inner "[...]" naming columns
    std::vector<bool> joined;                                 // a ":" stands before groups[i]
    bool colon = false;
    for (std::size_t k = open + 1; k + 1 < end;) {
        if (text[k] == ':') colon = true;
        if (text[k] != '[') {
            k += text[k] == '\'' ? 2 : 1;
            continue;
        }
        const auto close = bracket_end(text, k);
        if (!close || *close > end - 1) return std::nullopt;
        if (text[k + 1] != '#') {
            groups.emplace_back(k, *close);
            joined.push_back(colon);
        }
        colon = false;
        k = *close;
    }
    if (groups.empty()) return std::nullopt;
    const auto name_of = [&](std::size_t g) { return unescaped(text.substr(groups[g].first + 1, groups[g].second - groups[g].first - 2)); };
    if (groups.size() == 2 && joined[1]) return ColumnChoice{groups[0].first, groups[1].second, name_of(0), name_of(1)};
    if (groups.size() != 1) return std::nullopt;
    return ColumnChoice{groups[0].first, groups[0].second, name_of(0), {}};
}

std::optional<std::size_t> column_index(const TableColumnCut& cut, std::string_view name) {
    const std::string wanted = to_lower(name);
    for (std::size_t i = 0; i < cut.columns.size(); ++i) {
        if (to_lower(cut.columns[i]) == wanted) return i;
    }
    return std::nullopt;
}

struct TextEdit {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string text;
};

std::optional<std::string> with_edits(std::string_view text, const std::vector<TextEdit>& edits) {
    if (edits.empty()) return std::nullopt;
    std::string out;
    std::size_t copied = 0;
    for (const TextEdit& edit : edits) {
        out.append(text.substr(copied, edit.start - copied));
        out += edit.text;
        copied = edit.end;
    }
    out.append(text.substr(copied));
    return out;
}

bool names_table(std::string_view text, const TableRef& ref, const std::string& lowered) {
    return to_lower(text.substr(ref.name_start, ref.name_end - ref.name_start)) == lowered;
}

// The edit of one reference to the cut table, if any.
std::optional<TextEdit> cut_edit(std::string_view text, const TableRef& ref, const TableColumnCut& cut) {
    const TextEdit gone{ref.name_start, ref.end, "#REF!"};
    if (std::all_of(cut.deleted.begin(), cut.deleted.end(), [](bool d) { return d; })) return gone;
    if (ref.end == ref.name_end) return std::nullopt;
    const auto choice = column_choice(text, ref.name_end, ref.end);
    if (!choice) return std::nullopt;
    const auto first = column_index(cut, choice->first);
    if (!first) return std::nullopt;
    if (choice->last.empty()) {
        if (!cut.deleted[*first]) return std::nullopt;
        return gone;
    }
    const auto last = column_index(cut, choice->last);
    if (!last) return std::nullopt;
    const std::size_t lo = std::min(*first, *last);
    const std::size_t hi = std::max(*first, *last);
    if (!cut.deleted[lo] && !cut.deleted[hi]) return std::nullopt;
    // A range keeps the columns of it that are left, as a cell range loses its deleted ends.
    std::size_t new_lo = lo;
    while (new_lo <= hi && cut.deleted[new_lo]) ++new_lo;
    if (new_lo > hi) return gone;
    std::size_t new_hi = hi;
    while (cut.deleted[new_hi]) --new_hi;
    std::string range = "[" + escaped(cut.columns[new_lo]) + "]";
    if (new_hi != new_lo) range += ":[" + escaped(cut.columns[new_hi]) + "]";
    // The simple form cannot hold a range, so the choice sits inside brackets of its own.
    return TextEdit{choice->start, choice->end, std::move(range)};
}

// The edits naming `new_name` for every choice of the column `lowered` (its name lower-cased) in the
// bracketed part [open, end) of a reference: the simple form's one column, or each inner group.
void rename_column_edits(std::string_view text, std::size_t open, std::size_t end, std::string_view lowered,
                         std::string_view new_name, std::vector<TextEdit>& edits) {
    const auto names_column = [&](std::size_t start, std::size_t stop) {
        return to_lower(unescaped(text.substr(start, stop - start))) == lowered;
    };
    const std::string_view inside = text.substr(open + 1, end - open - 2);
    bool nested = false;
    for (std::size_t k = 0; k < inside.size() && !nested; k += inside[k] == '\'' ? 2 : 1) nested = inside[k] == '[';
    if (!nested) {
        std::size_t start = open + 1;
        std::size_t stop = end - 1;
        while (start < stop && (text[start] == ' ' || text[start] == '@')) ++start;
        while (stop > start && text[stop - 1] == ' ') --stop;
        if (start < stop && text[start] != '#' && names_column(start, stop)) edits.push_back({start, stop, escaped(new_name)});
        return;
    }
    for (std::size_t k = open + 1; k + 1 < end;) {
        if (text[k] != '[') {
            k += text[k] == '\'' ? 2 : 1;
            continue;
        }
        const auto close = bracket_end(text, k);
        if (!close || *close > end - 1) return;
        if (text[k + 1] != '#' && names_column(k + 1, *close - 1)) edits.push_back({k + 1, *close - 1, escaped(new_name)});
        k = *close;
    }
}

}  // namespace

std::optional<std::string> rename_column_references(std::string_view text, std::string_view table,
                                                    std::string_view old_name, std::string_view new_name,
                                                    ColumnReferences which) {
    const std::string lowered_table = to_lower(table);
    const std::string lowered = to_lower(old_name);
    if (lowered.empty() || lowered_table.empty() || text.find('[') == kNone) return std::nullopt;
    std::vector<TextEdit> edits;
    scan_table_refs(text, [&](const TableRef& ref) {
        if (ref.end == ref.name_end) return;
        const bool bare = ref.name_start == ref.name_end;
        if (bare ? which == ColumnReferences::Named
                 : which == ColumnReferences::Unnamed || !names_table(text, ref, lowered_table)) {
            return;
        }
        rename_column_edits(text, ref.name_end, ref.end, lowered, new_name, edits);
    });
    return with_edits(text, edits);
}

std::optional<std::string> rename_table_references(std::string_view text, std::string_view old_name,
                                                   std::string_view new_name) {
    const std::string lowered = to_lower(old_name);
    if (lowered.empty() || to_lower(text).find(lowered) == kNone) return std::nullopt;
    std::vector<TextEdit> edits;
    scan_table_refs(text, [&](const TableRef& ref) {
        if (names_table(text, ref, lowered)) edits.push_back({ref.name_start, ref.name_end, std::string(new_name)});
    });
    return with_edits(text, edits);
}

std::optional<std::string> cut_table_references(std::string_view text, const TableColumnCut& cut) {
    const std::string lowered = to_lower(cut.table);
    if (lowered.empty() || cut.deleted.size() != cut.columns.size() || to_lower(text).find(lowered) == kNone) {
        return std::nullopt;
    }
    std::vector<TextEdit> edits;
    scan_table_refs(text, [&](const TableRef& ref) {
        if (!names_table(text, ref, lowered)) return;
        if (auto edit = cut_edit(text, ref, cut)) edits.push_back(std::move(*edit));
    });
    return with_edits(text, edits);
}

}  // namespace vantrel
