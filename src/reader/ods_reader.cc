// The OpenDocument reader: one event pass over content.xml into sheets of values and merged ranges.
// Repeats are materialised within the grid and a cell budget for the whole document; a crafted repeat must
// never allocate beyond it.
#include "reader/ods_reader.h"

#include <algorithm>
#include <optional>

#include "reader/cell_values.h"
#include "reader/xlsx_loader.h"
#include "reader/xml_part.h"
#include "records/cell_rect.h"
#include "types/failure.h"
#include "types/unicode.h"
#include "xml/xml_reader.h"
#include "xml/xml_text.h"

namespace vantrel {
namespace {

enum class Tag : std::uint8_t { Other, Table, Row, Cell, CoveredCell, Paragraph, Space, Tab, LineBreak, Annotation };

Tag classify(std::string_view local) {
    if (local == "table-cell") return Tag::Cell;
    if (local == "p") return Tag::Paragraph;
    if (local == "table-row") return Tag::Row;
    if (local == "s") return Tag::Space;
    if (local == "covered-table-cell") return Tag::CoveredCell;
    if (local == "table") return Tag::Table;
    if (local == "tab") return Tag::Tab;
    if (local == "line-break") return Tag::LineBreak;
    if (local == "annotation") return Tag::Annotation;
    return Tag::Other;
}

// A cell whose start tag has been read and whose end tag has not.
struct PendingOdsCell {
    std::string value_type;
    std::string value;
    std::string boolean_value;
    std::string date_value;
    std::string time_value;
    bool is_error = false;  // LibreOffice's mark of an error result on a string cell
    std::optional<bool> boolean_formula;  // the cell computes TRUE() or FALSE()
    bool computed = false;                // a formula other than a literal alone
    std::uint64_t col = 0;
    std::uint64_t columns_repeated = 1;
};

// A value of the current row, to be written at each of its repeated columns (and rows).
struct RowValue {
    std::uint64_t col;
    std::uint64_t count;
    Value value;
    bool date_time = false;  // a date with a time of day, held as its serial number
    bool computed = false;   // what a formula computed
};

// Repeat counts: a missing, malformed or zero count means one.
std::uint64_t repeat_count(const XmlEvent& event, std::string_view name) {
    const auto text = event.attribute(name);
    const auto count = text ? parse_xml_u32(*text) : std::nullopt;
    return count && *count != 0 ? *count : 1;
}

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return (x >= 'a' && x <= 'z' ? x - 32 : x) == (y >= 'a' && y <= 'z' ? y - 32 : y);
    });
}

std::string attribute_text(const XmlEvent& event, std::string_view name) {
    const auto value = event.attribute(name);
    return value ? std::string(*value) : std::string();
}

// How many of the positions first .. first + count - 1 lie within 1 .. limit.
std::uint64_t positions_in_grid(std::uint64_t first, std::uint64_t count, std::uint64_t limit) {
    const std::uint64_t lo = std::max<std::uint64_t>(first, 1);
    const std::uint64_t hi = std::min<std::uint64_t>(first + count - 1, limit);
    return lo > hi || count == 0 ? 0 : hi - lo + 1;
}

class OdsPass {
public:
    std::vector<LoadedSheet> run(std::string_view xml) {
        XmlReader reader(xml);
        XmlEvent event;
        while (xml_next_event(reader, event)) {
            switch (event.kind) {
                case XmlEventKind::Text:
                    if (in_table_ && in_paragraph_ && annotation_depth_ == 0) append_text(event.text);
                    break;
                case XmlEventKind::Start: on_start(event, false); break;
                case XmlEventKind::Empty: on_start(event, true); break;
                case XmlEventKind::End: on_end(classify(event.local_name())); break;
            }
        }
        flush_row();
        return std::move(sheets_);
    }

private:
    void on_start(const XmlEvent& event, bool empty) {
        const Tag tag = classify(event.local_name());
        if (tag == Tag::Table) {
            start_table(event);
            if (empty) end_table();
            return;
        }
        if (!in_table_) return;
        if (tag == Tag::Annotation) {
            if (!empty) ++annotation_depth_;
            return;
        }
        if (annotation_depth_ > 0) return;
        switch (tag) {
            case Tag::Row:
                pending_.reset();
                flush_row();
                row_ += row_step_;
                row_step_ = repeat_count(event, "number-rows-repeated");
                col_ = 1;
                col_step_ = 0;
                break;
            case Tag::Cell:
            case Tag::CoveredCell: start_cell(event, tag == Tag::Cell, empty); break;
            case Tag::Paragraph:
                if (paragraphs_ > 0) append_text("\n");
                ++paragraphs_;
                in_paragraph_ = !empty;
                break;
            case Tag::Space:
                if (in_paragraph_) {
                    const auto count = event.attribute("c");
                    append_spaces(count ? parse_xml_u32(*count).value_or(1) : 1);
                }
                break;
            case Tag::Tab:
                if (in_paragraph_) append_text("\t");
                break;
            case Tag::LineBreak:
                if (in_paragraph_) append_text("\n");
                break;
            default: break;
        }
    }

