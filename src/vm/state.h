// The workbook state object behind one Python Vm: sheets and their cells, per-sheet records, flags,
// and the basic sheet and cell operations. Never touches Python or files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/array_extent.h"
#include "records/cell.h"
#include "records/autofilter.h"
#include "records/cell_rect.h"
#include "records/data_validation.h"
#include "records/kept_edit.h"
#include "records/loaded_sheet.h"
#include "records/sheet_info.h"
#include "parser/token.h"
#include "records/spans.h"
#include "records/style_edit.h"
#include "records/table.h"
#include "types/hash_map.h"
#include "types/value.h"
#include "vm/kept_reads.h"
#include "vm/vba_state.h"

namespace vantrel {

struct RecalcPlan;
struct RecalcReport;
struct SourcePackage;

// Per-sheet data keyed by the sheet key. Ordered, so that walking it is deterministic and the keys come
// out byte-sorted; transparent, so that a string_view finds an entry without building a string.
template <typename T>
using PerSheet = std::map<std::string, T, std::less<>>;
using SheetKeySet = std::set<std::string, std::less<>>;

// Pending style edits by cell, and by row or column number.
using CellStyleEditMap = HashMap<CellPos, SharedStyleEdit>;
using IndexStyleEditMap = HashMap<std::uint32_t, SharedStyleEdit>;

struct HiddenSpans {
    std::vector<IndexSpan> rows;     // in the order added; neither sorted nor merged
    std::vector<IndexSpan> columns;
};

// The key of every per-sheet field: the name with full Unicode lower-casing, not trimmed.
std::string sheet_key(std::string_view name);

// Rows of values as the block operations take and give them; rows may differ in length.
using ValueRows = std::vector<std::vector<Value>>;

// A cell given a date and time, a time of day or a duration, and the number it holds for it.
struct CellDateTime {
    CellPos pos;
    DateTimeMark mark;
};

// A defined name local to a sheet that a copy of it took, as the spreadsheet application copies print
// titles and areas, filter ranges and the user's local names with a sheet: the source's definedName
// element around its text, the text as it stood at the copy (naming the copy where it named the source),
// and how many entries workbook_kept_edits held then. A save replays the later entries and scopes the
// name to the copy's place.
struct CopiedName {
    std::string start_tag;
    std::string end_tag;
    std::string formula;
    std::size_t log_start = 0;
};

struct Vm {
    // Invariants: the keys of `sheet_order` are exactly the keys of `sheets`, each once; `active_sheet`
    // is a key of `sheets`, so a workbook always has a sheet. A sheet without an entry in another
    // per-sheet field simply has none of that data; `sheet_infos` may keep entries of removed sheets.
    // Every per-sheet map joins the list in vm/sheet_records.h, which removing and copying a sheet walk.
    PerSheet<CellMap> sheets;
    std::vector<std::string> sheet_order;
    std::string active_sheet;
    // The sheet a load made active: while it stays active, a save opens the workbook where its source opened.
    std::string loaded_active_sheet;
    std::map<std::string, std::string> sheet_renames;  // old name to current name
    std::set<std::string> deleted_sheet_names;         // the source names of deleted sheets, lower-cased
    // What a save carries over from the .xlsx or .xlsm package the workbook was loaded from; none otherwise.
    std::shared_ptr<const SourcePackage> source_package;
    SheetKeySet protected_sheets;                      // changed only by VBA Protect and Unprotect
    // The sheets a macro protected (also those whose cells macros may still change) and the password each
    // was protected with, empty for none: Unprotect must give it.
    PerSheet<std::string> protection_passwords;
    PerSheet<std::vector<CellRect>> merges;            // in insertion order
    PerSheet<HiddenSpans> hidden_spans;
    // The loaded maps have the reader's types (records/loaded_sheet.h), so installing a sheet moves them.
    PerSheet<CellIndexMap> cell_style_ids;  // style index of each cell in the source file
    PerSheet<CellTextMap> number_formats;   // current number-format code of each cell
    PerSheet<CellTextMap> number_format_edits;
    PerSheet<HashMap<CellPos, CellPos>> style_copies;  // target cell to the cell whose style it takes
    // Pending style edits, applied to the styles part at save (vm/style_edits.h); never cleared by a save.
    PerSheet<CellStyleEditMap> cell_style_edits;
    PerSheet<IndexStyleEditMap> row_style_edits;
    PerSheet<IndexStyleEditMap> column_style_edits;
    PerSheet<SheetState> sheet_states;  // no entry means visible
    PerSheet<RowMap> row_heights;       // points
    PerSheet<std::vector<WidthSpan>> column_widths;
    PerSheet<RowIndexMap> row_style_ids;
    PerSheet<std::vector<StyleSpan>> column_style_spans;
    PerSheet<RowIndexMap> row_outlines;  // outline level and kRowCollapsed of grouped rows
    PerSheet<RowTextMap> row_attributes;  // what else the source's row elements said, written back as it was
    PerSheet<std::vector<OutlineSpan>> column_outlines;
    PerSheet<CellMarksMap> cell_marks;  // metadata indexes, rich text and formula attributes of loaded cells
    PerSheet<DateTimeMarks> date_time_cells;  // cells given a date and time, a time or a duration
    PerSheet<std::vector<Table>> tables;  // loaded tables first, in file order; created ones appended
    PerSheet<std::vector<DataValidation>> data_validations;  // a rule's position is its index
    SheetKeySet edited_validation_sheets;
    PerSheet<AutoFilter> autofilters;  // at most one per sheet
    SheetKeySet edited_autofilter_sheets;
    PerSheet<SheetInfo> sheet_infos;  // none for the initial "sheet1"
    // The edits each sheet with a source part went through since the load, oldest first (vm/kept_edits.h).
    PerSheet<std::vector<KeptEdit>> kept_edits;
    // The same edits for the workbook part's defined names, whose references carry their sheets' names:
    // a band edit's host key is empty, a move's the moved sheet's.
    std::vector<KeptEdit> workbook_kept_edits;
    // The source's defined names as they read after the entries of workbook_kept_edits each has followed,
    // by lower-cased name (vm/install.h): a cache of the macros' look-ups, changing nothing they answer.
    mutable std::map<std::string, std::pair<std::string, std::size_t>, std::less<>> defined_names_now;
    PerSheet<std::vector<CopiedName>> copied_names;  // of copies of loaded sheets, in the source's order
    // The formula cells evaluated in array context, with what a file said of them (records/array_formula.h),
    // and the extents their answers fill (records/array_extent.h; kept by vm/array_edits.h on every edit).
    PerSheet<ArrayFormulaMarks> array_formulas;
    PerSheet<AnswerExtents> array_extents;
    std::uint8_t calculation_mode = 0;  // 0 automatic, anything else manual
    // The sheets whose cells changed since their formulas were last recalculated, for automatic
    // calculation in macros: every writable access to a sheet's cells notes it, a macro run starts with
    // none. calc_stale_last is the key noted last, so that writes in a row to one sheet cost a comparison.
    SheetKeySet calc_stale;
    std::string calc_stale_last;
    // The cells written on recalc_plan_sheet since its last pass, while calc_written_known: automatic
    // calculation then evaluates only the formulas that read them (formula/recalc.h). A change to that
    // sheet's cells through a writable access that names no cells clears it, as does a pass that fails to
    // finish; every pass that finishes sets it.
    std::vector<CellRect> calc_written;
    bool calc_written_known = false;
    // The cells of a sheet that a read of the whole sheet last found to hold no formula, and
    // formula_edit_count() then: while neither changed, a write to them calls for no pass. Reset at each
    // run's start, as a map given another's storage whole counts no edit.
    const CellMap* formula_free_cells = nullptr;
    std::uint64_t formula_free_edits = 0;
    // Likewise whether a formula of that sheet marked for arrays may answer one (formula_may_answer_array).
    const CellMap* may_fill_cells = nullptr;
    std::uint64_t may_fill_edits = 0;
    bool may_fill = false;
    // The sheets whose formulas may hold values their cells no longer give: every writable access to a
    // sheet's cells adds it (so a key in calc_stale, or calc_stale_last, is always here), and a pass over it
    // that evaluated every formula takes it out. changed_sheets keeps every sheet whose cells changed since
    // the load, for the formulas of other sheets that read it, which no pass evaluates. A load starts with
    // neither; a save asks the opening application to recalculate while either leaves a stale formula.
    SheetKeySet stale_sheets;
    SheetKeySet changed_sheets;
    bool msgbox_raises = false;         // a VBA MsgBox fails the run ("error" mode)
    // A macro Function runs for a formula being evaluated: as in Excel, it may read the workbook but not
    // change it, and every change fails (the formula then shows #VALUE!). The cells, plan and extents
    // that evaluation holds stay as they are.
    bool cell_function_running = false;
    bool end_index_stale = true;        // the Range.End occupancy index must be rebuilt before use
    OccupancyIndex end_index;           // of the active sheet, valid while end_index_stale is clear
    bool sheet_order_changed = false;
    // The last recalculated sheet's parsed formulas and their order, for the next pass to reuse while its
    // formulas stay as they are (formula/recalc.h); checked against the cells at every pass.
    std::shared_ptr<RecalcPlan> recalc_plan;
    // The sheet recalc_plan was built for: a plan stands for any sheet whose formula texts match, but what
    // it read of the sheet's array-formula marks is that sheet's own.
    std::string recalc_plan_sheet;

