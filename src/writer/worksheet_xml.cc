// The worksheet part writer.
// Must never write two col elements that overlap, a cell outside the grid, or text XML cannot carry.
#include "writer/worksheet_xml.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "formula/function_prefixes.h"
#include "records/cell_rect.h"
#include "reader/data_validation.h"
#include "reader/package_scan.h"
#include "types/a1.h"
#include "types/number_text.h"
#include "types/unicode.h"
#include "vm/install.h"
#include "writer/cell_text.h"
#include "writer/namespaces.h"
#include "writer/workbook_xml.h"
#include "xml/autofilter_xml.h"
#include "xml/data_validation_xml.h"
#include "xml/raw_xml.h"
#include "xml/start_tags.h"
#include "xml/xml_namespaces.h"
#include "xml/xml_reader.h"
#include "xml/xml_text.h"

namespace vantrel {
namespace {

// The element with the attributes of its start tag whose local name is `local` left out and, when `value`
// is given, `local`="value" standing last. Other attributes keep their values as written, in double
// quotes unless a value holds one.
std::string with_start_tag_attribute(std::string_view element, std::string_view local,
                                     std::optional<std::string_view> value) {
    // When the text holds no start tag there is nothing to edit, and the element comes back
    // unchanged.
    const auto tag = xml_next_start_tag(element, 0);
    if (!tag) return std::string(element);
    std::string_view attributes = element.substr(tag->attr_start(), tag->attr_len);
    // Trailing white space is trimmed first so that a self-closing tag's '/' is the last
    // character. For example, the attribute text of `<pageSetup id="x" />` ends in "/" only after
    // the space before it is dropped.
    while (!attributes.empty() && (attributes.back() == ' ' || attributes.back() == '\t' || attributes.back() == '\n' ||
                                   attributes.back() == '\r')) {
        attributes.remove_suffix(1);
    }
    const bool self_closing = attributes.ends_with('/');
    if (self_closing) attributes.remove_suffix(1);
    // The attributes are parsed as separate name/value pairs. Each one is rebuilt below with its
    // value as scanned, not re-escaped, so entity references in it pass through unchanged.
    std::vector<XmlAttribute> list;
    scan_xml_attributes(attributes, list);
    std::string out = "<";
    out += tag->name;
    for (const XmlAttribute& attribute : list) {
        if (xml_local_name(attribute.name) == local) continue;
        // A value that contains a double quote is wrapped in single quotes instead. For example,
        // a"b is written as 'a"b'.
        const char quote = attribute.value.find('"') == std::string_view::npos ? '"' : '\'';
        out += ' ';
        out += attribute.name;
        out += '=';
        out += quote;
        out += attribute.value;
        out += quote;
    }
    // The new attribute is always written last, in double quotes. Whatever `value` holds goes in
    // as it stands.
    if (value) {
        out += ' ';
        out += local;
        out += "=\"";
        out += *value;
        out += '"';
    }
    // The tag closes the way it closed in the source, so a self-closing element stays
    // self-closing.
    out += self_closing ? "/>" : ">";
    // The text after the start tag's end, meaning the element's content and end tag, is copied
    // unchanged. The guard keeps substr from starting past the end of the text.
    if (tag->attr_end() < element.size()) out += element.substr(tag->attr_end() + 1);
    return out;
}

// Twenty-four characters are enough for every 64-bit value: at most 20 digits, or 19 digits and a
// sign.
void append_u64(std::string& out, std::uint64_t n) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
    out.append(buffer, end);
}

void append_i64(std::string& out, std::int64_t n) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
    out.append(buffer, end);
}

void append_text_line(std::string& out, std::string_view text) {
    out += text;
    out += '\n';
}

// An element the source did not have writes nothing at all, not even the newline.
void append_line(std::string& out, const std::optional<std::string>& text) {
    if (text) append_text_line(out, *text);
}

