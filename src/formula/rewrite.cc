// Reference rewriting over the parser's recorded spans: each rewriter collects text edits for the
// references it moves and applies them in one pass. Must never change a character outside a reference.
#include "formula/rewrite.h"

#include <algorithm>
#include <variant>

#include "formula/parser.h"
#include "formula/spelt_refs.h"
#include "formula/shift.h"
#include "types/a1.h"
#include "types/failure.h"
#include "types/unicode.h"

namespace vantrel {
namespace {

constexpr std::string_view kRefError = "#REF!";

bool names_sheet(const std::optional<SheetQualifier>& sheet, std::string_view key) {
    return sheet && to_lower(sheet->name) == key;
}

// The references of a formula body and, when asked, its "#REF!"s written after a sheet prefix: the
// parser's, or for a text it refuses those its spelling shows, so that every formula follows the edits.
struct BodyRefs {
    std::vector<FormulaRef> refs;
    std::vector<QualifiedRefError> errors;
};

BodyRefs body_refs(std::string_view body, bool with_errors) {
    try {
        BodyRefs out{parse_formula_refs(body), {}};
        // Only a text holding "#" can have any.
        if (with_errors && body.find('#') != std::string_view::npos) out.errors = parse_qualified_ref_errors(body);
        return out;
    } catch (const Failure&) {
        SpeltRefs spelt = spelt_formula_refs(body);
        return {std::move(spelt.refs), std::move(spelt.ref_errors)};
    }
}

// The coordinate a band edit moves.
std::uint32_t& axis_of(RefCorner& corner, BandAxis axis) {
    return axis == BandAxis::Rows ? corner.row : corner.col;
}

// Past the grid's last row or column the text would spell a name, not a cell: an insert that pushes a
// reference there leaves it as a deleted one does, and cuts a range at the edge.
std::uint32_t grid_limit(BandAxis axis) { return axis == BandAxis::Rows ? kMaxRows : kMaxCols; }

BandAxis other_axis(BandAxis axis) { return axis == BandAxis::Rows ? BandAxis::Columns : BandAxis::Rows; }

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
    if (k1 == 0 && k2 == 0) return;  // whole columns under a row edit, whole rows under a column edit
    const bool whole = axis_of(first, other_axis(axis)) == 0 && axis_of(second, other_axis(axis)) == 0;
    const auto text = [whole](const RefCorner& corner) {
        if (!whole) return corner_text(corner);
        std::string out;
        append_spelt_corner(out, corner);
        return out;
    };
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
        edits.push_back({ref.first_span.start, ref.first_span.end, text(first)});
    }
    if (new_k2 != k2) {
        k2 = new_k2;
        edits.push_back({ref.second_span.start, ref.second_span.end, text(second)});
    }
}

bool inside(const RefCorner& corner, const CellRect& rect) {
    return corner.row >= rect.first_row && corner.row <= rect.last_row && corner.col >= rect.first_col &&
           corner.col <= rect.last_col;
}

// Where a move by (dr, dc) puts the rectangle; the caller keeps it in the grid.
CellRect moved_rect(const CellRect& rect, std::int64_t dr, std::int64_t dc) {
    return {static_cast<std::uint32_t>(rect.first_row + dr), static_cast<std::uint32_t>(rect.first_col + dc),
            static_cast<std::uint32_t>(rect.last_row + dr), static_cast<std::uint32_t>(rect.last_col + dc)};
}

std::string moved_corner_text(const RefCorner& corner, std::int64_t dr, std::int64_t dc) {
    return format_cell_reference(static_cast<std::uint32_t>(corner.col + dc), static_cast<std::uint32_t>(corner.row + dr),
                                 corner.col_abs, corner.row_abs);
}