    // The VBA run state. Kept from run to run: variables, object_variables, vba_names, user_types and
    // current_span; reset at each run's start: pending_goto, call_stack, exit_signal and the Err fields;
    // replaced by each run: the procedure tables and option_base. with_stack is empty between runs.
    VbaVariables variables;
    std::optional<std::string> pending_goto;  // a GoTo's label, until the procedure loop takes it
    std::vector<CallFrame> call_stack;        // innermost last
    VbaProcedureTable vba_functions;
    VbaProcedureTable vba_subs;
    // The ranges and sheets the run holds beyond a statement, which every structural edit brings along
    // (vm/tracked_ranges.h): the holders below keep records of it.
    TrackedRanges tracked_ranges;
    // Names macros defined, by lower-cased name; saved with the workbook among its defined names.
    std::map<std::string, VbaName, std::less<>> vba_names;
    VbaUserTypeTable user_types;
    HashMap<std::string, HeldObject> object_variables;
    std::vector<WithTarget> with_stack;  // innermost last
    std::vector<VbaSelection> selections;  // at most one per sheet, found by its records; A1 for a sheet without
    std::optional<Clipboard> clipboard;  // from the last Range.Copy; kept from run to run
    std::string err_description;
    std::string err_source;
    std::string err_help_file;
    std::optional<PendingRaise> pending_raise;
    std::int64_t err_number = 0;
    std::int64_t err_help_context = 0;
    std::int64_t option_base = 0;
    std::optional<SourceSpan> current_span;  // the statement that runs or ran last
    ExitSignal exit_signal = ExitSignal::None;
    ResumeSignal pending_resume = ResumeSignal::None;  // reset at each run's start
    // Texts of the statements read but not modelled that the run passed, each once, in order; reset at
    // each run's start, reported by the caller of the run.
    std::vector<std::string> notices;
    // The formulas the run read whose values no pass computes, named in a notice; reset at each run's start.
    KeptFormulaReads kept_reads;

