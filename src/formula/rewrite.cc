// Reference rewriting over the parser's recorded spans: each rewriter collects text edits for the
// references it moves and applies them in one pass. Must never change a character outside a reference.
#include "formula/rewrite.h"

#include <algorithm>
#include <variant>

#include "formula/parser.h"
#include "types/a1.h"
#include "types/failure.h"
#include "types/unicode.h"

namespace vantrel {
namespace {

constexpr std::string_view kRefError = "#REF!";

bool names_sheet(const std::optional<SheetQualifier>& sheet, std::string_view key) {
    return sheet && to_lower(sheet->name) == key;
}

// The text's "#REF!"s written after a sheet prefix; only a text holding "#" can have any.
std::vector<QualifiedRefError> qualified_ref_errors(std::string_view body) {
    if (body.find('#') == std::string_view::npos) return {};
    return parse_qualified_ref_errors(body);
}

// The coordinate a band edit moves.
std::uint32_t& axis_of(RefCorner& corner, BandAxis axis) {
    return axis == BandAxis::Rows ? corner.row : corner.col;
}

// Past the grid's last row or column the text would spell a name, not a cell: an insert that pushes a
// reference there leaves it as a deleted one does, and cuts a range at the edge.
std::uint32_t grid_limit(BandAxis axis) { return axis == BandAxis::Rows ? kMaxRows : kMaxCols; }

std::string corner_text(const RefCorner& corner) {
    return format_cell_reference(corner.col, corner.row, corner.col_abs, corner.row_abs);
}

void band_edit_cell(const CellFormulaRef& ref, BandAxis axis, const BandEdit& edit,
                    std::vector<FormulaTextEdit>& edits) {
    RefCorner corner = ref.cell;
    std::uint32_t& x = axis_of(corner, axis);
    const auto moved = shift_number(x, edit);
    if (!moved || *moved > grid_limit(axis)) {
        edits.push_back({ref.span.start, ref.span.end, std::string(kRefError)});
        return;
    }
    if (*moved == x) return;
    x = *moved;
    edits.push_back({ref.span.start, ref.span.end, corner_text(corner)});
}

void band_edit_range(const RangeFormulaRef& ref, BandAxis axis, const BandEdit& edit,
                     std::vector<FormulaTextEdit>& edits) {
    RefCorner first = ref.first;
    RefCorner second = ref.second;
    std::uint32_t& k1 = axis_of(first, axis);
    std::uint32_t& k2 = axis_of(second, axis);
    auto span = shift_span(std::min(k1, k2), std::max(k1, k2), edit);
    if (!span || span->lo > grid_limit(axis)) {
        edits.push_back({ref.span.start, ref.span.end, std::string(kRefError)});
        return;
    }
    span->hi = std::min(span->hi, grid_limit(axis));
    // The corner that held the larger coordinate takes the new high end, so a reversed range stays reversed.
    const bool second_high = k2 > k1;
    const std::uint32_t new_k1 = second_high ? span->lo : span->hi;
    const std::uint32_t new_k2 = second_high ? span->hi : span->lo;
    if (new_k1 != k1) {
        k1 = new_k1;
        edits.push_back({ref.first_span.start, ref.first_span.end, corner_text(first)});
    }
    if (new_k2 != k2) {
        k2 = new_k2;
        edits.push_back({ref.second_span.start, ref.second_span.end, corner_text(second)});
    }
}

bool inside(const RefCorner& corner, const CellRect& rect) {
    return corner.row >= rect.first_row && corner.row <= rect.last_row && corner.col >= rect.first_col &&
           corner.col <= rect.last_col;
}

std::string moved_corner_text(const RefCorner& corner, std::int64_t dr, std::int64_t dc) {
    return format_cell_reference(static_cast<std::uint32_t>(corner.col + dc), static_cast<std::uint32_t>(corner.row + dr),
                                 corner.col_abs, corner.row_abs);
}

// The answer of a rewriter: none without edits, else the body with them applied.
std::optional<std::string> finish(std::string_view body, std::vector<FormulaTextEdit> edits) {
    if (edits.empty()) return std::nullopt;
    return apply_text_edits(body, std::move(edits));
}

bool is_ascii_letter_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool is_area_char(char c) {
    return c == '$' || c == ':' || (c >= '0' && c <= '9') || is_ascii_letter_char(c);
}

bool is_area_text(std::string_view text) { return std::all_of(text.begin(), text.end(), is_area_char); }

// The sheet prefix of one area item: its name (quotes undone) and the text after its "!", or none when
// the item opens with no complete prefix.
struct ItemPrefix {
    std::string name;
    std::string_view rest;
};

std::optional<ItemPrefix> item_prefix(std::string_view item) {
    if (item.empty()) return std::nullopt;
    if (item.front() == '\'') {
        std::string name;
        for (std::size_t i = 1; i < item.size(); ++i) {
            if (item[i] != '\'') {
                name += item[i];
                continue;
            }
            if (i + 1 < item.size() && item[i + 1] == '\'') {
                name += '\'';
                ++i;
                continue;
            }
            if (i + 1 < item.size() && item[i + 1] == '!') return ItemPrefix{std::move(name), item.substr(i + 2)};
            return std::nullopt;
        }
        return std::nullopt;
    }
    std::size_t i = 0;
    if (!is_sheet_name_start(next_code_point(item, i))) return std::nullopt;
    while (i < item.size()) {
        std::size_t next = i;
        if (!is_sheet_name_part(next_code_point(item, next))) break;
        i = next;
    }
    if (i >= item.size() || item[i] != '!') return std::nullopt;
    return ItemPrefix{std::string(item.substr(0, i)), item.substr(i + 1)};
}

// The item pass: the text as a comma-separated list of areas, each with an optional sheet prefix.
std::optional<std::string> rename_area_list(std::string_view text, const std::map<std::string, std::string>& renames,
                                            const std::set<std::string>& deleted) {
    std::string out;
    std::size_t from = 0;
    while (true) {
        const std::size_t comma = text.find(',', from);
        const std::string_view item =
            trim_white_space(text.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
        if (from != 0) out += ',';
        if (const auto prefix = item_prefix(item)) {
            if (!is_area_text(prefix->rest)) return std::nullopt;
            const std::string key = to_lower(prefix->name);
            const auto renamed = renames.find(key);
            if (deleted.contains(key)) {
                out += "#REF!";
                out += prefix->rest;
            } else if (renamed == renames.end()) {
                out += item;
            } else {
                out += quote_sheet_name(renamed->second);
                out += '!';
                out += prefix->rest;
            }
        } else {
            if (item.empty() || !is_area_text(item)) return std::nullopt;
            out += item;
        }
        if (comma == std::string_view::npos) return out;
        from = comma + 1;
    }
}

// Names that spreadsheet applications would read as a cell in A1 ("AB12") or R1C1 ("R", "RC2", "R1C1")
// notation; they must be quoted in a saved formula even though our own parser reads them bare.
bool reads_as_cell_reference(std::string_view name) {
    const auto digits_from = [&](std::size_t i) {
        while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
        return i;
    };
    std::size_t letters = 0;
    while (letters < name.size() && is_ascii_letter_char(name[letters])) ++letters;
    if (letters > 0 && letters < name.size() && digits_from(letters) == name.size()) return true;
    std::size_t i = 0;
    if (i < name.size() && (name[i] == 'R' || name[i] == 'r')) i = digits_from(i + 1);
    if (i < name.size() && (name[i] == 'C' || name[i] == 'c')) i = digits_from(i + 1);
    return i == name.size();
}

}  // namespace

std::string apply_text_edits(std::string_view text, std::vector<FormulaTextEdit> edits) {
    const auto by_start = [](const FormulaTextEdit& a, const FormulaTextEdit& b) { return a.start < b.start; };
    // The rewriters give their edits in text order already; sorting them is for other callers.
    if (!std::is_sorted(edits.begin(), edits.end(), by_start)) std::stable_sort(edits.begin(), edits.end(), by_start);
    std::string out;
    // Room for the edits' growth and for a leading "=" that a caller may put back.
    out.reserve(text.size() + edits.size() * 4 + 1);
    // Positions count characters; one walk turns them into byte offsets, the edits coming in order. In
    // ASCII text the two are the same.
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::size_t byte = 0;
    std::size_t chars = 0;
    const auto advance_to = [&](std::size_t target) {
        if (ascii) return std::min(target, text.size());
        while (chars < target && byte < text.size()) {
            next_code_point(text, byte);
            ++chars;
        }
        return byte;
    };
    std::size_t copied = 0;
    for (const FormulaTextEdit& edit : edits) {
        const std::size_t start = advance_to(edit.start);
        out.append(text.substr(copied, start - copied));
        out += edit.text;
        copied = advance_to(edit.end);
    }
    out.append(text.substr(copied));
    return out;
}

std::string format_cell_reference(std::uint32_t col, std::uint32_t row, bool col_abs, bool row_abs) {
    std::string out;
    if (col_abs) out += '$';
    append_a1_column_letters(out, col);
    if (row_abs) out += '$';
    out += std::to_string(row);
    return out;
}

std::string quote_sheet_name(std::string_view name) {
    bool bare = !name.empty() && !reads_as_cell_reference(name);
    std::size_t i = 0;
    for (bool first = true; bare && i < name.size(); first = false) {
        const char32_t c = next_code_point(name, i);
        bare = first ? is_sheet_name_start(c) : is_sheet_name_part(c);
    }
    if (bare) return std::string(name);
    std::string out = "'";
    for (const char c : name) {
        if (c == '\'') out += '\'';
        out += c;
    }
    out += '\'';
    return out;
}

std::optional<std::string> rewrite_refs_for_band_edit(std::string_view text, std::string_view host_key,
                                                      std::string_view edited_key, BandAxis axis,
                                                      const BandEdit& edit) {
    if (edit.count == 0) return std::nullopt;
    const std::string_view body = formula_body(text);
    const std::vector<FormulaRef> refs = parse_formula_refs(body);
    const bool host_edited = host_key == edited_key;
    std::vector<FormulaTextEdit> edits;
    edits.reserve(refs.size() * 2);
    for (const FormulaRef& ref : refs) {
        std::visit(
            [&](const auto& r) {
                if (r.sheet ? !names_sheet(r.sheet, edited_key) : !host_edited) return;
                if constexpr (std::is_same_v<std::decay_t<decltype(r)>, CellFormulaRef>) {
                    band_edit_cell(r, axis, edit, edits);
                } else {
                    band_edit_range(r, axis, edit, edits);
                }
            },
            ref);
    }
    return finish(body, std::move(edits));
}

std::optional<std::string> rewrite_refs_for_sheet_rename(std::string_view text, std::string_view old_key,
                                                         std::string_view new_name) {
    const std::string_view body = formula_body(text);
    const std::vector<FormulaRef> refs = parse_formula_refs(body);
    const std::vector<QualifiedRefError> errors = qualified_ref_errors(body);
    if (refs.empty() && errors.empty()) return std::nullopt;
    const std::string prefix = quote_sheet_name(new_name);
    std::vector<FormulaTextEdit> edits;
    for (const FormulaRef& ref : refs) {
        const auto& sheet = std::visit([](const auto& r) -> const std::optional<SheetQualifier>& { return r.sheet; }, ref);
        if (names_sheet(sheet, old_key)) edits.push_back({sheet->span.start, sheet->span.end, prefix});
    }
    for (const QualifiedRefError& error : errors) {
        if (to_lower(error.sheet.name) == old_key) edits.push_back({error.sheet.span.start, error.sheet.span.end, prefix});
    }
    return finish(body, std::move(edits));
}

MoveRewrite rewrite_refs_for_move(std::string_view text, std::string_view sheet_key, const CellRect& source,
                                  std::int64_t dr, std::int64_t dc, bool unqualified_on_sheet) {
    if (dr == 0 && dc == 0) return {};
    const std::string_view body = formula_body(text);
    const std::vector<FormulaRef> refs = parse_formula_refs(body);
    const CellRect destination{static_cast<std::uint32_t>(source.first_row + dr), static_cast<std::uint32_t>(source.first_col + dc),
                               static_cast<std::uint32_t>(source.last_row + dr), static_cast<std::uint32_t>(source.last_col + dc)};
    const auto on_sheet = [&](const std::optional<SheetQualifier>& sheet) {
        return sheet ? names_sheet(sheet, sheet_key) : unqualified_on_sheet;
    };
    std::vector<FormulaTextEdit> edits;
    for (const FormulaRef& ref : refs) {
        if (const auto* cell = std::get_if<CellFormulaRef>(&ref)) {
            if (!on_sheet(cell->sheet)) continue;
            if (inside(cell->cell, source)) {
                edits.push_back({cell->span.start, cell->span.end, moved_corner_text(cell->cell, dr, dc)});
            } else if (inside(cell->cell, destination)) {
                // The moved cells replaced the one it named, as a paste over it does.
                edits.push_back({cell->span.start, cell->span.end, "#REF!"});
            }
            continue;
        }
        const auto& range = std::get<RangeFormulaRef>(ref);
        if (!on_sheet(range.sheet)) continue;
        const bool first_in = inside(range.first, source);
        const bool second_in = inside(range.second, source);
        if (first_in != second_in) return {MoveRewrite::Kind::Ambiguous, {}};
        if (!first_in) {
            if (inside(range.first, destination) && inside(range.second, destination)) {
                edits.push_back({range.first_span.start, range.second_span.end, "#REF!"});
            }
            continue;
        }
        edits.push_back({range.first_span.start, range.first_span.end, moved_corner_text(range.first, dr, dc)});
        edits.push_back({range.second_span.start, range.second_span.end, moved_corner_text(range.second, dr, dc)});
    }
    auto body_out = finish(body, std::move(edits));
    if (!body_out) return {};
    return {MoveRewrite::Kind::Rewritten, std::move(*body_out)};
}

DefinedNameRewrite rewrite_defined_name_for_renames(std::string_view text,
                                                    const std::map<std::string, std::string>& renames,
                                                    const std::set<std::string>& deleted) {
    if (renames.empty() && deleted.empty()) return {};
    try {
        const std::string_view body = formula_body(text);
        const std::vector<FormulaRef> refs = parse_formula_refs(body);
        std::vector<FormulaTextEdit> edits;
        for (const FormulaRef& ref : refs) {
            const auto& sheet =
                std::visit([](const auto& r) -> const std::optional<SheetQualifier>& { return r.sheet; }, ref);
            if (!sheet) continue;
            const std::string key = to_lower(sheet->name);
            const auto renamed = renames.find(key);
            // The source's sheet of a deleted name is gone, whichever sheet took the name since.
            if (deleted.contains(key)) {
                edits.push_back({sheet->span.start, sheet->span.end, "#REF"});
            } else if (renamed != renames.end()) {
                edits.push_back({sheet->span.start, sheet->span.end, quote_sheet_name(renamed->second)});
            }
        }
        for (const QualifiedRefError& error : qualified_ref_errors(body)) {
            const std::string key = to_lower(error.sheet.name);
            const auto renamed = renames.find(key);
            if (deleted.contains(key)) {
                edits.push_back({error.span.start, error.span.end, std::string(kRefError)});
            } else if (renamed != renames.end()) {
                edits.push_back({error.sheet.span.start, error.sheet.span.end, quote_sheet_name(renamed->second)});
            }
        }
        if (edits.empty()) return {};
        std::string rewritten = apply_text_edits(body, std::move(edits));
        if (rewritten == body) return {};
        return {DefinedNameRewrite::Kind::Rewritten, std::move(rewritten)};
    } catch (const Failure&) {
        // Not one formula: a list of areas, or something else.
    }
    if (auto listed = rename_area_list(text, renames, deleted)) {
        if (*listed == text) return {};
        return {DefinedNameRewrite::Kind::Rewritten, std::move(*listed)};
    }
    const std::string lowered = to_lower(text);
    for (const auto& [old_key, new_name] : renames) {
        if (!old_key.empty() && lowered.find(old_key) != std::string::npos) return {DefinedNameRewrite::Kind::Stale, {}};
    }
    for (const std::string& gone : deleted) {
        if (!gone.empty() && lowered.find(gone) != std::string::npos) return {DefinedNameRewrite::Kind::Stale, {}};
    }
    return {};
}

bool gains_ref_error(std::string_view stored, std::string_view rewritten) {
    const auto count = [](std::string_view text) {
        std::size_t n = 0;
        for (std::size_t at = text.find(kRefError); at != std::string_view::npos; at = text.find(kRefError, at + 1)) ++n;
        return n;
    };
    return count(rewritten) > count(stored);
}

std::string restore_formula_sign(std::string_view stored, std::string body) {
    const std::string_view trimmed = trim_white_space(stored);
    if (!trimmed.empty() && trimmed.front() == '=') body.insert(body.begin(), '=');
    return body;
}

std::optional<std::string> rewrite_refs_for_sheet_deletion(std::string_view stored, std::string_view key) {
    if (stored.find('!') == std::string_view::npos) return std::nullopt;
    try {
        const std::string_view body = formula_body(stored);
        std::vector<FormulaTextEdit> edits;
        for (const FormulaRef& ref : parse_formula_refs(body)) {
            const auto& sheet =
                std::visit([](const auto& r) -> const std::optional<SheetQualifier>& { return r.sheet; }, ref);
            if (sheet && to_lower(sheet->name) == key) edits.push_back({sheet->span.start, sheet->span.end, "#REF"});
        }
        for (const QualifiedRefError& error : qualified_ref_errors(body)) {
            if (to_lower(error.sheet.name) == key) edits.push_back({error.span.start, error.span.end, std::string(kRefError)});
        }
        if (edits.empty()) return std::nullopt;
        return restore_formula_sign(stored, apply_text_edits(body, std::move(edits)));
    } catch (const Failure&) {
        return std::nullopt;
    }
}

}  // namespace vantrel