// Whether a range with exactly one corner among the moved cells follows that corner, as a cut and paste
// stretches or shrinks it: the move runs along the range, the moved cells span it across, and the moved end
// lands beyond the end that stays (cutting A5 of A1:A5 to A10 gives A1:A10). Any other such range has no
// plain answer.
bool follows_moved_end(const RefCorner& first, const RefCorner& second, const CellRect& source, std::int64_t dr,
                       std::int64_t dc) {
    if ((dr != 0) == (dc != 0)) return false;
    const bool along_rows = dr != 0;
    // Coordinates along the move and across it.
    const auto along = [&](const RefCorner& c) { return std::int64_t{along_rows ? c.row : c.col}; };
    const auto across = [&](const RefCorner& c) { return std::int64_t{along_rows ? c.col : c.row}; };
    const std::int64_t source_across_lo = along_rows ? source.first_col : source.first_row;
    const std::int64_t source_across_hi = along_rows ? source.last_col : source.last_row;
    if (std::min(across(first), across(second)) < source_across_lo ||
        std::max(across(first), across(second)) > source_across_hi) {
        return false;
    }
    const bool first_moves = inside(first, source);
    const std::int64_t moving = along(first_moves ? first : second);
    const std::int64_t staying = along(first_moves ? second : first);
    const std::int64_t offset = along_rows ? dr : dc;
    if (moving > staying) return std::int64_t{along_rows ? source.first_row : source.first_col} + offset > staying;
    return std::int64_t{along_rows ? source.last_row : source.last_col} + offset < staying;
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

// The items of a comma-separated list, white space trimmed; a comma inside a quoted sheet name parts nothing.
std::vector<std::string_view> list_items(std::string_view text) {
    std::vector<std::string_view> items;
    bool quoted = false;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] == '\'') quoted = !quoted;  // a doubled quote turns it back at once
        if (i < text.size() && (quoted || text[i] != ',')) continue;
        items.push_back(trim_white_space(text.substr(from, i - from)));
        from = i + 1;
    }
    return items;
}

// The list with each item given to `rewrite`, which answers its new text, or none when the item is no
// area; none then for the whole text, which is no list of areas.
template <typename Rewrite>
std::optional<std::string> rewrite_list_items(std::string_view text, Rewrite&& rewrite) {
    std::string out;
    bool first = true;
    for (const std::string_view item : list_items(text)) {
        const std::optional<std::string> replaced = rewrite(item);
        if (!replaced) return std::nullopt;
        if (!first) out += ',';
        first = false;
        out += *replaced;
    }
    return out;
}

// The item pass: the text as a comma-separated list of areas, each with an optional sheet prefix.
std::optional<std::string> rename_area_list(std::string_view text, const std::map<std::string, std::string>& renames,
                                            const std::set<std::string>& deleted) {
    return rewrite_list_items(text, [&](std::string_view item) -> std::optional<std::string> {
        const auto prefix = item_prefix(item);
        if (!prefix) {
            if (item.empty() || !is_area_text(item)) return std::nullopt;
            return std::string(item);
        }
        if (!is_area_text(prefix->rest)) return std::nullopt;
        const std::string key = to_lower(prefix->name);
        const auto renamed = renames.find(key);
        if (deleted.contains(key)) return "#REF!" + std::string(prefix->rest);
        if (renamed == renames.end()) return std::string(item);
        return quote_sheet_name(renamed->second) + '!' + std::string(prefix->rest);
    });
}

// One area of a list as a defined name holds it: a cell, a range, whole rows ("$1:$3") or whole columns
// ("$A:$C"). Rows carry column 0 and columns row 0.
struct ListedArea {
    enum class Kind : std::uint8_t { Cells, Rows, Columns };
    Kind kind = Kind::Cells;
    RefCorner first;
    RefCorner second;
    bool single = false;  // one cell, written without ":"
    friend bool operator==(const ListedArea&, const ListedArea&) = default;
};

// "[$]letters[$]digits", one of the two parts possibly absent; none when neither is there, or past the grid.
std::optional<RefCorner> listed_corner(std::string_view text) {
    RefCorner corner;
    std::size_t i = 0;
    const auto dollar = [&] {
        if (i >= text.size() || text[i] != '$') return false;
        ++i;
        return true;
    };
    corner.col_abs = dollar();
    std::uint64_t col = 0;
    const std::size_t letters = i;
    for (; i < text.size() && is_ascii_letter_char(text[i]); ++i) {
        col = col * 26 + static_cast<std::uint64_t>((text[i] | 0x20) - 'a' + 1);
        if (col > kMaxCols) return std::nullopt;
    }
    if (i == letters) {
        // No letters: a "$" read was the row's.
        corner.row_abs = corner.col_abs;
        corner.col_abs = false;
    } else {
        corner.row_abs = dollar();
    }
    std::uint64_t row = 0;
    const std::size_t digits = i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        row = row * 10 + static_cast<std::uint64_t>(text[i] - '0');
        if (row > kMaxRows) return std::nullopt;
    }
    if (i != text.size() || (col == 0 && row == 0) || (i > digits && row == 0) || (corner.row_abs && i == digits)) {
        return std::nullopt;
    }
    corner.col = static_cast<std::uint32_t>(col);
    corner.row = static_cast<std::uint32_t>(row);
    return corner;
}