// Columns as disjoint runs: each span kind is laid over the columns (the first span of a kind covering a
// column gives its width or style, any hidden span hides it), and a run ends wherever some span starts or
// ends, so spans that only touch stay apart and overlapping ones are split.
void append_cols(std::string& out, const SheetLayout& layout) {
    // A sheet with no column spans of any kind gets no <cols> element at all.
    const bool any = (layout.hidden_columns && !layout.hidden_columns->empty()) ||
                     (layout.column_widths && !layout.column_widths->empty()) ||
                     (layout.column_styles && !layout.column_styles->empty()) ||
                     (layout.column_outlines && !layout.column_outlines->empty());
    if (!any) return;
    // Slot 0 is unused, slots 1 to kMaxCols are columns, and the extra slot after the last column
    // lets boundary[hi + 1] be set when a span reaches the last column.
    constexpr std::size_t kSlots = std::size_t{kMaxCols} + 2;
    // The width, style and outline arrays hold the index of the span that covers each column, not
    // its value. kUnset means no span covers that column.
    constexpr std::int32_t kUnset = -1;
    std::vector<std::int32_t> width(kSlots, kUnset);
    std::vector<std::int32_t> style(kSlots, kUnset);
    std::vector<std::uint8_t> hidden(kSlots, 0);
    std::vector<std::int32_t> outline(kSlots, kUnset);
    std::vector<std::uint8_t> boundary(kSlots, 0);
    // Each span is clamped to the grid, and a span lying wholly outside it marks nothing. The
    // span's first column and the column after its last are marked as run boundaries.
    const auto lay = [&](std::uint32_t lo, std::uint32_t hi, auto&& mark) {
        lo = std::max<std::uint32_t>(lo, 1);
        hi = std::min<std::uint32_t>(hi, kMaxCols);
        if (lo > hi) return;
        boundary[lo] = 1;
        boundary[hi + 1] = 1;
        for (std::uint32_t c = lo; c <= hi; ++c) mark(c);
    };
    if (layout.column_widths) {
        for (std::size_t i = 0; i < layout.column_widths->size(); ++i) {
            const WidthSpan& span = (*layout.column_widths)[i];
            // A column's width comes from the earliest width span that covers it. Later
            // overlapping spans are ignored for that column.
            lay(span.lo, span.hi, [&](std::uint32_t c) {
                if (width[c] == kUnset) width[c] = static_cast<std::int32_t>(i);
            });
        }
    }
    if (layout.column_styles) {
        for (std::size_t i = 0; i < layout.column_styles->size(); ++i) {
            const StyleSpan& span = (*layout.column_styles)[i];
            lay(span.lo, span.hi, [&](std::uint32_t c) {
                if (style[c] == kUnset) style[c] = static_cast<std::int32_t>(i);
            });
        }
    }
    if (layout.hidden_columns) {
        // Hidden has no value to choose among, so any hidden span that covers a column hides it.
        for (const IndexSpan& span : *layout.hidden_columns) lay(span.lo, span.hi, [&](std::uint32_t c) { hidden[c] = 1; });
    }
    if (layout.column_outlines) {
        for (std::size_t i = 0; i < layout.column_outlines->size(); ++i) {
            const OutlineSpan& span = (*layout.column_outlines)[i];
            lay(span.lo, span.hi, [&](std::uint32_t c) {
                if (outline[c] == kUnset) outline[c] = static_cast<std::int32_t>(i);
            });
        }
    }
    // Two columns match only when every kind of span gives them the same span index. Equal widths
    // that come from different spans do not count as a match.
    const auto same = [&](std::uint32_t a, std::uint32_t b) {
        return width[a] == width[b] && style[a] == style[b] && hidden[a] == hidden[b] && outline[a] == outline[b];
    };
    out += "<cols>\n";
    std::uint32_t c = 1;
    while (c <= kMaxCols) {
        // A column that no span covers writes no <col> element and is skipped.
        if (width[c] == kUnset && style[c] == kUnset && hidden[c] == 0 && outline[c] == kUnset) {
            ++c;
            continue;
        }
        std::uint32_t last = c;
        while (last < kMaxCols && boundary[last + 1] == 0 && same(c, last + 1)) ++last;
        out += "<col min=\"";
        append_u64(out, c);
        out += "\" max=\"";
        append_u64(out, last);
        out += '"';
        if (width[c] != kUnset) {
            const WidthSpan& span = (*layout.column_widths)[static_cast<std::size_t>(width[c])];
            // customWidth and bestFit are written only when the span sets them. The width itself
            // is always written once a width span covers the run.
            if (span.custom) out += " customWidth=\"1\"";
            if (span.best_fit) out += " bestFit=\"1\"";
            out += " width=\"";
            append_float_text(out, span.width);
            out += '"';
        }
        if (style[c] != kUnset) {
            out += " style=\"";
            append_u64(out, (*layout.column_styles)[static_cast<std::size_t>(style[c])].style);
            out += '"';
        }
        if (hidden[c] != 0) out += " hidden=\"1\"";
        if (outline[c] != kUnset) {
            const OutlineSpan& span = (*layout.column_outlines)[static_cast<std::size_t>(outline[c])];
            // Outline level 0 is left out. collapsed is written on its own, so a run can be
            // collapsed without having a level.
            if (span.level != 0) {
                out += " outlineLevel=\"";
                append_u64(out, span.level);
                out += '"';
            }
            if (span.collapsed) out += " collapsed=\"1\"";
        }
        out += "/>\n";
        // The next run starts right after this one, so the <col> elements never overlap and are
        // written in ascending order.
        c = last + 1;
    }
    out += "</cols>\n";
}

