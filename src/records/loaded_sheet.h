// LoadedSheet: one sheet as the spreadsheet reader delivers it and the workbook model installs it.
// Plain data owned by the record; the reader never installs anything and the model never re-reads the file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/autofilter.h"
#include "records/array_extent.h"
#include "records/array_formula.h"
#include "records/cell.h"
#include "records/cell_rect.h"
#include "records/data_validation.h"
#include "records/spans.h"
#include "records/table.h"
#include "types/hash_map.h"

namespace vantrel {

// A shared-formula group of one worksheet (cells whose `f` names the group number `si`). The reader keeps
// the master's text and the dependents' positions; giving each dependent the master's formula, moved by its
// offset from the master, is left to the caller that owns the formula parser.
struct SharedFormula {
    std::uint32_t si = 0;
    std::optional<CellPos> master;  // the first cell of the group with formula text; absent when none had any
    std::string text;               // the master's formula as written (empty without a master)
    std::optional<CellRect> ref;    // the master's `ref` (a range, or one cell), as written
    std::vector<CellPos> dependents;  // cells that only named the group, in document order
};

// What a cell's element said beyond its value, style and formula text: the value-metadata and
// cell-metadata indexes (a picture in the cell, a rich value, the details of a formula's error) and the
// runs of its rich shared string. A save writes them back only while the cell still holds the value it was
// read with; the attributes of its formula element (calculate always), while it holds a formula. The first
// cell of a data table holds the table's empty formula element, whose attributes say what the table computes.
struct CellMarks {
    Value value;
    std::string attributes;                        // ` vm="1" cm="2"` (a formula cell's: vm only), as a start tag takes them
    std::shared_ptr<const std::string> rich_text;  // the shared-string item's content, runs and all
    std::string data_table;                        // ` t="dataTable" ref="B2:C5" r1="A1"`, escaped as written
    std::string formula_attributes;                // ` ca="1"` of an ordinary formula element
    friend bool operator==(const CellMarks&, const CellMarks&) = default;
};
using CellMarksMap = HashMap<CellPos, CellMarks>;
// The shared-string items with text runs, by index.
using RichStringItems = HashMap<std::uint32_t, std::shared_ptr<const std::string>>;

using RowMap = HashMap<std::uint32_t, double>;
// The attributes of a row element that the model does not hold (` ht="15.75" thickBot="1"`), as a start
// tag takes them; rows written alike share one text.
using RowTextMap = HashMap<std::uint32_t, std::shared_ptr<const std::string>>;
// What a number a file or a caller gave stood for: a date with a time of day (m/d/yyyy h:mm), a time of day
// (h:mm:ss) or a duration in days ([h]:mm:ss). A save shows the number so.
enum class DateTimeLook : std::uint8_t { DateTime, TimeOfDay, Duration };

// The number format code a save shows a number of that look in.
constexpr std::string_view look_format_code(DateTimeLook look) {
    switch (look) {
        case DateTimeLook::TimeOfDay: return "h:mm:ss";
        case DateTimeLook::Duration: return "[h]:mm:ss";
        case DateTimeLook::DateTime: break;
    }
    return "m/d/yyyy h:mm";
}

// The number a cell was given for one, and its look: a save shows the cell so while it holds that number.
struct DateTimeMark {
    double serial = 0;
    DateTimeLook look = DateTimeLook::DateTime;
    friend bool operator==(const DateTimeMark&, const DateTimeMark&) = default;
};
using DateTimeMarks = HashMap<CellPos, DateTimeMark>;

// A column of a streamed row (from 0) whose number was given as a date and time, a time or a duration.
struct ColumnDateTime {
    std::uint32_t column = 0;
    DateTimeLook look = DateTimeLook::DateTime;
};

// The look `marks` noted for the cell (at `pos`) while it still holds, without a formula, the number noted.
inline std::optional<DateTimeLook> held_date_time(const DateTimeMarks* marks, CellPos pos, const Cell& cell) {
    if (marks == nullptr || cell.has_formula() || !cell.value.is(ValueTag::Float)) return std::nullopt;
    const auto found = marks->find(pos);
    if (found == marks->end() || found->second.serial != cell.value.number()) return std::nullopt;
    return found->second.look;
}
using RowIndexMap = HashMap<std::uint32_t, std::uint32_t>;
using CellIndexMap = HashMap<CellPos, std::uint32_t>;
using CellTextMap = HashMap<CellPos, std::string>;

// Rows and columns count from 1. The .ods reader fills only name, cells, merges and date_times.
struct LoadedSheet {
    std::string name;  // as the workbook part spells it (the .ods reader gives it lower-cased)
    std::vector<CellRect> merges;          // document order, corners as written
    std::vector<IndexSpan> hidden_rows;    // runs of hidden rows
    std::vector<IndexSpan> hidden_cols;    // hidden column runs, clipped to the grid
    std::vector<WidthSpan> col_widths;     // column runs with a custom width, clipped to the grid
    std::vector<StyleSpan> col_styles;     // column runs with a style index, clipped to the grid
    std::vector<Table> tables;             // in the order of the sheet's tablePart elements
    std::vector<DataValidation> data_validations;  // document order; each keeps its element text
    std::optional<AutoFilter> autofilter;          // ref and usable filter columns, document order
    std::optional<std::string> sheet_id;         // sheetId of the workbook part, as written
    std::optional<std::string> relationship_id;  // r:id of the sheet entry
    std::optional<std::string> part_path;        // package path of the worksheet part
    std::optional<std::string> state;            // state attribute as written ("hidden", "veryHidden", ...)
    // Cached values with their formula text: a Cell holds the value read (Integer, Float, Str, Boolean, Date,
    // Error; Empty when only a formula was written) and the formula as written, without a leading '='.
    // Only cells with a value or a formula have an entry.
    CellMap cells;
    CellIndexMap cell_styles;        // the cell's `s`: index into the style part's cell formats
    CellTextMap cell_num_fmt_codes;  // number-format code of cells whose format has a known non-zero id
    RowMap row_heights;              // `ht` of rows with a custom height
    RowIndexMap row_styles;          // `s` of rows with a custom format
    RowIndexMap row_outlines;        // outline level and collapsed flag of rows with either (records/spans.h)
    RowTextMap row_attributes;       // what else row elements said: a fitted ht, thickTop, thickBot, ...
    std::vector<OutlineSpan> col_outlines;  // grouped or collapsed column runs, clipped to the grid
    CellMarksMap cell_marks;                // cells with metadata indexes, rich text or formula attributes
    DateTimeMarks date_times;               // cells of a date and time (.ods dates, ISO dates of t="d")
    std::vector<SharedFormula> shared_formulas;  // in order of first appearance
    ArrayFormulaMarks array_formulas;            // the formulas stored as array formulas (t="array")
    // The cells of their refs their answers fill (records/array_extent.h); each answer is gathered from
    // the cached values of those cells once the sheet is read.
    AnswerExtents array_extents;
    // The .ods reader's count of cells holding a formula it read as the value stored with it (a formula of
    // a literal alone, TRUE() or an error value, not counted), repeated cells each once.
    std::uint64_t value_formulas = 0;
};

}  // namespace vantrel
