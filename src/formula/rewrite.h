// Rewriting the references in formula text after row and column edits, sheet renames and range moves,
// and the reference text of defined names after renames. Only reference spans ever change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/band_edit.h"
#include "records/cell_rect.h"

namespace vantrel {

// One replacement in a formula body, in character positions (end exclusive).
struct FormulaTextEdit {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string text;
};

// The text with each edit's characters replaced. Edits are taken in order of their start (equal starts
// keep their order); they must not overlap and must lie within the text.
std::string apply_text_edits(std::string_view text, std::vector<FormulaTextEdit> edits);

// "$" flags, column letters (none for column 0) and row digits: (2, 7, false, true) gives "B$7".
std::string format_cell_reference(std::uint32_t col, std::uint32_t row, bool col_abs, bool row_abs);

// The name as a sheet prefix without its "!": bare when it is a plain identifier that no spreadsheet
// application reads as a cell, otherwise quoted with inner quotes doubled ("My Sheet" gives "'My Sheet'",
// "A1" gives "'A1'", "" gives "''").
std::string quote_sheet_name(std::string_view name);

// The rewriters below answer with a formula body (no leading "=") or none when nothing changes. A text
// the parser refuses is read by the spelling of its references (formula/spelt_refs.h), so that it
// follows the edits too; they never fail.

// References to the edited sheet follow the edit: qualified ones naming it from any host, unqualified ones
// only when the host is the edited sheet. A reference into a deleted band becomes "#REF!", and so does one
// an insert would push past row or column 4,294,967,295.
std::optional<std::string> rewrite_refs_for_band_edit(std::string_view text, std::string_view host_key,
                                                      std::string_view edited_key, BandAxis axis,
                                                      const BandEdit& edit);

// References to the edited sheet after the cells of column band.first_col in the band's rows are deleted
// and those right of it up to band.last_col move one column left, as deleting cells with a shift left does
// (a table losing a column): a cell of the deleted column reads "#REF!", a range within the rows follows
// as a column deletion would move it, one reaching outside them stays.
std::optional<std::string> rewrite_refs_for_cells_shifted_left(std::string_view text, std::string_view host_key,
                                                               std::string_view edited_key, const CellRect& band);

// Every qualifier naming the old key (compared lower-cased) becomes the new name as a prefix.
std::optional<std::string> rewrite_refs_for_sheet_rename(std::string_view text, std::string_view old_key,
                                                         std::string_view new_name);

struct MoveRewrite {
    enum class Kind : std::uint8_t { Unchanged, Rewritten, Ambiguous };
    Kind kind = Kind::Unchanged;
    std::string body;  // Rewritten only
};

// References (qualified with the key, or unqualified unless `unqualified_on_sheet` is false) to cells inside
// `source` move by (dr, dc). A range with exactly one corner inside follows that corner when the move runs
// along it, the source spans it across and the moved end lands beyond the other (A1:A5 with A5 moved to A10
// reads A1:A10, as a cut and paste gives); any other such range answers Ambiguous. A cell, or a range
// wholly, under the destination and outside the source reads "#REF!": the moved cells replaced it. The
// caller keeps source and destination in the grid.
MoveRewrite rewrite_refs_for_move(std::string_view text, std::string_view sheet_key, const CellRect& source,
                                  std::int64_t dr, std::int64_t dc, bool unqualified_on_sheet = true);

// References (qualified with the key, or unqualified unless `unqualified_on_sheet` is false) after the cells
// of `area` are deleted and those after them along `axis` (below it for Rows, right of it for Columns) move
// in, as deleting cells with a shift up or left does: a reference within the moving cells' columns (rows)
// follows as a row (column) deletion moves it, shrinking or reading "#REF!"; one outside them, or wholly
// before the deletion, stays. A range across both moving and staying cells answers Ambiguous: Excel has no
// plain rule for it.
MoveRewrite rewrite_refs_for_cells_deleted(std::string_view text, std::string_view sheet_key, const CellRect& area,
                                           BandAxis axis, bool unqualified_on_sheet = true);

// A text that is a list of areas, as defined names hold them and no formula reads them
// ("Data!$A$1:$B$2,Data!$D$1:$E$2", print titles "Data!$A:$B,Data!$1:$2"; a chart's list in parentheses):
// each area qualified with the sheet `key` follows the edit as a reference does, reading "#REF!" when the
// band deletes it all. None when no area changes or the text is no such list. Never fails.
std::optional<std::string> rewrite_area_list_for_band_edit(std::string_view text, std::string_view edited_key,
                                                           BandAxis axis, const BandEdit& edit);
// The same after a range move: an area inside `source` moves by (dr, dc), one under the destination reads
// "#REF!", one with a single corner inside follows it as rewrite_refs_for_move does or else stays. Whole
// rows and columns stay.
std::optional<std::string> rewrite_area_list_for_move(std::string_view text, std::string_view sheet_key,
                                                      const CellRect& source, std::int64_t dr, std::int64_t dc);

struct DefinedNameRewrite {
    enum class Kind : std::uint8_t { Unchanged, Rewritten };
    Kind kind = Kind::Unchanged;
    std::string text;  // Rewritten only
};

// A defined name's reference text after the renames (old lower-cased name to current name) and deletions
// (lower-cased names): a deleted sheet's qualifier becomes "#REF", so "Gone!$B$2" reads "#REF!$B$2" (and
// "Gone!#REF!" reads "#REF!"). Each
// reference is renamed once, from the name it had in the source, so one sheet taking another's old name
// never chains two renames. Text that is no formula is taken as a list of areas, or else read by the
// spelling of its references. Never fails.
DefinedNameRewrite rewrite_defined_name_for_renames(std::string_view text,
                                                    const std::map<std::string, std::string>& renames,
                                                    const std::set<std::string>& deleted = {});

// The stored formula with each reference to the sheet `key` (lower-cased) reading "#REF!" in place of the
// sheet's name ("=Data!B3*2" gives "=#REF!B3*2"), as a deleted sheet's references read, and a "#REF!"
// after the sheet's prefix reading "#REF!" alone; none when the formula names no such sheet. Never fails.
std::optional<std::string> rewrite_refs_for_sheet_deletion(std::string_view stored, std::string_view key);

// Whether the rewritten formula holds a "#REF!" more than the stored one: the edit removed a reference
// the formula read, whose value is then that error, as in Excel.
bool gains_ref_error(std::string_view stored, std::string_view rewritten);

// The text to store for a rewritten body: one "=" before it when the stored formula, its leading white
// space aside, began with "=".
std::string restore_formula_sign(std::string_view stored, std::string body);

// The stored formula as pasting it (row_offset, col_offset) away gives, with its "=" as stored: its relative
// parts moved, by spelling where the parser refuses the text, and a reference carried off the grid reading
// "#REF!", as Excel writes it. Never fails.
std::string pasted_formula_text(std::string_view stored, std::int64_t row_offset, std::int64_t col_offset);

}  // namespace vantrel