    void on_end(Tag tag) {
        if (tag == Tag::Table) {
            end_table();
            return;
        }
        if (!in_table_) return;
        if (tag == Tag::Annotation) {
            if (annotation_depth_ > 0) --annotation_depth_;
            return;
        }
        if (annotation_depth_ > 0) return;
        switch (tag) {
            case Tag::Cell:
            case Tag::CoveredCell:
                store_pending();
                in_paragraph_ = false;
                break;
            case Tag::Paragraph: in_paragraph_ = false; break;
            case Tag::Row: flush_row(); break;
            default: break;
        }
    }

    void start_table(const XmlEvent& event) {
        store_pending();
        flush_row();
        LoadedSheet sheet;
        const auto name = event.attribute("name");
        sheet.name = name ? std::string(*name) : std::string("sheet1");
        sheets_.push_back(std::move(sheet));
        in_table_ = true;
        row_ = 0;
        row_step_ = 1;
        col_ = 0;
        col_step_ = 0;
    }

    void end_table() {
        store_pending();
        flush_row();
        in_table_ = false;
    }

    void start_cell(const XmlEvent& event, bool spans, bool empty) {
        store_pending();
        col_ += col_step_;
        col_step_ = repeat_count(event, "number-columns-repeated");
        text_.clear();
        paragraphs_ = 0;
        in_paragraph_ = false;
        if (spans) add_merge(event);
        PendingOdsCell cell;
        cell.value_type = attribute_text(event, "value-type");
        cell.value = attribute_text(event, "value");
        cell.boolean_value = attribute_text(event, "boolean-value");
        cell.date_value = attribute_text(event, "date-value");
        cell.time_value = attribute_text(event, "time-value");
        // Both office:value-type and calcext:value-type have the local name value-type; only the second
        // ever says "error".
        cell.is_error = std::any_of(event.attributes.begin(), event.attributes.end(), [](const XmlAttribute& a) {
            return xml_local_name(a.name) == "value-type" && a.value == "error";
        });
        // LibreOffice keeps a boolean taken from another format as the formula TRUE() or FALSE() with a
        // numeric result; the value it stands for is the boolean.
        if (const auto formula = event.attribute("formula")) {
            std::string_view text = *formula;
            if (text.starts_with("of:")) text.remove_prefix(3);
            if (same_ignoring_ascii_case(text, "=TRUE()")) cell.boolean_formula = true;
            if (same_ignoring_ascii_case(text, "=FALSE()")) cell.boolean_formula = false;
            if (text.starts_with('=')) text.remove_prefix(1);
            cell.computed = !cell.boolean_formula && !parse_error_kind(text);
        }
        cell.col = col_;
        cell.columns_repeated = col_step_;
        pending_ = std::move(cell);
        if (empty) store_pending();
    }

    void add_merge(const XmlEvent& event) {
        const auto span = [&](std::string_view name) -> std::uint64_t {
            const auto text = event.attribute(name);
            const auto count = text ? parse_xml_u32(*text) : std::nullopt;
            return count ? *count : 1;
        };
        const std::uint64_t columns = span("number-columns-spanned");
        const std::uint64_t rows = span("number-rows-spanned");
        if (columns <= 1 && rows <= 1) return;
        const std::uint64_t last_row = row_ + rows - 1;
        const std::uint64_t last_col = col_ + columns - 1;
        if (last_row > UINT32_MAX || last_col > UINT32_MAX || row_ > UINT32_MAX || col_ > UINT32_MAX) return;
        sheets_.back().merges.push_back(CellRect{static_cast<std::uint32_t>(row_), static_cast<std::uint32_t>(col_),
                                                 static_cast<std::uint32_t>(last_row),
                                                 static_cast<std::uint32_t>(last_col)});
    }

    // The pending cell's value by its value type; it goes to the row buffer, written when the row ends.
    void store_pending() {
        if (!pending_) return;
        PendingOdsCell cell = std::move(*pending_);
        pending_.reset();
        if (sheets_.empty()) return;
        std::optional<Value> value;
        const std::string& type = cell.value_type;
        const auto error = cell.is_error ? parse_error_kind(text_) : std::nullopt;
        if (error) {
            value = Value(*error);
        } else if (cell.boolean_formula && (type == "float" || type == "boolean")) {
            value = Value(*cell.boolean_formula);
        } else if (type == "float" || type == "currency" || type == "percentage") {
            value = parse_number_value(cell.value);
        } else if (type == "string") {
            value = Value(text_);  // an empty text is a cell holding "", as the writer saves one
        } else if (type == "boolean") {
            value = Value(cell.boolean_value == "true");
        } else if (type == "date") {
            value = parse_iso_date_value(cell.date_value);
        } else if (type == "time") {
            value = parse_iso_duration_value(cell.time_value);
        }
        if (!value) return;
        const bool date_time = type == "date" && value->is(ValueTag::Float);
        row_values_.push_back({cell.col, cell.columns_repeated, std::move(*value), date_time, cell.computed});
    }