    // One empty sheet, "sheet1", active.
    Vm();
    // Defined beside the constructor: inline, every file that makes, copies or drops a Vm would compile
    // the same code for each of its forty-odd tables.
    ~Vm();
    Vm(const Vm&);
    Vm(Vm&&) noexcept;
    Vm& operator=(const Vm&);
    Vm& operator=(Vm&&) noexcept;

    // None gives the active key; a name gives its key when that sheet exists, else fails
    // "Sheet '{}' not found" with the name as given. The reference is to the stored key.
    const std::string& resolve_sheet_key(std::optional<std::string_view> name) const;
    // Adds an empty sheet under the name's key at min(index, sheet count), or at the end; an existing
    // sheet is left exactly as it is. Never changes the active sheet.
    void ensure_sheet(std::string_view name, std::optional<std::size_t> index = std::nullopt);
    // Fails "Sheet '{}' not found" (the name as given) and changes nothing when there is no such sheet.
    void activate_sheet(std::string_view name);

    // The cells of the name's sheet, or null when there is none. The writable form marks the occupancy
    // index stale whether or not the sheet exists.
    const CellMap* sheet_cells(std::string_view name) const;
    CellMap* sheet_cells_mut(std::string_view name);
    const CellMap& active_cells() const;
    CellMap& active_cells_mut();
    // The writable forms for a caller that changes no cell outside `written`, which automatic calculation
    // then follows cell by cell (calc_written).
    CellMap* sheet_cells_mut(std::string_view name, const CellRect& written);
    CellMap& active_cells_mut(const CellRect& written);

    // The value at (row, col) of the active sheet; Empty where nothing is stored.
    const Value& get_cell(std::uint32_t row, std::uint32_t col) const;
    // Stores rows[i][j] as a formula-free cell at (row + i, col + j), Empty values included, replacing
    // what was there. Coordinates wrap in 32 bits: callers keep the block inside the grid. A name that
    // names no sheet writes nothing. A value for a cell that a merge covers fails first (check_merge_write).
    void write_value_block(std::string_view name, std::uint32_t row, std::uint32_t col, ValueRows rows);
    // Marks the cells `given` a date and time, a time or a duration, with the number each holds, and forgets
    // what the other cells of `block` were given before (date_time_cells). A name that names no sheet marks nothing.
    void note_date_times(std::string_view name, const CellRect& block, std::span<const CellDateTime> given);
    // 1 + the highest row holding a non-Empty value, or 1; may be 2^32, one past the last row.
    std::uint64_t next_append_row(std::string_view name) const;

    // The window of iter_rows / iter_cols read row by row, or column by column; empty when the window
    // is. Fails "range too large ..." for a window of more than kMaxWindowCells positions.
    ValueRows row_major_values(std::string_view name, std::uint32_t min_row, std::optional<std::uint32_t> max_row,
                               std::uint32_t min_col, std::optional<std::uint32_t> max_col) const;
    ValueRows column_major_values(std::string_view name, std::uint32_t min_row,
                                  std::optional<std::uint32_t> max_row, std::uint32_t min_col,
                                  std::optional<std::uint32_t> max_col) const;
    // The rectangle row by row; a missing sheet reads as empty. Fails as above for a huge rectangle.
    ValueRows get_range(std::string_view name, const CellRect& rect) const;