std::optional<ListedArea> parse_listed_area(std::string_view text) {
    ListedArea area;
    const std::size_t colon = text.find(':');
    const auto first = listed_corner(text.substr(0, colon));
    const auto second = colon == std::string_view::npos ? first : listed_corner(text.substr(colon + 1));
    if (!first || !second) return std::nullopt;
    area.first = *first;
    area.second = *second;
    area.single = colon == std::string_view::npos;
    const bool cells = first->col != 0 && first->row != 0 && second->col != 0 && second->row != 0;
    if (cells) return area;
    if (area.single) return std::nullopt;
    if (first->col == 0 && second->col == 0) {
        area.kind = ListedArea::Kind::Rows;
    } else if (first->row == 0 && second->row == 0) {
        area.kind = ListedArea::Kind::Columns;
    } else {
        return std::nullopt;
    }
    return area;
}

std::string listed_corner_text(const RefCorner& corner, ListedArea::Kind kind) {
    std::string out;
    if (kind != ListedArea::Kind::Rows) {
        if (corner.col_abs) out += '$';
        append_a1_column_letters(out, corner.col);
    }
    if (kind != ListedArea::Kind::Columns) {
        if (corner.row_abs) out += '$';
        out += std::to_string(corner.row);
    }
    return out;
}

std::string listed_area_text(const ListedArea& area) {
    std::string out = listed_corner_text(area.first, area.kind);
    if (area.single) return out;
    out += ':';
    out += listed_corner_text(area.second, area.kind);
    return out;
}

// The area after a band edit, as a reference follows it; none when it reads "#REF!". Whole rows are not
// touched by a column edit, nor whole columns by a row edit.
std::optional<ListedArea> band_edited_area(ListedArea area, BandAxis axis, const BandEdit& edit) {
    if (area.kind == (axis == BandAxis::Rows ? ListedArea::Kind::Columns : ListedArea::Kind::Rows)) return area;
    std::uint32_t& k1 = axis_of(area.first, axis);
    std::uint32_t& k2 = axis_of(area.second, axis);
    const auto span = shift_span(std::min(k1, k2), std::max(k1, k2), edit);
    if (!span || span->lo > grid_limit(axis)) return std::nullopt;
    const std::uint32_t hi = std::min(span->hi, grid_limit(axis));
    const bool second_high = k2 > k1;
    k1 = second_high ? span->lo : hi;
    k2 = second_high ? hi : span->lo;
    return area;
}