    // Writes the row's values at every repeated row and column within the grid, within the sheet's budget.
    void flush_row() {
        if (row_values_.empty()) return;
        const std::uint64_t rows = positions_in_grid(row_, row_step_, kMaxRows);
        std::uint64_t per_row = 0;
        for (const RowValue& v : row_values_) per_row += positions_in_grid(v.col, v.count, kMaxCols);
        LoadedSheet& sheet = sheets_.back();
        if (rows != 0 && per_row > (kMaxOdsCells - cells_) / rows) {
            fail("workbook expands to more than {} cells: {}", kMaxOdsCells, sheet.name);
        }
        cells_ += rows * per_row;
        for (const RowValue& v : row_values_) {
            if (v.computed) sheet.value_formulas += rows * positions_in_grid(v.col, v.count, kMaxCols);
            if (v.value.tag() == ValueTag::Str) {
                text_budget_.charge(v.value.text().size(), rows * positions_in_grid(v.col, v.count, kMaxCols));
            }
        }
        const std::uint64_t first_row = std::max<std::uint64_t>(row_, 1);
        for (std::uint64_t r = first_row; r < first_row + rows; ++r) {
            for (const RowValue& v : row_values_) {
                const std::uint64_t first_col = std::max<std::uint64_t>(v.col, 1);
                const std::uint64_t n = positions_in_grid(v.col, v.count, kMaxCols);
                for (std::uint64_t c = first_col; c < first_col + n; ++c) {
                    const CellPos pos{static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c)};
                    sheet.cells.insert_or_assign(pos, Cell(v.value));
                    if (v.date_time) sheet.date_times.insert_or_assign(pos, DateTimeMark{v.value.number()});
                }
            }
        }
        row_values_.clear();
    }

    void append_text(std::string_view text) {
        if (text.size() > kMaxTextBytes - text_bytes_) {
            fail("ODS text expands beyond the maximum size ({} bytes; maximum is {})", text_bytes_ + text.size(),
                 kMaxTextBytes);
        }
        text_bytes_ += text.size();
        text_.append(text);
    }

    // text:s stands for a run of spaces; the runs of a whole document may not add more than one part's worth.
    void append_spaces(std::uint32_t count) {
        if (count > kMaxTextBytes - text_bytes_) {
            fail("ODS text expands beyond the maximum size ({} bytes; maximum is {})",
                 text_bytes_ + std::uint64_t{count}, kMaxTextBytes);
        }
        text_bytes_ += count;
        text_.append(count, ' ');
    }

    static constexpr std::uint64_t kMaxTextBytes = PackageLimits::max_entry_bytes;

    std::vector<LoadedSheet> sheets_;
    bool in_table_ = false;
    bool in_paragraph_ = false;
    int annotation_depth_ = 0;  // office:annotation holds a comment, not cell text
    std::uint64_t row_ = 0;
    std::uint64_t row_step_ = 1;
    std::uint64_t col_ = 0;
    std::uint64_t col_step_ = 0;
    std::optional<PendingOdsCell> pending_;
    std::string text_;
    std::size_t paragraphs_ = 0;
    std::vector<RowValue> row_values_;
    std::uint64_t cells_ = 0;  // materialised in the whole document: many sheets must not multiply the cap
    std::uint64_t text_bytes_ = 0;  // cell text collected in the whole document, spaces expanded
    CellTextBudget text_budget_;    // cell text stored, every repeated position counted
};

}  // namespace

std::vector<LoadedSheet> parse_ods_content_xml(std::string_view xml) { return OdsPass().run(xml); }

std::vector<LoadedSheet> load_ods_package(ZipArchive archive) {
    check_package_limits(archive);
    // Checked before it is parsed, never beside: its repeat counts could make a broken text cost gigabytes.
    const std::string content = read_required_xml_part(archive, "content.xml");
    std::vector<LoadedSheet> sheets = parse_ods_content_xml(content);
    std::vector<std::string_view> names;
    names.reserve(sheets.size());
    for (const LoadedSheet& sheet : sheets) names.push_back(sheet.name);
    check_sheet_list(names);
    return sheets;
}

}  // namespace vantrel