    // The sheet keys in byte order (not workbook order).
    std::vector<std::string> sorted_sheet_keys() const;
    // Fails "Sheet '{}' not found" (the name as given) when there is no such sheet.
    SheetState sheet_state(std::string_view name) const;

    // Formula cells of the active sheet (formulas.cc). set_cell_formula parses and evaluates the text
    // against the active sheet as it stands, then stores the text exactly as given with its value; a
    // failure stores nothing. recalculate re-evaluates every formula of the sheet in dependency order,
    // storing each value at once; a failing formula keeps its value, and after the pass the first
    // failure is thrown with the count of the others. The formulas it skipped (and the failures) are
    // counted in the report when one is given, filled before anything is thrown. A formula calling a
    // function of Excel's that the engine lacks fails; one reading its own cell stores 0 and
    // set_cell_formula answers true. array_context: evaluated with arrays everywhere, as a formula typed
    // into a cell; false: under implicit intersection, as VBA's Range.Formula sets one.
    bool set_cell_formula(std::uint32_t row, std::uint32_t col, std::string_view text, bool array_context = true);
    // set_cell_formula of a fixed array formula (entered with Ctrl+Shift+Enter) whose ref, of that size,
    // starts at anchor: its answer fills the ref as a loaded one does; the ref's other cells must be free.
    bool set_fixed_array_formula(CellPos anchor, ExtentSize ref, std::string_view text);
    // set_cell_formula over the rectangle, rows outer, as Excel fills a formula into a range: the first
    // cell takes the text as given, every other one the text with its relative references moved by the
    // cell's distance from the first (as given where a moved reference would leave the grid). The first
    // failure stops the fill; the cells before it keep their formulas. Each under implicit intersection,
    // as VBA's Range.Formula sets them. The cells that the `skipped` merges cover keep what they hold.
    void fill_cell_formulas(const CellRect& area, std::string_view text, std::span<const CellRect> skipped = {});
    void recalculate(RecalcReport* report = nullptr);
    // recalculate for the sheet of the key, active or not (nothing when there is none); either leaves the
    // sheet out of calc_stale. written_only: only the formulas that read the cells written since the
    // sheet's last pass, directly or through others, where calc_written knows them all; every formula
    // otherwise. The values are the same either way.
    void recalculate_sheet_cells(std::string_view key, RecalcReport* report = nullptr, bool written_only = false);
    // After an edit that rewrote formulas to hold #REF! in place of references it removed (given by the
    // addresses of their texts), on any sheet: each is evaluated at once against its own sheet as
    // it stands, after those of them it reads, so that IFERROR and ISERROR see the error as in Excel. One
    // that recalculate would skip, or whose evaluation fails, takes #REF!, which nearly every formula
    // holding the error gives. The formulas reading them wait for the next recalculate, as after any edit.
    void evaluate_ref_errors(const std::vector<const void*>& texts);
    // Whether the last pass was of the sheet and found formulas in it.
    bool plan_holds_formulas(std::string_view key) const;
    // Whether the next answer of some formula of the sheet may fill cells though none fills any now: one
    // marked for arrays that may answer one (a FILTER of one match). Kept while the sheet's formulas are.
    bool formulas_may_fill(std::string_view key);
    void note_cells_changed(std::string_view key) {
        if (key != calc_stale_last) note_new_stale_sheet(key);
        forget_written_cells(key);
    }
    void note_cells_written(std::string_view key, const CellRect& written);
    void note_new_stale_sheet(std::string_view key);
    // The sheet's formula values, and those of other sheets reading it, may no longer answer it, though
    // automatic calculation has nothing to follow (rows hidden or shown, which SUBTOTAL leaves out).
    void note_values_stale(std::string_view key);
    void forget_cells_changed(std::string_view key);
    // The sheet's cells may have changed in ways calc_written does not list.
    void forget_written_cells(std::string_view key) {
        if (calc_written_known && key == recalc_plan_sheet) calc_written_known = false;
    }

    // Fails while cell_function_running; every writable access to cells and every pass calls it.
    void check_changes_allowed() const {
        if (cell_function_running) [[unlikely]] refuse_change_in_cell_function();
    }
    [[noreturn]] static void refuse_change_in_cell_function();

    // Guards that refuse an edit before it starts; both compare keys byte for byte.
    void check_sheet_exists(std::string_view display, std::string_view key) const;
    void check_sheet_not_protected(std::string_view key, std::string_view display) const;
};

}  // namespace vantrel