// Rows that carry a property (hidden, a height, a style, an outline), ascending and distinct, within the grid.
std::vector<std::uint32_t> property_rows(const SheetLayout& layout, std::vector<std::uint32_t>& hidden) {
    if (layout.hidden_rows) {
        for (const IndexSpan& span : *layout.hidden_rows) {
            const std::uint32_t lo = std::max<std::uint32_t>(span.lo, 1);
            const std::uint32_t hi = std::min<std::uint32_t>(span.hi, kMaxRows);
            // Each hidden row inside the grid adds one entry. The `lo <= hi` test stops the loop
            // for a span that clamping left empty.
            for (std::uint32_t row = lo; row <= hi && lo <= hi; ++row) hidden.push_back(row);
        }
        std::sort(hidden.begin(), hidden.end());
        hidden.erase(std::unique(hidden.begin(), hidden.end()), hidden.end());
    }
    // The result starts from the hidden rows. Rows that have a height, style, outline or kept
    // attributes are added next, but only if they lie within the grid.
    std::vector<std::uint32_t> rows = hidden;
    const auto add = [&](std::uint32_t row) {
        if (row >= 1 && row <= kMaxRows) rows.push_back(row);
    };
    if (layout.row_heights) {
        for (const auto& [row, height] : *layout.row_heights) add(row);
    }
    if (layout.row_styles) {
        for (const auto& [row, style] : *layout.row_styles) add(row);
    }
    if (layout.row_outlines) {
        for (const auto& [row, outline] : *layout.row_outlines) add(row);
    }
    if (layout.row_attributes) {
        for (const auto& [row, text] : *layout.row_attributes) add(row);
    }
    // Sorting and removing duplicates merges the sources into one list. For example, hidden {3,4}
    // and heights {4,10} give {3,4,10}.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

class CellWriter {
public:
    // Empty marks or array-formula maps are stored as null, so write() skips the per-cell lookups
    // for sheets that have none.
    CellWriter(std::string& out, SharedStringTable& shared_strings, const SheetLayout& layout)
        : out_(out),
          shared_strings_(shared_strings),
          marks_(layout.cell_marks != nullptr && !layout.cell_marks->empty() ? layout.cell_marks : nullptr),
          data_tables_(layout.data_tables),
          arrays_(layout.array_formulas != nullptr && !layout.array_formulas->empty() ? layout.array_formulas : nullptr),
          first_date_serial_(layout.first_date_serial) {}

    // The row number is formatted once per row and then appended to every cell reference in that
    // row.
    void start_row(std::uint32_t row) {
        row_ = row;
        row_text_.clear();
        append_u64(row_text_, row);
    }

    void write(const SortedCell& entry) {
        // These pointers are cleared for each cell so that the marks or array formula of one cell
        // never carry over to the next.
        marks_now_ = nullptr;
        formula_marks_ = nullptr;
        array_ = nullptr;
        // An entry with no cell carries only a style, so it is written as an empty `<c r=".."
        // s=".."/>`. marks_now_ is still null at this point, so no kept attributes are added.
        if (entry.cell == nullptr) {
            open(entry, "");
            out_ += "/>\n";
            return;
        }
        const Cell& cell = *entry.cell;
        if (marks_ != nullptr) {
            const auto found = marks_->find(CellPos{row_, entry.col});
            if (found != marks_->end()) {
                // The marks describe the value read; a cell given another since has none. What the formula
                // element said stays with a formula.
                if (found->second.value == cell.value) marks_now_ = &found->second;
                if (cell.has_formula()) formula_marks_ = &found->second;
            }
        }
        if (arrays_ != nullptr && cell.has_formula()) {
            // Only formula cells are looked up, because an array formula's extent exists only
            // through its formula cell.
            if (const auto found = arrays_->find(CellPos{row_, entry.col}); found != arrays_->end()) array_ = &found->second;
        }
        // An array result shows its first element in the formula's own cell; the others are written in
        // the cells of its extent.
        const bool array_value = cell.value.is(ValueTag::Array) && !cell.value.array().empty();
        const Value& value = array_value ? cell.value.array().front() : cell.value;
        switch (value.tag()) {
            // Each case below hands write_value the t attribute and a callable that writes the <v>
            // text. That callable runs after any <f> element has been written.
            case ValueTag::Integer: return write_value(entry, cell, "", [&] { append_i64(out_, value.integer()); });
            case ValueTag::Float:
                // No number text stands for NaN or an infinity; the spreadsheet's own answer is #NUM!.
                if (!std::isfinite(value.number())) return write_value(entry, cell, "e", [&] { out_ += "#NUM!"; });
                return write_value(entry, cell, "", [&] { append_float_text(out_, value.number()); });
            case ValueTag::Date:
                // Dates are written as the difference from first_date_serial_. A date equal to
                // first_date_serial_ + 45 is written as 45.
                return write_value(entry, cell, "", [&] { append_i64(out_, value.date() - first_date_serial_); });
            case ValueTag::Str: {
                const std::string& text = value.text();
                // A constant string goes through the shared string table with t="s". It keeps its
                // rich text runs only while its value is still the one that was read.
                if (!cell.has_formula()) {
                    if (marks_now_ != nullptr && marks_now_->rich_text) {
                        const std::uint32_t index = shared_strings_.intern_rich(*marks_now_->rich_text);
                        return write_value(entry, cell, "s", [&] { append_u64(out_, index); });
                    }
                    return write_value(entry, cell, "s", [&] { append_u64(out_, shared_strings_.intern(text)); });
                }
                // A formula's string result is written inline with t="str". xml:space="preserve"
                // is added when trimming would shorten the text; for example " a" trims to "a", so
                // its spaces are preserved.
                const bool keep_spaces = trim_white_space(text).size() != text.size();
                return write_value(entry, cell, "str", [&] { append_cell_text(out_, text); }, keep_spaces);
            }
            // Booleans are written as 1 or 0.
            case ValueTag::Boolean: return write_value(entry, cell, "b", [&] { out_ += value.boolean() ? '1' : '0'; });
            case ValueTag::Error:
                // An error is written as its displayed text, with t="e".
                return write_value(entry, cell, "e", [&] { out_ += display_error_kind(value.error()); });
            default:
                // No value a cell can carry: a formula is still written, without its result.
                if (!cell.has_formula()) return;
                open(entry, "");
                out_ += '>';
                append_formula(cell);
                out_ += "</c>\n";
        }
    }

private:
    // The start tag's "<c r=.. s=.. t=..", without its closing '>'.
    void open(const SortedCell& entry, std::string_view type) {
        // The cell reference is the column letters followed by the row text that start_row cached.
        out_ += "<c r=\"";
        append_a1_column_letters(out_, entry.col);
        out_ += row_text_;
        out_ += '"';
        if (entry.style != kNoStyle) {
            out_ += " s=\"";
            append_u64(out_, entry.style);
            out_ += '"';
        }
        if (!type.empty()) {
            out_ += " t=\"";
            out_ += type;
            out_ += '"';
        }
        // The kept attribute text is appended as it is. Only a cell whose value still equals the
        // one that was read gets it.
        if (marks_now_ != nullptr) out_ += marks_now_->attributes;
        // cm is written only for an array formula cell that carries a non-empty cm value.
        if (array_ != nullptr && !array_->cm.empty()) {
            out_ += " cm=\"";
            append_cell_text(out_, array_->cm);
            out_ += '"';
        }
    }

    template <typename ValueText>
    void write_value(const SortedCell& entry, const Cell& cell, std::string_view type, ValueText&& value_text,
                     bool keep_spaces = false) {
        // The child elements always come in the order <f> then <v>.
        open(entry, type);
        out_ += '>';
        append_formula(cell);
        out_ += keep_spaces ? "<v xml:space=\"preserve\">" : "<v>";
        value_text();
        out_ += "</v></c>\n";
    }

    void append_formula(const Cell& cell) {
        if (!cell.has_formula()) {
            // A cell without a formula gets a data-table <f/> only when three things hold: its
            // value is unchanged, the marks hold a data-table formula, and no edit has moved the
            // sheet's own cells.
            if (marks_now_ != nullptr && !marks_now_->data_table.empty() && data_tables_) {
                out_ += "<f";
                out_ += marks_now_->data_table;
                out_ += "/>";
            }
            return;
        }
        // Surrounding white space and every leading '=' are removed. For example, " ==SUM(A1)"
        // becomes "SUM(A1)".
        std::string_view text = trim_white_space(cell.formula());
        while (text.starts_with('=')) text.remove_prefix(1);
        // An array formula carries t="array" and the extent it fills. aca is written only when it
        // is non-empty.
        if (array_ != nullptr) {
            out_ += "<f t=\"array\" ref=\"";
            append_cell_text(out_, array_->ref);
            out_ += '"';
            if (!array_->aca.empty()) {
                out_ += " aca=\"";
                append_cell_text(out_, array_->aca);
                out_ += '"';
            }
        } else {
            out_ += "<f";
        }
        // The source's formula attributes are kept whenever the cell still has a formula, even if
        // its value has changed since it was read.
        if (formula_marks_ != nullptr) out_ += formula_marks_->formula_attributes;
        out_ += '>';
        // Other applications know the newer functions only under their stored prefix; a formula without a
        // call needs none.
        if (text.find('(') == std::string_view::npos) {
            append_cell_text(out_, text);
        } else {
            append_cell_text(out_, add_function_prefixes(text));
        }
        out_ += "</f>";
    }

    std::string& out_;
    SharedStringTable& shared_strings_;
    const CellMarksMap* marks_;  // null when the sheet has none
    bool data_tables_;           // whether the data tables read still stand where they were
    // Points to the current cell's marks only while its value still equals the value that was
    // read; otherwise it is null.
    const CellMarks* marks_now_ = nullptr;
    const CellMarks* formula_marks_ = nullptr;  // the formula cell's marks, whatever its value now
    // This is null when the sheet has no array formulas.
    const HashMap<CellPos, ArrayFormulaOut>* arrays_;
    const ArrayFormulaOut* array_ = nullptr;  // the cell being written's, when it is an array formula
    // The serial that date values are measured from when they are written.
    std::int64_t first_date_serial_;
    std::uint32_t row_ = 0;
    // The current row's number as text. start_row sets it before that row's cells are written.
    std::string row_text_;
};

void append_sheet_data(std::string& out, const SheetRows& rows, const SheetLayout& layout,
                       SharedStringTable& shared_strings) {
    out += "<sheetData>\n";
    std::vector<std::uint32_t> hidden;
    // Rows that carry only properties are merged with the rows that hold cells. Both lists must be
    // ascending for the merge below to write each row once, in order.
    const std::vector<std::uint32_t> extra = property_rows(layout, hidden);
    const bool heights = layout.row_heights && !layout.row_heights->empty();
    const bool styles = layout.row_styles && !layout.row_styles->empty();
    const bool outlines = layout.row_outlines && !layout.row_outlines->empty();
    const bool kept_attributes = layout.row_attributes && !layout.row_attributes->empty();
    CellWriter writer(out, shared_strings, layout);
    std::size_t cell_row = 0;
    std::size_t extra_row = 0;
    std::size_t hidden_row = 0;
    // Worked example: cell rows {2,5} and property rows {3,5} produce <row> elements 2, 3 and 5.
    // Row 5 gets both its properties and its cells, because both lists move past it.
    while (cell_row < rows.rows.size() || extra_row < extra.size()) {
        // kMaxRows + 1 stands in for a list that has run out, so min always picks the next row
        // from the other list.
        const std::uint32_t row =
            std::min(cell_row < rows.rows.size() ? rows.rows[cell_row] : kMaxRows + 1,
                     extra_row < extra.size() ? extra[extra_row] : kMaxRows + 1);
        out += "<row r=\"";
        append_u64(out, row);
        out += '"';
        if (heights) {
            if (const auto found = layout.row_heights->find(row); found != layout.row_heights->end()) {
                // Any height that was set is marked customHeight, so the opening application keeps
                // it instead of fitting the row to its content.
                out += " customHeight=\"1\" ht=\"";
                append_float_text(out, found->second);
                out += '"';
            }
        }
        if (styles) {
            if (const auto found = layout.row_styles->find(row); found != layout.row_styles->end()) {
                out += " s=\"";
                append_u64(out, found->second);
                // customFormat="1" is written together with s so that the row style applies to the
                // row's empty cells.
                out += "\" customFormat=\"1\"";
            }
        }
        while (hidden_row < hidden.size() && hidden[hidden_row] < row) ++hidden_row;
        if (hidden_row < hidden.size() && hidden[hidden_row] == row) out += " hidden=\"1\"";
        if (outlines) {
            if (const auto found = layout.row_outlines->find(row); found != layout.row_outlines->end()) {
                // The low eight bits hold the outline level, and level 0 is not written. The
                // kRowCollapsed bit adds collapsed="1" on its own.
                if ((found->second & 0xFF) != 0) {
                    out += " outlineLevel=\"";
                    append_u64(out, found->second & 0xFF);
                    out += '"';
                }
                if ((found->second & kRowCollapsed) != 0) out += " collapsed=\"1\"";
            }
        }
        if (kept_attributes) {
            // The source row's kept attributes are appended as raw text.
            if (const auto found = layout.row_attributes->find(row); found != layout.row_attributes->end()) out += *found->second;
        }
        out += ">\n";
        // Only a row that holds cells gets <c> elements. A row with properties only stays empty.
        if (cell_row < rows.rows.size() && rows.rows[cell_row] == row) {
            writer.start_row(row);
            for (const SortedCell& entry : rows.row_cells(cell_row)) writer.write(entry);
            ++cell_row;
        }
        if (extra_row < extra.size() && extra[extra_row] == row) ++extra_row;
        out += "</row>\n";
    }
    out += "</sheetData>\n";
}

// The extent of the cells written, "A1" for a sheet without any.
void append_dimension(std::string& out, const SheetRows& rows) {
    out += "<dimension ref=\"";
    if (rows.rows.empty()) {
        out += "A1";
    } else {
        std::uint32_t first_col = kMaxCols;
        // The leftmost column is the smallest first cell column over all rows. Each row's starts
        // entry is taken to point at that row's leftmost cell.
        for (std::size_t i = 0; i < rows.rows.size(); ++i) first_col = std::min(first_col, rows.cells[rows.starts[i]].col);
        // For example, row 2 starting at column C and row 7 starting at column A, with the widest
        // column being F, give A2:F7.
        out += format_range_a1(CellRect{rows.rows.front(), first_col, rows.rows.back(), rows.max_col()});
    }
    out += "\"/>\n";
}

void append_merges(std::string& out, const std::vector<CellRect>* merges) {
    if (merges == nullptr || merges->empty()) return;
    // count is the number of merged ranges written.
    fmt::format_to(std::back_inserter(out), "<mergeCells count=\"{}\">\n", merges->size());
    for (const CellRect& rect : *merges) {
        out += "<mergeCell ref=\"";
        out += format_range_a1(rect);
        out += "\"/>\n";
    }
    out += "</mergeCells>\n";
}

// The dataValidations element: regenerated from the model's rules once they changed (nothing when none
// is left), keeping the source element's own attributes with a new count; otherwise the source element.
void append_data_validations(std::string& out, const SheetLayout& layout, const std::optional<std::string>& kept) {
    // While the rules are unchanged, the source element is written back as it was, including its
    // absence.
    if (!layout.validations_edited) {
        append_line(out, kept);
        return;
    }
    // Rules that were edited down to none drop the element altogether.
    if (layout.data_validations == nullptr || layout.data_validations->empty()) return;
    // The source start tag's attributes are kept, with count set to the number of rules now in the
    // model.
    out += xml_kept_start_tag(kept ? std::optional<std::string_view>(*kept) : std::nullopt, "dataValidations",
                              "count", std::to_string(layout.data_validations->size()));
    out += '>';
    out += write_data_validations_xml(*layout.data_validations);
    out += "</dataValidations>\n";
}

// The autoFilter element: regenerated from the model once it changed (nothing when it was removed),
// keeping the source element's own attributes; otherwise the source element byte for byte.
void append_autofilter(std::string& out, const SheetLayout& layout, const std::optional<std::string>& kept) {
    // An autoFilter that was never edited is written back exactly as the source had it, or not at
    // all if the source had none.
    if (!layout.autofilter_edited) {
        append_line(out, kept);
        return;
    }
    // An autoFilter removed by an edit writes nothing.
    if (layout.autofilter == nullptr) return;
    const auto kept_text = kept ? std::optional<std::string_view>(*kept) : std::nullopt;
    append_text_line(out, write_autofilter_xml(kept_text, format_range_a1(layout.autofilter->ref),
                                               write_filter_columns_xml(layout.autofilter->columns)));
}

template <typename T>
const T* find_in(const PerSheet<T>& map, std::string_view key) {
    // Gives null when the sheet has no entry in the map, and a pointer into the map otherwise.
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

}  // namespace

KeptSheetElements keep_sheet_elements(std::string_view source_worksheet, bool relationships_carried) {
    KeptSheetElements kept;
    // Two forms of the root attributes are kept. One is for a regenerated root; the other is the
    // source's raw text, which is consulted for the namespaces that kept elements use.
    kept.root_attributes = kept_root_attributes(source_worksheet, "worksheet");
    kept.source_root_attributes = xml_root_attributes_if_named(source_worksheet, "worksheet");
    const std::vector<XmlRootChild> children = xml_root_children(source_worksheet);
    // Each kept element is the text of the first root child whose local name matches, copied out
    // of the source.
    const auto element = [&](std::string_view local) -> std::optional<std::string> {
        const auto found = find_root_child(children, local);
        return found ? std::optional<std::string>(*found) : std::nullopt;
    };
    kept.sheet_pr = element("sheetPr");
    kept.dimension = element("dimension");
    kept.sheet_views = element("sheetViews");
    kept.sheet_format_pr = element("sheetFormatPr");
    kept.sheet_calc_pr = element("sheetCalcPr");
    kept.sheet_protection = element("sheetProtection");
    kept.protected_ranges = element("protectedRanges");
    kept.scenarios = element("scenarios");
    kept.auto_filter = element("autoFilter");
    kept.sort_state = element("sortState");
    kept.data_consolidate = element("dataConsolidate");
    kept.custom_sheet_views = element("customSheetViews");
    kept.phonetic_pr = element("phoneticPr");
    for (const XmlRootChild& child : children) {
        // Every conditionalFormatting in the spreadsheet namespace is kept, in source order,
        // because a sheet can have several.
        if (child.spreadsheet && child.local == "conditionalFormatting") kept.conditional_formattings.emplace_back(child.text);
    }
    kept.data_validations = element("dataValidations");
    if (const auto links = find_root_child(children, "hyperlinks")) {
        // Whether hyperlinks that name relationships survive depends on whether the relationships
        // are carried over.
        kept.hyperlinks = collect_sheet_hyperlinks(*links, relationships_carried);
    }
    kept.print_options = element("printOptions");
    kept.page_margins = element("pageMargins");
    kept.page_setup = element("pageSetup");
    // When no relationships are carried over, the id attribute is removed, because there is no
    // relationship for it to name.
    if (kept.page_setup && !relationships_carried && xml_first_tag_has_id_attr(*kept.page_setup)) {
        kept.page_setup = with_start_tag_attribute(*kept.page_setup, "id", std::nullopt);
    }
    kept.header_footer = element("headerFooter");
    kept.row_breaks = element("rowBreaks");
    kept.col_breaks = element("colBreaks");
    kept.cell_watches = element("cellWatches");
    kept.ignored_errors = element("ignoredErrors");
    kept.smart_tags = element("smartTags");
    kept.web_publish_items = element("webPublishItems");
    // Elements that point into the sheet's relationships are kept only when those relationships
    // are carried over with the sheet.
    if (relationships_carried) {
        kept.custom_properties = element("customProperties");
        kept.drawing = element("drawing");
        kept.legacy_drawing = element("legacyDrawing");
        kept.legacy_drawing_hf = element("legacyDrawingHF");
        kept.drawing_hf = element("drawingHF");
        kept.picture = element("picture");
        kept.ole_objects = element("oleObjects");
        kept.controls = element("controls");
        // Excel writes embedded objects and form controls inside an mc:AlternateContent, which keeps their
        // place.
        for (const XmlRootChild& child : children) {
            if (!child.alternate_content) continue;
            const auto inside = alternate_content_element(child.text);
            // The wrapped form is used only when the plain element is absent, so the sheet never
            // gets both.
            if (!kept.ole_objects && inside == "oleObjects") kept.ole_objects = std::string(child.text);
            if (!kept.controls && inside == "controls") kept.controls = std::string(child.text);
        }
        kept.table_parts = element("tableParts");
    }
    kept.ext_lst = element("extLst");
    // An extension that names a relationship (slicers, say) only with the relationships it names.
    if (kept.ext_lst && !relationships_carried && kept.ext_lst->find(":id=") != std::string::npos) kept.ext_lst.reset();
    return kept;
}

KeptSheetElements keep_copied_sheet_elements(std::string_view source_worksheet,
                                             const std::set<std::string, std::less<>>& related_ids) {
    // A copy starts from a sheet whose relationships are not carried, so every element that names
    // a relationship is dropped at first.
    KeptSheetElements kept = keep_sheet_elements(source_worksheet, false);
    // The code name names the source's module in a VBA project; the application gives the copy its own.
    if (kept.sheet_pr) kept.sheet_pr = with_start_tag_attribute(*kept.sheet_pr, "codeName", std::nullopt);
    // The copy is not among the tabs its source was selected with.
    if (kept.sheet_views) kept.sheet_views = with_tab_selected(kept.sheet_views, false);
    // With no related ids, the copy keeps nothing that names a relationship.
    if (related_ids.empty()) return kept;
    // An element counts as related when its first id attribute is one of the related ids.
    const auto related = [&](std::string_view element) {
        const auto id = xml_first_element_attr(element, "id");
        return id && related_ids.contains(*id);
    };
    const std::vector<XmlRootChild> children = xml_root_children(source_worksheet);
    if (const auto links = find_root_child(children, "hyperlinks")) {
        kept.hyperlinks.clear();
        // Hyperlinks are collected again, this time with their relationships. A link without an
        // id, which points to a place inside the workbook, is always kept; a link with an id is
        // kept only when that id is related.
        for (std::string& link : collect_sheet_hyperlinks(*links, true)) {
            if (!xml_first_element_attr(link, "id") || related(link)) kept.hyperlinks.push_back(std::move(link));
        }
    }
    // A legacyDrawing comes back only when its relationship is among the related ids. Other
    // relationship elements stay dropped.
    if (const auto drawing = find_root_child(children, "legacyDrawing"); drawing && related(*drawing)) {
        kept.legacy_drawing = std::string(*drawing);
    }
    return kept;
}

SheetLayout sheet_layout(const Vm& vm, std::string_view key) {
    // The layout holds pointers into the Vm's per-sheet maps, so it stays valid only while those
    // maps are alive and unchanged. A field stays null when the sheet has no entry.
    SheetLayout layout;
    if (const HiddenSpans* spans = find_in(vm.hidden_spans, key)) {
        layout.hidden_rows = &spans->rows;
        layout.hidden_columns = &spans->columns;
    }
    layout.row_heights = find_in(vm.row_heights, key);
    layout.column_widths = find_in(vm.column_widths, key);
    layout.row_styles = find_in(vm.row_style_ids, key);
    layout.column_styles = find_in(vm.column_style_spans, key);
    layout.row_outlines = find_in(vm.row_outlines, key);
    layout.row_attributes = find_in(vm.row_attributes, key);
    layout.column_outlines = find_in(vm.column_outlines, key);
    layout.cell_marks = find_in(vm.cell_marks, key);
    // A data table's range and input cells are not rewritten as rows and columns move: after such an edit
    // its cells keep their values only.
    const auto* edits = find_in(vm.kept_edits, key);
    layout.data_tables = edits == nullptr || std::none_of(edits->begin(), edits->end(), moves_own_cells);
    layout.merges = find_in(vm.merges, key);
    layout.data_validations = find_in(vm.data_validations, key);
    layout.validations_edited = vm.edited_validation_sheets.contains(key);
    layout.autofilter = find_in(vm.autofilters, key);
    layout.autofilter_edited = vm.edited_autofilter_sheets.contains(key);
    // Cell writing subtracts this serial from date values.
    layout.first_date_serial = first_date_serial(vm);
    return layout;
}

std::optional<std::string> with_tab_selected(const std::optional<std::string>& sheet_views, bool selected) {
    // A sheet without views gets a minimal view only when it must be selected. That view points at
    // workbook view 0.
    if (!sheet_views) {
        if (!selected) return std::nullopt;
        return std::string("<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews>");
    }
    std::string out;
    std::size_t copied = 0;
    std::size_t pos = 0;
    bool first = true;
    const std::string_view views = *sheet_views;
    // Only sheetView start tags are rewritten, and tabSelected is dropped from each of them. The
    // first one gets tabSelected="1" again when `selected` is true. All text between these tags is
    // copied unchanged through `copied`.
    while (const auto tag = xml_next_start_tag(views, pos)) {
        // Clamping keeps the end of a start tag at the end of the text from running past the text.
        const std::size_t end = std::min(tag->attr_end() + 1, views.size());
        pos = end;
        if (xml_local_name(tag->name) != "sheetView") continue;
        out += views.substr(copied, tag->tag_start - copied);
        const std::string_view start_tag = views.substr(tag->tag_start, end - tag->tag_start);
        out += with_start_tag_attribute(start_tag, "tabSelected",
                                        selected && first ? std::optional<std::string_view>("1") : std::nullopt);
        copied = end;
        first = false;
    }
    out += views.substr(copied);
    return out;
}

std::string write_worksheet_xml(const SheetRows& rows, const SheetLayout& layout, const KeptSheetElements& kept,
                                SharedStringTable& shared_strings) {
    std::string out;
    // The reservation is a guess, about 40 bytes per cell and 24 per row, so that large sheets
    // grow the buffer fewer times.
    out.reserve(1024 + rows.cells.size() * 40 + rows.rows.size() * 24);
    out += kXmlDeclaration;
    // Every kept text is gathered so that declare_used_prefixes can declare on the root any prefix
    // those texts use.
    std::vector<std::string_view> kept_texts;
    for (const auto* text :
         {&kept.sheet_pr, &kept.sheet_views, &kept.sheet_format_pr, &kept.sheet_calc_pr, &kept.sheet_protection,
          &kept.protected_ranges, &kept.scenarios, &kept.auto_filter, &kept.sort_state, &kept.data_consolidate,
          &kept.custom_sheet_views, &kept.phonetic_pr, &kept.data_validations, &kept.print_options,
          &kept.page_margins, &kept.page_setup, &kept.header_footer, &kept.row_breaks, &kept.col_breaks,
          &kept.custom_properties, &kept.cell_watches, &kept.ignored_errors, &kept.smart_tags, &kept.drawing,
          &kept.legacy_drawing, &kept.legacy_drawing_hf, &kept.drawing_hf, &kept.picture, &kept.ole_objects,
          &kept.controls, &kept.web_publish_items, &kept.table_parts, &kept.ext_lst}) {
        if (*text) kept_texts.push_back(**text);
    }
    for (const std::string& item : kept.conditional_formattings) kept_texts.push_back(item);
    for (const std::string& link : kept.hyperlinks) kept_texts.push_back(link);
    // Kept row attributes of other namespaces (x14ac:dyDescent) need their prefixes too; rows share few texts.
    std::vector<std::string> row_tags;
    if (layout.row_attributes != nullptr) {
        HashSet<const std::string*> seen;
        for (const auto& [row, text] : *layout.row_attributes) {
            // Each distinct prefixed attribute text is wrapped as a dummy <row .../> tag so its
            // prefixes are scanned. Texts are deduplicated by pointer because many rows share one
            // text.
            if (text->find(':') != std::string::npos && seen.insert(text.get()).second) row_tags.push_back("<row" + *text + "/>");
        }
    }
    for (const std::string& tag : row_tags) kept_texts.push_back(tag);
    // Without a usable source root, the root binds only SpreadsheetML's main namespace, and the
    // prefixes found above are added to it.
    const std::string root = declare_used_prefixes(
        kept.root_attributes ? *kept.root_attributes : fmt::format("xmlns=\"{}\"", kMainNamespace), kept_texts,
        kept.source_root_attributes);
    fmt::format_to(std::back_inserter(out), "<worksheet {}>\n", root);
    append_line(out, kept.sheet_pr);
    // The dimension is computed from the cells actually written, but it is written only when the
    // source had one.
    if (kept.dimension) append_dimension(out, rows);
    append_line(out, kept.sheet_views);
    append_line(out, kept.sheet_format_pr);
    // The children are appended in the order that the SpreadsheetML schema gives for a worksheet's
    // elements. Moving a call would break that order.
    append_cols(out, layout);
    append_sheet_data(out, rows, layout, shared_strings);
    append_line(out, kept.sheet_calc_pr);
    append_line(out, kept.sheet_protection);
    append_line(out, kept.protected_ranges);
    append_line(out, kept.scenarios);
    append_autofilter(out, layout, kept.auto_filter);
    append_line(out, kept.sort_state);
    append_line(out, kept.data_consolidate);
    append_line(out, kept.custom_sheet_views);
    append_merges(out, layout.merges);
    append_line(out, kept.phonetic_pr);
    // Conditional formattings are written in their source order.
    for (const std::string& item : kept.conditional_formattings) append_text_line(out, item);
    append_data_validations(out, layout, kept.data_validations);
    // The kept hyperlinks are wrapped in a new <hyperlinks> element. None are left when every link
    // was dropped.
    if (!kept.hyperlinks.empty()) {
        out += "<hyperlinks>\n";
        for (const std::string& link : kept.hyperlinks) append_text_line(out, link);
        out += "</hyperlinks>\n";
    }
    append_line(out, kept.print_options);
    append_line(out, kept.page_margins);
    append_line(out, kept.page_setup);
    append_line(out, kept.header_footer);
    append_line(out, kept.row_breaks);
    append_line(out, kept.col_breaks);
    append_line(out, kept.custom_properties);
    append_line(out, kept.cell_watches);
    append_line(out, kept.ignored_errors);
    append_line(out, kept.smart_tags);
    append_line(out, kept.drawing);
    append_line(out, kept.legacy_drawing);
    append_line(out, kept.legacy_drawing_hf);
    append_line(out, kept.drawing_hf);
    append_line(out, kept.picture);
    append_line(out, kept.ole_objects);
    append_line(out, kept.controls);
    append_line(out, kept.web_publish_items);
    append_line(out, kept.table_parts);
    append_line(out, kept.ext_lst);
    out += "</worksheet>\n";
    return out;
}

}  // namespace vantrel