// Each area of the list that names the sheet `key` given to `change` (the area to its new form, none for
// "#REF!"); none when no area changes or the text is no list of areas. Unqualified areas name no sheet.
template <typename Change>
std::optional<std::string> rewrite_listed_areas(std::string_view text, std::string_view key, Change&& change) {
    // A chart's series over several areas holds its list in parentheses.
    if (text.size() > 2 && text.front() == '(' && text.back() == ')') {
        auto inner = rewrite_listed_areas(text.substr(1, text.size() - 2), key, change);
        if (inner) return "(" + *inner + ")";
        return std::nullopt;
    }
    bool changed = false;
    auto out = rewrite_list_items(text, [&](std::string_view item) -> std::optional<std::string> {
        const auto prefix = item_prefix(item);
        const std::string_view rest = prefix ? prefix->rest : item;
        if (rest == kRefError) return std::string(item);
        const auto area = parse_listed_area(rest);
        if (!area) return std::nullopt;
        if (!prefix || to_lower(prefix->name) != key) return std::string(item);
        const auto changed_area = change(*area);
        if (changed_area == area) return std::string(item);
        changed = true;
        return std::string(item.substr(0, item.size() - rest.size())) +
               (changed_area ? listed_area_text(*changed_area) : std::string(kRefError));
    });
    if (!changed) return std::nullopt;
    return out;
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
    const std::vector<FormulaRef> refs = body_refs(body, false).refs;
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

std::optional<std::string> rewrite_refs_for_cells_shifted_left(std::string_view text, std::string_view host_key,
                                                               std::string_view edited_key, const CellRect& band) {
    const std::string_view body = formula_body(text);
    const std::vector<FormulaRef> refs = body_refs(body, false).refs;
    const BandEdit edit{BandEdit::Kind::Delete, band.first_col, 1};
    const auto in_rows = [&](std::uint32_t a, std::uint32_t b) {
        return std::min(a, b) >= band.first_row && std::max(a, b) <= band.last_row;
    };
    std::vector<FormulaTextEdit> edits;
    for (const FormulaRef& ref : refs) {
        const auto& sheet = std::visit([](const auto& r) -> const std::optional<SheetQualifier>& { return r.sheet; }, ref);
        if (sheet ? !names_sheet(sheet, edited_key) : host_key != edited_key) continue;
        if (const auto* cell = std::get_if<CellFormulaRef>(&ref)) {
            if (in_rows(cell->cell.row, cell->cell.row) && cell->cell.col <= band.last_col) {
                band_edit_cell(*cell, BandAxis::Columns, edit, edits);
            }
            continue;
        }
        // A range reaching outside the rows stays, as a shift left leaves it.
        const auto& range = std::get<RangeFormulaRef>(ref);
        if (!in_rows(range.first.row, range.second.row)) continue;
        if (std::max(range.first.col, range.second.col) <= band.last_col) {
            band_edit_range(range, BandAxis::Columns, edit, edits);
            continue;
        }
        // Past the last cell that moves its right end stays; only a left end among the moved cells follows them.
        const bool first_low = range.first.col <= range.second.col;
        RefCorner low = first_low ? range.first : range.second;
        if (low.col <= band.first_col || low.col > band.last_col) continue;
        low.col -= 1;
        const TextSpan& span = first_low ? range.first_span : range.second_span;
        edits.push_back({span.start, span.end, corner_text(low)});
    }
    return finish(body, std::move(edits));
}

std::optional<std::string> rewrite_refs_for_sheet_rename(std::string_view text, std::string_view old_key,
                                                         std::string_view new_name) {
    const std::string_view body = formula_body(text);
    const auto [refs, errors] = body_refs(body, true);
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
    const std::vector<FormulaRef> refs = body_refs(body, false).refs;
    const CellRect destination = moved_rect(source, dr, dc);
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
        if (first_in != second_in) {
            if (!follows_moved_end(range.first, range.second, source, dr, dc)) return {MoveRewrite::Kind::Ambiguous, {}};
            const TextSpan& span = first_in ? range.first_span : range.second_span;
            edits.push_back({span.start, span.end, moved_corner_text(first_in ? range.first : range.second, dr, dc)});
            continue;
        }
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

MoveRewrite rewrite_refs_for_cells_deleted(std::string_view text, std::string_view sheet_key, const CellRect& area,
                                           BandAxis axis, bool unqualified_on_sheet) {
    const BandAxis across = other_axis(axis);
    const BandEdit edit = axis == BandAxis::Rows
                              ? BandEdit{BandEdit::Kind::Delete, area.first_row, area.last_row - area.first_row + 1}
                              : BandEdit{BandEdit::Kind::Delete, area.first_col, area.last_col - area.first_col + 1};
    // The band of cells that move: the deleted cells' columns (rows) across.
    const std::uint32_t lo = axis == BandAxis::Rows ? area.first_col : area.first_row;
    const std::uint32_t hi = axis == BandAxis::Rows ? area.last_col : area.last_row;
    const std::string_view body = formula_body(text);
    const std::vector<FormulaRef> refs = body_refs(body, false).refs;
    const auto on_sheet = [&](const std::optional<SheetQualifier>& sheet) {
        return sheet ? names_sheet(sheet, sheet_key) : unqualified_on_sheet;
    };
    std::vector<FormulaTextEdit> edits;
    for (const FormulaRef& ref : refs) {
        if (const auto* cell = std::get_if<CellFormulaRef>(&ref)) {
            RefCorner corner = cell->cell;
            const std::uint32_t x = axis_of(corner, across);
            if (on_sheet(cell->sheet) && x >= lo && x <= hi) band_edit_cell(*cell, axis, edit, edits);
            continue;
        }
        const auto& range = std::get<RangeFormulaRef>(ref);
        if (!on_sheet(range.sheet)) continue;
        RefCorner first = range.first;
        RefCorner second = range.second;
        // Whole columns (rows) across the deletion keep their span; whole rows (columns) span every column.
        if (axis_of(first, axis) == 0 && axis_of(second, axis) == 0) continue;
        const bool whole_across = axis_of(first, across) == 0 && axis_of(second, across) == 0;
        const std::uint32_t from = whole_across ? 1 : std::min(axis_of(first, across), axis_of(second, across));
        const std::uint32_t to = whole_across ? grid_limit(across) : std::max(axis_of(first, across), axis_of(second, across));
        if (to < lo || from > hi) continue;
        if (from >= lo && to <= hi) {
            band_edit_range(range, axis, edit, edits);
            continue;
        }
        // Across both cells that move and cells that stay: only a range wholly before the deletion is whole.
        if (std::max(axis_of(first, axis), axis_of(second, axis)) >= edit.at) return {MoveRewrite::Kind::Ambiguous, {}};
    }
    auto body_out = finish(body, std::move(edits));
    if (!body_out) return {};
    return {MoveRewrite::Kind::Rewritten, std::move(*body_out)};
}

std::optional<std::string> rewrite_area_list_for_band_edit(std::string_view text, std::string_view edited_key,
                                                           BandAxis axis, const BandEdit& edit) {
    if (edit.count == 0) return std::nullopt;
    return rewrite_listed_areas(text, edited_key,
                                [&](const ListedArea& area) { return band_edited_area(area, axis, edit); });
}

std::optional<std::string> rewrite_area_list_for_move(std::string_view text, std::string_view sheet_key,
                                                      const CellRect& source, std::int64_t dr, std::int64_t dc) {
    if (dr == 0 && dc == 0) return std::nullopt;
    const CellRect destination = moved_rect(source, dr, dc);
    return rewrite_listed_areas(text, sheet_key, [&](ListedArea area) -> std::optional<ListedArea> {
        if (area.kind != ListedArea::Kind::Cells) return area;
        const bool first_in = inside(area.first, source);
        if (first_in != inside(area.second, source)) {
            // Stretched with its moved end where a cut and paste plainly does; otherwise neither moved nor replaced.
            if (!follows_moved_end(area.first, area.second, source, dr, dc)) return area;
            RefCorner& corner = first_in ? area.first : area.second;
            corner.row = static_cast<std::uint32_t>(corner.row + dr);
            corner.col = static_cast<std::uint32_t>(corner.col + dc);
            return area;
        }
        if (!first_in) {
            if (inside(area.first, destination) && inside(area.second, destination)) return std::nullopt;
            return area;
        }
        for (RefCorner* corner : {&area.first, &area.second}) {
            corner->row = static_cast<std::uint32_t>(corner->row + dr);
            corner->col = static_cast<std::uint32_t>(corner->col + dc);
        }
        return area;
    });
}

DefinedNameRewrite rewrite_defined_name_for_renames(std::string_view text,
                                                    const std::map<std::string, std::string>& renames,
                                                    const std::set<std::string>& deleted) {
    if (renames.empty() && deleted.empty()) return {};
    const std::string_view body = formula_body(text);
    BodyRefs found;
    try {
        found.refs = parse_formula_refs(body);
        if (body.find('#') != std::string_view::npos) found.errors = parse_qualified_ref_errors(body);
    } catch (const Failure&) {
        // Not one formula: a list of areas, written as Excel writes one, or else a formula read by its spelling.
        if (auto listed = rename_area_list(text, renames, deleted)) {
            if (*listed == text) return {};
            return {DefinedNameRewrite::Kind::Rewritten, std::move(*listed)};
        }
        found = body_refs(body, true);
    }
    const auto& [refs, errors] = found;
    std::vector<FormulaTextEdit> edits;
    for (const FormulaRef& ref : refs) {
        const auto& sheet = std::visit([](const auto& r) -> const std::optional<SheetQualifier>& { return r.sheet; }, ref);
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
    for (const QualifiedRefError& error : errors) {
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

std::string pasted_formula_text(std::string_view stored, std::int64_t row_offset, std::int64_t col_offset) {
    if (row_offset == 0 && col_offset == 0) return std::string(stored);
    const std::string_view body = formula_body(stored);
    std::optional<std::string> moved;
    try {
        moved = shift_relative_references(body, parse_formula_refs(body), row_offset, col_offset);
    } catch (const Failure&) {
    }
    if (!moved) moved = shift_references_by_spelling(body, row_offset, col_offset);
    return restore_formula_sign(stored, std::move(*moved));
}

std::optional<std::string> rewrite_refs_for_sheet_deletion(std::string_view stored, std::string_view key) {
    if (stored.find('!') == std::string_view::npos) return std::nullopt;
    const std::string_view body = formula_body(stored);
    const auto [refs, errors] = body_refs(body, true);
    std::vector<FormulaTextEdit> edits;
    for (const FormulaRef& ref : refs) {
        const auto& sheet = std::visit([](const auto& r) -> const std::optional<SheetQualifier>& { return r.sheet; }, ref);
        if (sheet && to_lower(sheet->name) == key) edits.push_back({sheet->span.start, sheet->span.end, "#REF"});
    }
    for (const QualifiedRefError& error : errors) {
        if (to_lower(error.sheet.name) == key) edits.push_back({error.span.start, error.span.end, std::string(kRefError)});
    }
    if (edits.empty()) return std::nullopt;
    return restore_formula_sign(stored, apply_text_edits(body, std::move(edits)));
}

}  // namespace vantrel
